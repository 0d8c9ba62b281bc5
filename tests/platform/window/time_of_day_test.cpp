/*
 * Checks ParseTimeOfDay from both sides: valid text must give back its four fields, and malformed
 * or out-of-range text must give no value.
 */
#include "platform/window/time_of_day.h"

#include <gtest/gtest.h>

namespace {

TEST(TimeOfDay, ReadsEachFieldOfHhMmSsHundredths) {
  // 08 and 09 are invalid as octal, so a parser that took the leading zero for a base prefix would
  // fail here.
  const auto time = ParseTimeOfDay("07:08:09.05");
  ASSERT_TRUE(time);
  EXPECT_EQ(time->hour, 7);
  EXPECT_EQ(time->minute, 8);
  EXPECT_EQ(time->second, 9);
  EXPECT_EQ(time->hundredths, 5);
  const auto last = ParseTimeOfDay("23:59:59.99");
  ASSERT_TRUE(last);
  // Two decimal digits per field let one comparison check all four at their upper limits.
  EXPECT_EQ(last->hour * 1000000 + last->minute * 10000 + last->second * 100 + last->hundredths,
            23595999);
}

TEST(TimeOfDay, RefusesAnyOtherText) {
  // "-1:34:56.78" has the right length and separators, so only a digit check refuses it.
  for (const char* text :
       {"", "12:34:56", "12:34:56.7", "12:34:56.789", "1:34:56.78", "24:00:00.00", "12:60:00.00",
        "12:34:60.00", "12-34-56.78", "12:34:56,78", "12:3a:56.78", " 12:34:56.78", "12:34:56.78 ",
        "-1:34:56.78"}) {
    EXPECT_FALSE(ParseTimeOfDay(text)) << '"' << text << '"';
  }
}

}  // namespace

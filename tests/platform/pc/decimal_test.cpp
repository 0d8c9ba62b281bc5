/*
 * Runs a table of values and minimum widths through Decimal, checking the text and its closing
 * NUL, then converts once at compile time.
 */
#include "platform/pc/decimal.h"

#include <gtest/gtest.h>

#include <climits>
#include <string>

namespace {

TEST(Decimal, DigitsOfEveryRangeWithTheirPadding) {
  struct Case {
    long long value;
    int min_digits;
    const char* text;
  };
  // The sign does not count towards min_digits: -5 with 3 gives -005. Zero with 0 gives no digits.
  for (const Case& c :
       {Case{0, 1, "0"}, Case{7, 1, "7"}, Case{10, 1, "10"}, Case{-1, 1, "-1"}, Case{7, 2, "07"},
        Case{2027, 4, "2027"}, Case{5, 4, "0005"}, Case{-5, 3, "-005"}, Case{0, 0, ""},
        Case{LLONG_MAX, 1, "9223372036854775807"}, Case{LLONG_MIN, 1, "-9223372036854775808"}}) {
    const DecimalDigits digits = Decimal(c.value, c.min_digits);
    EXPECT_EQ(std::string(digits.View()), c.text) << c.value << ", " << c.min_digits;
    EXPECT_EQ(digits.text[digits.size], '\0');
  }
  static_assert(Decimal(-42).View() == "-42", "usable at compile time");
}

}  // namespace

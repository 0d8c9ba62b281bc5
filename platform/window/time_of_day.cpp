#include "platform/window/time_of_day.h"

namespace {

// Two digits at `at`, followed by `separator` unless it is 0 (the end); their value, or -1.
int two_digits(std::string_view text, std::size_t at, char separator) {
  const std::size_t length = separator != 0 ? 3 : 2;
  if (text.size() < at + length) return -1;
  const char tens = text[at], ones = text[at + 1];
  if (tens < '0' || tens > '9' || ones < '0' || ones > '9') return -1;
  if (separator != 0 && text[at + 2] != separator) return -1;
  return (tens - '0') * 10 + (ones - '0');
}

}  // namespace

std::optional<WallTime> ParseTimeOfDay(std::string_view text) {
  if (text.size() != 11) return std::nullopt;
  const WallTime time{two_digits(text, 0, ':'), two_digits(text, 3, ':'), two_digits(text, 6, '.'),
                      two_digits(text, 9, 0)};
  if (time.hour < 0 || time.hour > 23 || time.minute < 0 || time.minute > 59 || time.second < 0 ||
      time.second > 59 || time.hundredths < 0)
    return std::nullopt;
  return time;
}

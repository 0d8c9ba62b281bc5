// A number's decimal digits in a fixed buffer, for the code that may neither allocate nor call
// the C library's formatting: the signal handlers' keeping and messages, the editor core, the
// writers. Pure and async-signal-safe.
#pragma once

#include <string_view>

struct DecimalDigits {
  char text[24];  // NUL-terminated
  int size;
  constexpr std::string_view View() const { return {text, static_cast<std::size_t>(size)}; }
};

// value in decimal, a '-' before a negative one, with at least min_digits digits (zeros before).
constexpr DecimalDigits Decimal(long long value, int min_digits = 1) {
  DecimalDigits out{};
  char reversed[24]{};
  int n = 0;
  unsigned long long magnitude = value < 0 ? 0ULL - static_cast<unsigned long long>(value)
                                           : static_cast<unsigned long long>(value);
  while (magnitude != 0 || n < min_digits) {
    reversed[n++] = static_cast<char>('0' + magnitude % 10);
    magnitude /= 10;
  }
  if (value < 0) out.text[out.size++] = '-';
  while (n > 0) out.text[out.size++] = reversed[--n];
  out.text[out.size] = '\0';
  return out;
}

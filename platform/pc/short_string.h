// A text of up to 255 bytes of code page 437 with its length, held in place: the form in which the
// console, the dialogs and the readers pass names and texts, with no heap behind it.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

struct ShortString {
  std::uint8_t length = 0;        // bytes in use, 0..255
  std::array<char, 255> bytes{};  // the text; bytes past length are unused

  // Appends b when there is room; returns whether it was appended.
  bool Append(char b) {
    if (length == bytes.size()) return false;
    bytes[length++] = b;
    return true;
  }
  bool Append(std::string_view text) {
    for (char b : text) {
      if (!Append(b)) return false;
    }
    return true;
  }
  std::string_view View() const { return {bytes.data(), length}; }
  std::uint8_t At(int i) const { return static_cast<std::uint8_t>(bytes[i]); }
};

inline ShortString MakeShortString(std::string_view text) {
  ShortString s;
  s.Append(text);
  return s;
}

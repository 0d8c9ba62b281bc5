// The PC keyboard's scan codes, as int 16h reports them with each key stroke. This is the one
// table of them, with the one rule of Alt-digits: the terminal's input decoder and the window's
// key unit (which the page's keys go through too) make key strokes from it and the editor's key
// codes are built on it.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace scan {

// One key's codes plain, with Shift, with Ctrl and with Alt, as the enhanced keyboard gives them.
struct PcKey {
  std::uint8_t plain, shift, ctrl, alt;
};

// Keys that come with a character of their own (1Bh, 08h, 09h, 0Dh).
inline constexpr std::uint8_t kEsc = 0x01, kBackspace = 0x0E, kTab = 0x0F, kEnter = 0x1C;

// The letter keys A..Z. Alt with a letter gives character 0 and the letter's code.
inline constexpr std::array<std::uint8_t, 26> kLetters = {
    0x1E, 0x30, 0x2E, 0x20, 0x12, 0x21, 0x22, 0x23, 0x17, 0x24, 0x25, 0x26, 0x32,
    0x31, 0x18, 0x19, 0x10, 0x13, 0x1F, 0x14, 0x16, 0x2F, 0x11, 0x2D, 0x15, 0x2C};
constexpr std::uint8_t Letter(char upper) {
  return kLetters[static_cast<std::size_t>(upper - 'A')];
}
inline constexpr std::uint8_t kCtrlC = Letter('C');  // character 03h with the C key's code

// The cursor block (Shift changes nothing there).
inline constexpr PcKey kUpKey{0x48, 0x48, 0x8D, 0x98};
inline constexpr PcKey kDownKey{0x50, 0x50, 0x91, 0xA0};
inline constexpr PcKey kRightKey{0x4D, 0x4D, 0x74, 0x9D};
inline constexpr PcKey kLeftKey{0x4B, 0x4B, 0x73, 0x9B};
inline constexpr PcKey kHomeKey{0x47, 0x47, 0x77, 0x97};
inline constexpr PcKey kEndKey{0x4F, 0x4F, 0x75, 0x9F};
inline constexpr PcKey kPgUpKey{0x49, 0x49, 0x84, 0x99};
inline constexpr PcKey kPgDnKey{0x51, 0x51, 0x76, 0xA1};
inline constexpr PcKey kInsertKey{0x52, 0x52, 0x92, 0xA2};
inline constexpr PcKey kDeleteKey{0x53, 0x53, 0x93, 0xA3};

// Function key n, 1..12: F1..F10 in four runs of ten codes (3Bh, 54h, 5Eh, 68h), F11 and F12
// added later, apart from them.
constexpr PcKey FunctionKey(int n) {
  if (n == 11) return {0x85, 0x87, 0x89, 0x8B};
  if (n == 12) return {0x86, 0x88, 0x8A, 0x8C};
  const auto i = static_cast<std::uint8_t>(n - 1);
  return {static_cast<std::uint8_t>(0x3B + i), static_cast<std::uint8_t>(0x54 + i),
          static_cast<std::uint8_t>(0x5E + i), static_cast<std::uint8_t>(0x68 + i)};
}

// Alt-1..Alt-9 and Alt-0 stand for Alt-F1..Alt-F10, which desktops and consoles take for
// themselves: the code of Alt with digit ('0'..'9').
constexpr std::uint8_t AltDigitKey(char digit) {
  return FunctionKey(digit == '0' ? 10 : digit - '0').alt;
}

inline constexpr std::uint8_t kF1 = FunctionKey(1).plain, kShiftF1 = FunctionKey(1).shift,
                              kCtrlF1 = FunctionKey(1).ctrl, kAltF1 = FunctionKey(1).alt;
inline constexpr std::uint8_t kF11 = FunctionKey(11).plain, kF12 = FunctionKey(12).plain;
inline constexpr std::uint8_t kHome = kHomeKey.plain, kUp = kUpKey.plain, kPgUp = kPgUpKey.plain,
                              kLeft = kLeftKey.plain, kRight = kRightKey.plain,
                              kEnd = kEndKey.plain, kDown = kDownKey.plain, kPgDn = kPgDnKey.plain,
                              kInsert = kInsertKey.plain, kDelete = kDeleteKey.plain;

}  // namespace scan

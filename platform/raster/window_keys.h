// The window's keys as the BIOS buffers them: what a key-down gives, and which text events type.
// SDL queues a key's own text right after its key-down; a key-down decides whether that text is
// its own and whether it is typed, so text that comes without a key-down (a dead key's, an input
// method's, a synthetic one) is always typed and a key's own text never twice. Pure: SDL's key
// and modifier values are written out here (the backend checks them against SDL's own), so the
// tests build without SDL.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "platform/pc/cp437.h"
#include "platform/pc/keyboard_buffer.h"

namespace sdl_key {

// A key code of a key without a character of its own: its scan code with this bit set.
inline constexpr std::int32_t kScancodeMask = 1 << 30;
constexpr std::int32_t FromScancode(int scancode) {
  return scancode | kScancodeMask;
}

inline constexpr std::int32_t kReturn = '\r', kEscape = 0x1B, kBackspace = '\b', kTab = '\t',
                              kSpace = ' ', kDelete = 0x7F;
inline constexpr std::int32_t kF1 = FromScancode(58), kF12 = FromScancode(69),
                              kPause = FromScancode(72), kInsert = FromScancode(73),
                              kHome = FromScancode(74), kPageUp = FromScancode(75),
                              kEnd = FromScancode(77), kPageDown = FromScancode(78),
                              kRight = FromScancode(79), kLeft = FromScancode(80),
                              kDown = FromScancode(81), kUp = FromScancode(82);
// The keypad runs from / to the full stop: / * - + Enter 1..9 0 .
inline constexpr std::int32_t kKpDivide = FromScancode(84), kKpEnter = FromScancode(88),
                              kKpPeriod = FromScancode(99);
constexpr std::int32_t KeypadDigit(int digit) {
  return FromScancode(digit == 0 ? 98 : 88 + digit);
}
// A key the layout gives no key code (a dead key, for one).
inline constexpr std::int32_t kUnknownKey = FromScancode(0);

inline constexpr std::uint16_t kLeftShift = 0x0001, kRightShift = 0x0002, kLeftCtrl = 0x0040,
                               kRightCtrl = 0x0080, kLeftAlt = 0x0100, kRightAlt = 0x0200,
                               kNumLock = 0x1000, kModeSwitch = 0x4000;
inline constexpr std::uint16_t kShift = kLeftShift | kRightShift, kCtrl = kLeftCtrl | kRightCtrl,
                               kAlt = kLeftAlt | kRightAlt;

}  // namespace sdl_key

// A key-down as SDL reports it: the key code of the layout's key and the modifiers held.
struct WindowKeyDown {
  std::int32_t sym;
  std::uint16_t mod;
};

// What a key-down does.
struct KeyDownAction {
  std::optional<KeyStroke> stroke;  // the key stroke it puts in the keyboard buffer
  bool ctrl_break = false;          // it is Ctrl-Break: pressed through PressCtrlBreak instead
  bool swallows_next_text = false;  // the text event queued next is its own and is not typed
};

// A key-down, given the text of the event SDL queued right after it when that is a text event.
// Keys that type a character without Ctrl or Alt give nothing: their text is typed from the text
// event, in the keyboard's own layout. AltGr is not Alt: right Alt whose text is not the key's
// own character (the layout's third level, '@' on Q) types that text; right Alt that gives the
// key's own character, as on a US layout, is Alt.
KeyDownAction TakeWindowKeyDown(WindowKeyDown key, std::optional<std::string_view> next_text);

// Calls put with the key stroke of each character of a text event that code page 437 has (the
// character, no scan code); other characters, control characters and bad bytes type nothing.
template <typename Put>
void TypeWindowText(std::string_view utf8, Put put) {
  while (!utf8.empty()) {
    const auto decoded = DecodeUtf8(utf8);
    if (!decoded) {
      utf8.remove_prefix(1);
      continue;
    }
    utf8.remove_prefix(decoded->length);
    const auto byte = UnicodeToCp437(decoded->character);
    if (byte && *byte >= 0x20) put(KeyStroke{*byte, 0});
  }
}

// The key code every command receives, made from the PC's scan codes, and the two keyboard
// helpers that the loop, the commands and the screens wait for keys with.
#pragma once

#include <cstdint>

#include "platform/pc/scan_codes.h"

// A character key's code 1..255, or 256 plus the scan code of an extended key.
using KeyCode = std::uint16_t;

constexpr KeyCode ExtendedKey(std::uint8_t scan_code) {
  return static_cast<KeyCode>(256 + scan_code);
}

// Character keys: the code is the character.
inline constexpr KeyCode kKeyBackspace = 0x0008;
inline constexpr KeyCode kKeyTab = 0x0009;
inline constexpr KeyCode kKeyEnter = 0x000D;
inline constexpr KeyCode kKeyEsc = 0x001B;
// Extended keys.
inline constexpr KeyCode kKeyAltY = ExtendedKey(scan::Letter('Y'));
inline constexpr KeyCode kKeyAltU = ExtendedKey(scan::Letter('U'));
inline constexpr KeyCode kKeyAltI = ExtendedKey(scan::Letter('I'));
inline constexpr KeyCode kKeyAltA = ExtendedKey(scan::Letter('A'));
inline constexpr KeyCode kKeyAltS = ExtendedKey(scan::Letter('S'));
inline constexpr KeyCode kKeyAltH = ExtendedKey(scan::Letter('H'));
inline constexpr KeyCode kKeyAltL = ExtendedKey(scan::Letter('L'));
inline constexpr KeyCode kKeyAltX = ExtendedKey(scan::Letter('X'));
inline constexpr KeyCode kKeyAltC = ExtendedKey(scan::Letter('C'));
inline constexpr KeyCode kKeyAltB = ExtendedKey(scan::Letter('B'));  // mark a block
inline constexpr KeyCode kKeyAltV = ExtendedKey(scan::Letter('V'));  // paste the block
inline constexpr KeyCode kKeyAltZ = ExtendedKey(scan::Letter('Z'));  // undo
inline constexpr KeyCode kKeyAltR = ExtendedKey(scan::Letter('R'));  // redo
inline constexpr KeyCode kKeyF1 = ExtendedKey(scan::kF1);
inline constexpr KeyCode kKeyF10 = ExtendedKey(scan::FunctionKey(10).plain);
inline constexpr KeyCode kKeyHome = ExtendedKey(scan::kHome);
inline constexpr KeyCode kKeyUp = ExtendedKey(scan::kUp);
inline constexpr KeyCode kKeyPgUp = ExtendedKey(scan::kPgUp);
inline constexpr KeyCode kKeyLeft = ExtendedKey(scan::kLeft);
inline constexpr KeyCode kKeyRight = ExtendedKey(scan::kRight);
inline constexpr KeyCode kKeyEnd = ExtendedKey(scan::kEnd);
inline constexpr KeyCode kKeyDown = ExtendedKey(scan::kDown);
inline constexpr KeyCode kKeyPgDn = ExtendedKey(scan::kPgDn);
inline constexpr KeyCode kKeyInsert = ExtendedKey(scan::kInsert);
inline constexpr KeyCode kKeyDelete = ExtendedKey(scan::kDelete);
inline constexpr KeyCode kKeyShiftF1 = ExtendedKey(scan::kShiftF1);
inline constexpr KeyCode kKeyAltF1 = ExtendedKey(scan::kAltF1);
inline constexpr KeyCode kKeyAltF10 = ExtendedKey(scan::FunctionKey(10).alt);

// Reads one key, waiting for it; an extended key's 0 and scan code are read together.
KeyCode ReadKeyCode();

// Waits until a key is there, without reading it.
void WaitForKey();

// The keyboard BIOS's buffer of key strokes, each a character and a scan code as int 16h gives
// them (character 0 for an extended key such as F1 or Alt-X), and the Ctrl-Break flag.
#pragma once

#include <cstdint>

#include "platform/pc/scan_codes.h"

struct KeyStroke {
  std::uint8_t character;  // 0 for an extended key
  std::uint8_t scan;       // the PC scan code
};

// Ring buffer room. The BIOS had 15; pasted text in a terminal needs more, and what does not fit
// is dropped as the BIOS dropped it (with its beep left out).
inline constexpr int kKeyboardBufferSize = 4096;

bool KeyboardHasKey();
KeyStroke KeyboardTakeKey();  // only when KeyboardHasKey()
void KeyboardPutKey(KeyStroke key);
int KeyboardKeyCount();

// Set when Ctrl-Break is pressed; the console tests and clears it.
extern bool CtrlBreakPressed;

// Ctrl-Break, whichever way it came (a terminal's Ctrl-C or interrupt key, the window's Ctrl-C or
// Ctrl-Pause): sets the flag and gives the key stroke that goes into the buffer with it, character
// 03h with the C key's code as Ctrl-C types it, for the backend to queue behind the keys before it
// (or to drop once the program reads no more keys).
KeyStroke PressCtrlBreak();

void ResetKeyboard();

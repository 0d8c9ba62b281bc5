// The ring behind int 16h's key strokes, and the one place Ctrl-Break is pressed, so that every
// backend's route to it sets the flag and types the same key.
#include "platform/pc/keyboard_buffer.h"

#include <array>

bool CtrlBreakPressed = false;

namespace {

std::array<KeyStroke, kKeyboardBufferSize> ring{};
int head = 0;   // next key to take
int count = 0;  // keys waiting

}  // namespace

bool KeyboardHasKey() {
  return count > 0;
}

KeyStroke KeyboardTakeKey() {
  const KeyStroke key = ring[head];
  head = (head + 1) % kKeyboardBufferSize;
  --count;
  return key;
}

void KeyboardPutKey(KeyStroke key) {
  if (count == kKeyboardBufferSize) return;
  ring[(head + count) % kKeyboardBufferSize] = key;
  ++count;
}

int KeyboardKeyCount() {
  return count;
}

KeyStroke PressCtrlBreak() {
  CtrlBreakPressed = true;
  return {0x03, scan::kCtrlC};
}

void ResetKeyboard() {
  head = count = 0;
  CtrlBreakPressed = false;
}

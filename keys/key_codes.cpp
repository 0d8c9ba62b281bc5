// The one place where an extended key's 0 and scan code become one code.
#include "keys/key_codes.h"

#include "platform/pc/console.h"

KeyCode ReadKeyCode() {
  const std::uint8_t c = ReadChar();
  if (c != 0) return c;
  return ExtendedKey(ReadChar());
}

void WaitForKey() {
  while (!KeyWaiting()) {
  }
}

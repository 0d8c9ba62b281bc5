// Typing: character keys and F1..F10 put a character into the canvas in the current colours,
// Alt-F1..Alt-F10 select the character set, Insert switches between overwriting and inserting.
#pragma once

#include "keys/key_codes.h"

// A character key 0020h..00FFh types itself; F1..F10 type position 1..10 of the selected set.
void TypeCharacter(KeyCode key);
void SwitchInsertMode();
// Alt-F1..Alt-F10 select set 1..10 and redraw the editor screen.
void SelectCharacterSet(KeyCode key);

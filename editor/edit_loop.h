// The editing loop and the command dispatcher with the whole key table.
#pragma once

#include "keys/key_codes.h"

// Draws the editor screen, then handles keys until Alt-X.
void EditLoop();

// Shows the cursor cell without its highlight, then runs the key's command; what the key changed
// in the picture becomes one step of the history (commands/history), which Alt-Z and Alt-R walk.
void HandleKey(KeyCode key);

// Placeholder until this piece is written.
#include "editor/typing.h"
void TypeCharacter(KeyCode) {}
void SwitchInsertMode() {}
void SelectCharacterSet(KeyCode) {}

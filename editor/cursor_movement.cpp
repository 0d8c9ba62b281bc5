// Placeholder until this piece is written.
#include "editor/cursor_movement.h"
void CursorUp() {}
void CursorDown() {}
void CursorLeft() {}
void CursorRight() {}
void CursorHome() {}
void CursorEnd() {}
void CursorTab() {}
void PageUp() {}
void PageDown() {}

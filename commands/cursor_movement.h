// Moving the cursor and scrolling the view: arrows, Home, End, Tab, PgUp, PgDn. The cursor never
// leaves the view; where it would, the view scrolls, within 0..LastViewTop().
#pragma once

void CursorUp();
void CursorDown();
void CursorLeft();
void CursorRight();
void CursorHome();
void CursorEnd();
void CursorTab();
void PageUp();
void PageDown();

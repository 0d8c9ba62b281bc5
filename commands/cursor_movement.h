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

// The cursor to a canvas cell (column, row 0..299), the view scrolled as the arrow keys would
// scroll it to get there: not at all when the row is in view, else just far enough that the row
// shows on the view's first or last row. DrawView only when the view scrolled.
void MoveCursorTo(int column, int canvas_row);

// Cursor movement and scrolling. The cursor stays in the view; where it would leave it at the top
// or the bottom the view scrolls instead, and only the steps that scroll (or page) redraw the view.
#include "editor/cursor_movement.h"

#include <algorithm>

#include "editor/canvas.h"

namespace {

// The view limits come from a picture file and are clamped by its reader; these keep the cursor
// on the canvas and the view inside its 22 rows even if they were not.
int first_column() {
  return std::min<int>(FirstColumn, kCanvasColumns - 1);
}
int last_column() {
  return std::min<int>(LastColumn, kCanvasColumns - 1);
}
int first_view_row() {
  return std::min<int>(FirstViewRow, kViewRows - 1);
}
int last_view_row() {
  return std::min<int>(LastViewRow, kViewRows - 1);
}
int last_view_top() {
  return LastViewRow < kViewRows ? LastViewTop() : kPictureRows - kViewRows;
}

void set_column(int column) {
  CursorColumn = static_cast<std::uint8_t>(column);
}
void set_row(int row) {
  CursorRow = static_cast<std::uint8_t>(row);
}
void set_view_top(int top) {
  ViewTop = static_cast<std::uint16_t>(top);
}

}  // namespace

void CursorUp() {
  if (CursorRow > 0) {
    set_row(CursorRow - 1);
    return;
  }
  set_row(first_view_row());
  if (ViewTop > 0) {
    set_view_top(ViewTop - 1);
    DrawView();
  }
}

void CursorDown() {
  const int row = CursorRow + 1;
  if (row <= last_view_row()) {
    set_row(row);
    return;
  }
  set_row(last_view_row());
  if (ViewTop < last_view_top()) {
    set_view_top(ViewTop + 1);
    DrawView();
  }
}

void CursorLeft() {
  set_column(CursorColumn > first_column() ? CursorColumn - 1 : first_column());
}

void CursorRight() {
  set_column(std::min(CursorColumn + 1, last_column()));
}

void CursorHome() {
  set_column(first_column());
}

void CursorEnd() {
  set_column(last_column());
}

// Signed arithmetic: a last column below 5 sends the cursor there rather than past it.
void CursorTab() {
  set_column(CursorColumn < last_column() - 5 ? CursorColumn + 5 : last_column());
}

// PgUp tests the cursor's view row against the top of the view...
void PageUp() {
  if (CursorRow > first_view_row() + 5) {
    set_row(CursorRow - 5);
    return;
  }
  if (ViewTop > 5) {
    set_view_top(ViewTop - 5);
  } else {
    set_row(first_view_row());
    set_view_top(0);
  }
  DrawView();
}

// ...while PgDn tests the cursor's canvas row, so deep in the picture it always scrolls.
void PageDown() {
  if (CursorRow + ViewTop <= last_view_row() - 5) {
    set_row(CursorRow + 5);
    return;
  }
  if (ViewTop < last_view_top()) {
    set_view_top(std::min(ViewTop + 5, last_view_top()));
  } else {
    set_row(last_view_row());
    set_view_top(last_view_top());
  }
  DrawView();
}

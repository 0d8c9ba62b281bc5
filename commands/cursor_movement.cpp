// Only the steps that scroll (or page) redraw the view.
#include "commands/cursor_movement.h"

#include <algorithm>

#include "canvas/canvas.h"

namespace {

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
  set_row(UsableFirstViewRow());
  if (ViewTop > 0) {
    set_view_top(ViewTop - 1);
    DrawView();
  }
}

void CursorDown() {
  const int row = CursorRow + 1;
  if (row <= UsableLastViewRow()) {
    set_row(row);
    return;
  }
  set_row(UsableLastViewRow());
  if (ViewTop < UsableLastViewTop()) {
    set_view_top(ViewTop + 1);
    DrawView();
  }
}

void CursorLeft() {
  set_column(CursorColumn > UsableFirstColumn() ? CursorColumn - 1 : UsableFirstColumn());
}

void CursorRight() {
  set_column(std::min(CursorColumn + 1, UsableLastColumn()));
}

void CursorHome() {
  set_column(UsableFirstColumn());
}

void CursorEnd() {
  set_column(UsableLastColumn());
}

// Signed arithmetic: a last column below 5 sends the cursor there rather than past it.
void CursorTab() {
  set_column(CursorColumn < UsableLastColumn() - 5 ? CursorColumn + 5 : UsableLastColumn());
}

// PgUp tests the cursor's view row against the top of the view...
void PageUp() {
  if (CursorRow > UsableFirstViewRow() + 5) {
    set_row(CursorRow - 5);
    return;
  }
  if (ViewTop > 5) {
    set_view_top(ViewTop - 5);
  } else {
    set_row(UsableFirstViewRow());
    set_view_top(0);
  }
  DrawView();
}

// ...while PgDn tests the cursor's canvas row, so deep in the picture it always scrolls.
void PageDown() {
  if (CursorRow + ViewTop <= UsableLastViewRow() - 5) {
    set_row(CursorRow + 5);
    return;
  }
  if (ViewTop < UsableLastViewTop()) {
    set_view_top(std::min(ViewTop + 5, UsableLastViewTop()));
  } else {
    set_row(UsableLastViewRow());
    set_view_top(UsableLastViewTop());
  }
  DrawView();
}

void MoveCursorTo(int column, int canvas_row) {
  set_column(column);
  const int last_row = UsableLastViewRow();
  // Limits put back by undo may allow less scrolling than the view has now.
  int top = std::min<int>(ViewTop, UsableLastViewTop());
  if (canvas_row < top) {
    top = std::max(0, canvas_row - UsableFirstViewRow());
  } else if (canvas_row > top + last_row) {
    top = std::min(canvas_row - last_row, UsableLastViewTop());
  }
  // Beyond row 299 (a cursor left outside narrowed limits) the cursor stays on the view.
  set_row(std::clamp(canvas_row - top, 0, kViewRows - 1));
  if (top == ViewTop) return;
  set_view_top(top);
  DrawView();
}

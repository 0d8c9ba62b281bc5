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
  set_row(ClampedFirstViewRow());
  if (ViewTop > 0) {
    set_view_top(ViewTop - 1);
    DrawView();
  }
}

void CursorDown() {
  const int row = CursorRow + 1;
  if (row <= ClampedLastViewRow()) {
    set_row(row);
    return;
  }
  set_row(ClampedLastViewRow());
  if (ViewTop < ClampedLastViewTop()) {
    set_view_top(ViewTop + 1);
    DrawView();
  }
}

void CursorLeft() {
  set_column(CursorColumn > ClampedFirstColumn() ? CursorColumn - 1 : ClampedFirstColumn());
}

void CursorRight() {
  set_column(std::min(CursorColumn + 1, ClampedLastColumn()));
}

void CursorHome() {
  set_column(ClampedFirstColumn());
}

void CursorEnd() {
  set_column(ClampedLastColumn());
}

// Signed arithmetic: a last column below 5 sends the cursor there rather than past it.
void CursorTab() {
  set_column(CursorColumn < ClampedLastColumn() - 5 ? CursorColumn + 5 : ClampedLastColumn());
}

// PgUp tests the cursor's view row against the top of the view...
void PageUp() {
  if (CursorRow > ClampedFirstViewRow() + 5) {
    set_row(CursorRow - 5);
    return;
  }
  if (ViewTop > 5) {
    set_view_top(ViewTop - 5);
  } else {
    set_row(ClampedFirstViewRow());
    set_view_top(0);
  }
  DrawView();
}

// ...while PgDn tests the cursor's canvas row, so deep in the picture it always scrolls.
void PageDown() {
  if (CursorRow + ViewTop <= ClampedLastViewRow() - 5) {
    set_row(CursorRow + 5);
    return;
  }
  if (ViewTop < ClampedLastViewTop()) {
    set_view_top(std::min(ViewTop + 5, ClampedLastViewTop()));
  } else {
    set_row(ClampedLastViewRow());
    set_view_top(ClampedLastViewTop());
  }
  DrawView();
}

void MoveCursorTo(int column, int canvas_row) {
  set_column(column);
  const int last_row = ClampedLastViewRow();
  // Limits put back by undo may allow less scrolling than the view has now.
  int top = std::min<int>(ViewTop, ClampedLastViewTop());
  if (canvas_row < top) {
    top = std::max(0, canvas_row - ClampedFirstViewRow());
  } else if (canvas_row > top + last_row) {
    top = std::min(canvas_row - last_row, ClampedLastViewTop());
  }
  // Beyond row 299 (a cursor left outside narrowed limits) the cursor stays on the view.
  set_row(std::clamp(canvas_row - top, 0, kViewRows - 1));
  if (top == ViewTop) return;
  set_view_top(top);
  DrawView();
}

// The terminal window's size in cells against the 80x25 the screen needs: the tty layer measures
// it, the too-small notice and the request to grow judge it.
#pragma once

#include "platform/pc/text_memory.h"

struct WindowSize {
  int columns, rows;  // as the terminal reports them, 0 when unknown
  bool operator==(const WindowSize&) const = default;
};

// Whether the window holds the whole screen.
constexpr bool HoldsScreen(WindowSize size) {
  return size.columns >= kScreenColumns && size.rows >= kScreenRows;
}

// Whether the window is too small for the screen. A terminal that gives no size is taken to be
// large enough.
constexpr bool TooSmallForScreen(WindowSize size) {
  return size.columns > 0 && size.rows > 0 && !HoldsScreen(size);
}

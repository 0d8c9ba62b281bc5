// What the last frame was drawn from, and which of its text rows a new screen draws differently:
// the window and the web page both draw only those rows again, so a cursor blink costs one row of
// cells and an idle screen with nothing blinking draws nothing.
#pragma once

#include <array>
#include <cstdint>

#include "platform/pc/text_frame.h"
#include "platform/raster/console_font.h"
#include "platform/raster/vga_renderer.h"

struct ShownScreen {
  std::array<Cell, kScreenCells> cells{};
  std::array<Rgb8, 16> colours{};
  bool blink_on = true;
  bool cursor_on = true;
  int cursor_column = -1, cursor_row = -1;  // -1: no cursor showed
  std::uint8_t first_line = 0, last_line = 0;
};

// Which text rows a frame draws.
using RowSet = std::array<bool, kScreenRows>;

// Whether this screen looks different from the one shown. A blink phase counts only where
// something blinks, the cursor's only while it shows.
bool DiffersFromShown(const ShownScreen& shown, const TextFrame& screen, const ConsoleFont& font);

// Renders into frame the rows this screen draws differently from the one shown (every row with
// all, or when the colours changed: a fade step), remembers it as shown, and returns those rows.
RowSet DrawScreenChanges(const TextFrame& screen, const ConsoleFont& font, bool all,
                         ShownScreen& shown, VgaFrame& frame);

// When the next frame of this screen is due: the pacer's deferred frame or character blink, and
// the cursor's own blink phase while the cursor shows.
std::int64_t NextScreenDue(const FramePacer& pacer, const TextFrame& screen,
                           const ConsoleFont& font, std::int64_t now_us);

// Calls take(first, last) for each run of rows in the set.
template <typename Take>
void ForEachRowRun(const RowSet& rows, Take take) {
  for (int row = 0; row < kScreenRows; ++row) {
    if (!rows[static_cast<std::size_t>(row)]) continue;
    int last = row;
    while (last + 1 < kScreenRows && rows[static_cast<std::size_t>(last + 1)]) ++last;
    take(row, last);
    row = last;
  }
}

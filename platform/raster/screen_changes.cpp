/*
 * Compares the emulated screen with a record of the last one drawn, redraws the text rows that
 * differ, and works out when the next frame is due. DiffersFromShown only reads the record, while
 * DrawScreenChanges renders and then updates it, so after a skipped frame the comparison is still
 * with the last screen drawn. A fresh record matches no drawn picture, so the first draw should
 * pass all.
 */
#include "platform/raster/screen_changes.h"

#include <algorithm>

#include "platform/pc/cell_look.h"

namespace {

// Whether the cursor shows differently: it came or went, or, showing, it blinked, moved or
// changed its shape.
bool cursor_looks_different(const ShownScreen& shown, const TextFrame& screen) {
  const bool cursor = CursorShows(screen);
  if (cursor != (shown.cursor_column >= 0)) return true;
  return cursor &&
         (screen.cursor_on != shown.cursor_on || screen.cursor_column != shown.cursor_column ||
          screen.cursor_row != shown.cursor_row || screen.cursor_first_line != shown.first_line ||
          screen.cursor_last_line != shown.last_line);
}

// With the blink phase flipped, an unchanged row counts as soon as one attribute in it blinks,
// even under a space; HasBlinkingPixels, by contrast, looks at the glyph's pixels.
RowSet changed_rows(const ShownScreen& shown, const TextFrame& screen) {
  RowSet rows{};
  const bool blink_changed = screen.blink_on != shown.blink_on;
  for (int row = 0; row < kScreenRows; ++row) {
    const auto begin = static_cast<std::ptrdiff_t>(row * kScreenColumns);
    const auto* now = screen.cells.begin() + begin;
    const auto* was = shown.cells.begin() + begin;
    bool differs = !std::equal(now, now + kScreenColumns, was);
    for (int column = 0; blink_changed && !differs && column < kScreenColumns; ++column)
      differs = LookOfAttribute(CellAttribute(now[column])).blinks;
    rows[static_cast<std::size_t>(row)] = differs;
  }
  if (cursor_looks_different(shown, screen)) {
    // A cursor that moves from row 3 to row 5 marks both: redrawing row 3 wipes it there, and row
    // 5 gains it.
    if (shown.cursor_row >= 0) rows[static_cast<std::size_t>(shown.cursor_row)] = true;
    if (CursorShows(screen)) rows[static_cast<std::size_t>(screen.cursor_row)] = true;
  }
  return rows;
}

void remember(ShownScreen& shown, const TextFrame& screen) {
  shown.cells = screen.cells;
  shown.colours = screen.colours;
  shown.blink_on = screen.blink_on;
  shown.cursor_on = screen.cursor_on;
  const bool cursor = CursorShows(screen);
  // The -1 of a hidden cursor makes its return count as a change wherever it reappears.
  shown.cursor_column = cursor ? screen.cursor_column : -1;
  shown.cursor_row = cursor ? screen.cursor_row : -1;
  shown.first_line = screen.cursor_first_line;
  shown.last_line = screen.cursor_last_line;
}

}  // namespace

bool DiffersFromShown(const ShownScreen& shown, const TextFrame& screen, const ConsoleFont& font) {
  return screen.cells != shown.cells || screen.colours != shown.colours ||
         (HasBlinkingPixels(screen, font) && screen.blink_on != shown.blink_on) ||
         cursor_looks_different(shown, screen);
}

RowSet DrawScreenChanges(const TextFrame& screen, const ConsoleFont& font, bool all,
                         ShownScreen& shown, VgaFrame& frame) {
  RowSet rows{};
  if (all || screen.colours != shown.colours) {
    rows.fill(true);
  } else {
    rows = changed_rows(shown, screen);
  }
  ForEachRowRun(rows,
                [&](int first, int last) { RenderVgaRows(screen, font, first, last, frame); });
  // Must follow changed_rows, which would otherwise compare the screen with itself and find
  // nothing to draw.
  remember(shown, screen);
  return rows;
}

std::int64_t NextScreenDue(const FramePacer& pacer, const TextFrame& screen,
                           const ConsoleFont& font, std::int64_t now_us) {
  std::int64_t due = pacer.WakeAt(now_us, HasBlinkingPixels(screen, font));
  // The first phase boundary strictly after now: 2.5 phases gives 3, and exactly 3 gives 4, so the
  // result is never already due.
  if (CursorShows(screen)) due = std::min(due, (now_us / kCursorPhaseUs + 1) * kCursorPhaseUs);
  return due;
}

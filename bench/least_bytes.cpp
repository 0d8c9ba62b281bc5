// Each form is counted exactly as the presenter would spell it: parameters of 1 left out, colours
// as 38;2;r;g;b and 48;2;r;g;b in one SGR, a blank's foreground never set.
#include "bench/least_bytes.h"

#include <algorithm>

namespace bench {

namespace {

int Digits(long n) {
  return n < 10 ? 1 : n < 100 ? 2 : 3;
}

// ESC [ n X, with n left out when it is 1.
int CsiCost(int n) {
  return n == 1 ? 3 : 3 + Digits(n);
}

int CupCost(int row, int column) {
  if (row == 0 && column == 0) return 3;            // ESC [ H
  if (column == 0) return 3 + Digits(row + 1);      // ESC [ r H
  if (row == 0) return 4 + Digits(column + 1);      // ESC [ ; c H
  return 4 + Digits(row + 1) + Digits(column + 1);  // ESC [ r ; c H
}

// Along one row.
int HorizontalCost(int from, int to) {
  if (from == to) return 0;
  int best = CsiCost(to + 1);  // HPA
  if (to > from) {
    best = std::min(best, CsiCost(to - from));  // CUF
  } else {
    best = std::min({best, CsiCost(from - to), from - to});  // CUB, or BS each
  }
  best = std::min(best, to == 0 ? 1 : 1 + CsiCost(to));  // CR, then CUF
  return best;
}

// The SGR parameters of one colour.
int ColourCost(std::uint32_t colour) {
  if (colour == kHeldDefault) return 2;                                  // 39 / 49
  if (colour >= kHeldIndexed) return 5 + Digits(colour - kHeldIndexed);  // 38;5;n
  return 5 + Digits(colour >> 16 & 0xFF) + 1 + Digits(colour >> 8 & 0xFF) + 1 +
         Digits(colour & 0xFF);
}

int GlyphCost(char32_t glyph) {
  if (glyph < 0x80) return 1;
  if (glyph < 0x800) return 2;
  if (glyph < 0x10000) return 3;
  return 4;
}

constexpr std::uint32_t kBlack = 0x000000;  // as a 24-bit SGR sets it

// Counts one run of cells [first, last] on a row, from the cursor (a row of -1: unknown) and pen
// given; leaves them where the run leaves them.
void CountRun(const Snapshot& after, int row, int first, int last, int& cursor_row,
              int& cursor_column, std::uint32_t& fg, std::uint32_t& bg, LeastBytes& least) {
  least.moves +=
      cursor_row < 0 ? CupCost(row, first) : MoveCost(cursor_row, cursor_column, row, first);
  for (int column = first; column <= last; ++column) {
    const HeldCell& cell = after.cells[static_cast<std::size_t>(row * kColumns + column)];
    const bool set_fg = cell.fg != kHeldAny && cell.fg != fg;
    const bool set_bg = cell.bg != bg;
    if (set_fg || set_bg) {
      least.colours += 3 + (set_fg ? ColourCost(cell.fg) : 0) + (set_fg && set_bg ? 1 : 0) +
                       (set_bg ? ColourCost(cell.bg) : 0);
      if (set_fg) fg = cell.fg;
      bg = cell.bg;
    }
    least.glyphs += GlyphCost(cell.glyph);
  }
  ++least.runs;
  least.changed_cells += last - first + 1;
  cursor_row = row;
  cursor_column = last + 1;
}

// The wrapper and the cursor's final place and visibility.
void CountFrame(const Snapshot& before, const Snapshot& after, int cursor_row, int cursor_column,
                bool anything, LeastBytes& least) {
  const bool moved = after.cursor_visible &&
                     (cursor_row != after.cursor_row || cursor_column != after.cursor_column);
  const bool shown_changed = before.cursor_visible != after.cursor_visible;
  if (!anything && !moved && !shown_changed) return;
  least.frame += 16;  // ESC [ ? 2026 h ... ESC [ ? 2026 l
  if (moved && cursor_row < 0) {
    least.frame += CupCost(after.cursor_row, after.cursor_column);
  } else if (moved) {
    least.frame += MoveCost(cursor_row, cursor_column, after.cursor_row, after.cursor_column);
  }
  if (shown_changed) least.frame += 6;  // ESC [ ? 25 h / l
}

// The runs from the cells shown (with the cursor and pen given) to after's, and the frame.
LeastBytes CountRuns(const Snapshot& before, const std::vector<HeldCell>& shown,
                     const Snapshot& after, int cursor_row, int cursor_column, std::uint32_t fg,
                     std::uint32_t bg) {
  LeastBytes least;
  for (int row = 0; row < kRows; ++row) {
    int column = 0;
    while (column < kColumns) {
      const auto at = [&](int c) { return static_cast<std::size_t>(row * kColumns + c); };
      if (shown[at(column)] == after.cells[at(column)]) {
        ++column;
        continue;
      }
      int last = column;
      while (last + 1 < kColumns && !(shown[at(last + 1)] == after.cells[at(last + 1)])) ++last;
      CountRun(after, row, column, last, cursor_row, cursor_column, fg, bg, least);
      column = last + 1;
    }
  }
  CountFrame(before, after, cursor_row, cursor_column, least.runs > 0, least);
  return least;
}

// The cells of `row` in after that differ from row `from_row` of cells.
int RowDifference(const std::vector<HeldCell>& cells, int from_row, const Snapshot& after,
                  int row) {
  int count = 0;
  for (int c = 0; c < kColumns; ++c) {
    if (!(cells[static_cast<std::size_t>(from_row * kColumns + c)] ==
          after.cells[static_cast<std::size_t>(row * kColumns + c)]))
      ++count;
  }
  return count;
}

}  // namespace

int MoveCost(int from_row, int from_column, int to_row, int to_column) {
  if (from_row == to_row && from_column == to_column) return 0;
  const int cup = CupCost(to_row, to_column);
  // Just past the last column the wrap is pending, and terminals differ in what a relative move
  // does then: a carriage return comes first.
  if (from_column >= kColumns) return std::min(cup, 1 + MoveCost(from_row, 0, to_row, to_column));
  if (from_row == to_row) return std::min(cup, HorizontalCost(from_column, to_column));
  const int down = to_row - from_row;
  int vertical = std::min(CsiCost(to_row + 1), CsiCost(std::abs(down)));  // VPA, CUD / CUU
  if (down > 0) vertical = std::min(vertical, down);                      // LF each
  int best = std::min(cup, vertical + HorizontalCost(from_column, to_column));
  if (down > 0) best = std::min(best, 1 + down + (to_column == 0 ? 0 : CsiCost(to_column)));
  return best;
}

LeastBytes CountLeastBytes(const Snapshot& before, const Snapshot& after) {
  LeastBytes best = CountRuns(before, before.cells, after, before.cursor_row, before.cursor_column,
                              before.pen_fg, before.pen_bg);
  best.changed_cells = 0;  // in the snapshots, whatever the scroll leaves to write
  for (std::size_t i = 0; i < after.cells.size(); ++i)
    best.changed_cells += before.cells[i] == after.cells[i] ? 0 : 1;
  if (best.runs < 2) return best;
  const HeldCell black_blank{U' ', kHeldAny, kBlack};
  // Every band and shift; a band is counted in full only when, cell for cell, it leaves fewer
  // cells to write than no scroll does, since a scroll costs bytes of its own.
  for (int shift = 1 - kRows; shift < kRows; ++shift) {
    if (shift == 0) continue;
    const int lines = std::abs(shift);
    for (int top = 0; top + lines < kRows; ++top) {
      for (int bottom = top + lines; bottom < kRows; ++bottom) {
        int saved = 0;
        for (int row = top; row <= bottom; ++row) {
          const int source = row + shift;
          const bool kept = source >= top && source <= bottom;
          int now = 0;
          if (kept) {
            now = RowDifference(before.cells, source, after, row);
          } else {
            for (int c = 0; c < kColumns; ++c)
              now +=
                  after.cells[static_cast<std::size_t>(row * kColumns + c)] == black_blank ? 0 : 1;
          }
          saved += RowDifference(before.cells, row, after, row) - now;
        }
        if (saved <= 0) continue;
        std::vector<HeldCell> shown = before.cells;
        for (int row = top; row <= bottom; ++row) {
          const int source = row + shift;
          const bool kept = source >= top && source <= bottom;
          for (int c = 0; c < kColumns; ++c) {
            shown[static_cast<std::size_t>(row * kColumns + c)] =
                kept ? before.cells[static_cast<std::size_t>(source * kColumns + c)] : black_blank;
          }
        }
        LeastBytes scrolled = CountRuns(before, shown, after, -1, 0, before.pen_fg, kBlack);
        scrolled.scroll = (before.pen_bg == kBlack ? 0 : 3 + ColourCost(kBlack)) + 4 +
                          Digits(top + 1) + Digits(bottom + 1) + CupCost(top, 0) + CsiCost(lines) +
                          3;
        if (scrolled.Total() < best.Total()) {
          scrolled.changed_cells = best.changed_cells;
          scrolled.scrolled_lines = shift;
          best = scrolled;
        }
      }
    }
  }
  return best;
}

LeastBytes CountWithRowsRepainted(const Snapshot& before, const Snapshot& after, int first_row,
                                  int last_row) {
  Snapshot unknown = before;
  for (int i = first_row * kColumns; i < (last_row + 1) * kColumns; ++i) {
    unknown.cells[static_cast<std::size_t>(i)].glyph = 0xFFFFFFFF;  // equal to no cell
  }
  unknown.pen_fg = unknown.pen_bg = kHeldDefault - 1;
  LeastBytes least = CountRuns(unknown, unknown.cells, after, unknown.cursor_row,
                               unknown.cursor_column, unknown.pen_fg, unknown.pen_bg);
  return least;
}

}  // namespace bench

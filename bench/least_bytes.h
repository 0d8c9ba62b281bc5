// The least bytes that could take a terminal from one snapshot of the program's screen to the
// next under the presenter's own encoding rules, to hold each frame's real bytes against.
#pragma once

#include "tests/support/screen_emulator.h"

namespace bench {

inline constexpr int kRows = 25;
inline constexpr int kColumns = 80;

// What the least bytes are made of, for printing.
struct LeastBytes {
  int changed_cells = 0;   // the cells that differ between the two snapshots
  int runs = 0;            // runs of cells written (after the scroll, if any)
  int scrolled_lines = 0;  // rows moved by the scroll, up or down; 0 for none
  // The scroll: a black background set for the new lines, the region over the rows that move, a
  // CUP to its top, IL or DL, and the region's reset (which leaves the cursor unknown).
  long scroll = 0;
  long moves = 0;    // cursor moves to the start of each run, each the shortest standard form
  long colours = 0;  // 24-bit SGR for the colours each run needs, only the components that change
  long glyphs = 0;   // UTF-8
  long frame = 0;    // the synchronized-update wrapper, the cursor's final move and visibility
  long Total() const { return scroll + moves + colours + glyphs + frame; }
};

// The least bytes that turn before into after: for every run of changed cells on a row, one
// cursor move, the colour changes the run needs and its glyphs; then the frame's own bytes. Or,
// where it costs less, one scroll of a band of rows first (any band, either way, new lines black
// as bce leaves them in a truecolor terminal), then the runs that still differ from it.
LeastBytes CountLeastBytes(const Snapshot& before, const Snapshot& after);

// The same without a scroll, but with rows first..last drawn whole whatever changed in them, and
// the pen taken as unknown: what the frame costs when those rows are repainted.
LeastBytes CountWithRowsRepainted(const Snapshot& before, const Snapshot& after, int first_row,
                                  int last_row);

// The shortest cursor move among CUP, HPA, VPA, CUU/CUD/CUF/CUB, CR, LF and BS and their
// combinations; from column 80 (the last column just written, the wrap pending) only CUP or a
// CR and a move from column 0.
int MoveCost(int from_row, int from_column, int to_row, int to_column);

}  // namespace bench

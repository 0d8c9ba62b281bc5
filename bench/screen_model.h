// The benchmark's picture of the terminal: the program's output replayed through libvterm, taken
// as snapshots of cells, cursor and pen, and the least bytes that could take a terminal from one
// snapshot to the next under the presenter's own encoding rules.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

struct VTerm;
struct VTermScreen;

namespace bench {

inline constexpr int kRows = 25;
inline constexpr int kColumns = 80;

// A cell as it looks: a blank's foreground cannot be seen, so it is kAnyColour.
struct SeenCell {
  char32_t glyph = U' ';
  std::uint32_t fg = 0;
  std::uint32_t bg = 0;
  bool operator==(const SeenCell&) const = default;
};
inline constexpr std::uint32_t kAnyColour = 0xFFFFFFFF;
inline constexpr std::uint32_t kDefaultColour = 0xFFFFFFFE;  // the terminal's own, after SGR 0

struct Snapshot {
  std::array<SeenCell, kRows * kColumns> cells{};
  int cursor_row = 0;
  int cursor_column = 0;
  bool cursor_visible = true;
  std::uint32_t pen_fg = kDefaultColour;  // the colours the next glyph would be written in
  std::uint32_t pen_bg = kDefaultColour;
};

class ScreenModel {
 public:
  ScreenModel();
  ~ScreenModel();
  ScreenModel(const ScreenModel&) = delete;
  ScreenModel& operator=(const ScreenModel&) = delete;

  void Feed(std::string_view bytes);
  Snapshot Take() const;
  // The text of one row, for recognising screens.
  std::u32string RowText(int row) const;

 private:
  VTerm* vt_;
  VTermScreen* screen_;
  bool cursor_visible_ = true;
};

// What the least bytes are made of, for printing.
struct LeastBytes {
  int changed_cells = 0;
  int runs = 0;
  long moves = 0;    // cursor moves to the start of each run, each the shortest standard form
  long colours = 0;  // 24-bit SGR for the colours each run needs, only the components that change
  long glyphs = 0;   // UTF-8
  long frame = 0;    // the synchronized-update wrapper, the cursor's final move and visibility
  long Total() const { return moves + colours + glyphs + frame; }
};

// The least bytes that turn before into after: for every run of changed cells on a row, one
// cursor move, the colour changes the run needs and its glyphs; then the frame's own bytes.
LeastBytes CountLeastBytes(const Snapshot& before, const Snapshot& after);

// The same, but with rows first..last drawn whole whatever changed in them, and the pen taken
// as unknown: what the frame costs when those rows are repainted.
LeastBytes CountWithRowsRepainted(const Snapshot& before, const Snapshot& after, int first_row,
                                  int last_row);

// The shortest cursor move among CUP, HPA, VPA, CUU/CUD/CUF/CUB, CR, LF and BS and their
// combinations; from column 80 (the last column just written, the wrap pending) only CUP or a
// CR and a move from column 0.
int MoveCost(int from_row, int from_column, int to_row, int to_column);

}  // namespace bench

// A terminal screen that bytes are written into, as a person would see it: libvterm's screen with
// the alternate screen enabled and its own answers dropped. The presenter's tests write frames
// into one, the pseudo-terminal harness feeds the program's output to one, and the benchmark takes
// snapshots of one to count the least bytes a frame needs.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

struct VTerm;
struct VTermScreen;

// CellAt's colour where the terminal's default colour is in force (as in the tmux harness).
inline constexpr std::uint32_t kEmulatedDefaultColour = 0x01000000;

// Colours as the emulator holds them, in HeldCellAt and snapshots: 0xRRGGBB as set by a 24-bit
// SGR, kHeldIndexed + n for entry n of the 256-colour palette, or kHeldDefault.
inline constexpr std::uint32_t kHeldIndexed = 0x01000000;
inline constexpr std::uint32_t kHeldDefault = 0xFFFFFFFE;
inline constexpr std::uint32_t kHeldAny = 0xFFFFFFFF;  // a blank's foreground: it cannot be seen

struct HeldCell {
  char32_t glyph = U' ';  // the first code point; ' ' for an empty cell
  std::uint32_t fg = kHeldDefault, bg = kHeldDefault;
  bool operator==(const HeldCell&) const = default;
};

// The screen at one moment: cells row by row (a blank's fg is kHeldAny), the cursor, and the
// pen the next glyph would be written with.
struct Snapshot {
  int columns = 0, rows = 0;
  std::vector<HeldCell> cells;
  int cursor_row = 0, cursor_column = 0;
  bool cursor_visible = true;
  std::uint32_t pen_fg = kHeldDefault, pen_bg = kHeldDefault;
};

class ScreenEmulator {
 public:
  // utf8 false: bytes are taken as ISO-8859-1, like xterm in a Latin-1 locale.
  ScreenEmulator(int columns, int rows, bool utf8 = true);
  ~ScreenEmulator();
  ScreenEmulator(const ScreenEmulator&) = delete;
  ScreenEmulator& operator=(const ScreenEmulator&) = delete;

  void Write(std::string_view bytes);
  void Resize(int columns, int rows);
  int Columns() const;
  int Rows() const;

  std::string Row(int row) const;  // as UTF-8, trailing blanks trimmed; "" outside the screen
  std::string ScreenText() const;  // all rows joined with '\n'
  // length cells from (column, row) as UTF-8, blanks kept.
  std::string Text(int column, int row, int length) const;

  struct Cell {
    std::string glyph;  // UTF-8; " " for an empty cell, "" for the right half of a wide glyph
    std::uint32_t fg_rgb, bg_rgb;  // 0xRRGGBB, or kEmulatedDefaultColour
  };
  Cell CellAt(int column, int row) const;  // as seen: palette colours as RGB, reverse applied
  HeldCell HeldCellAt(int column, int row) const;  // as set: fg kept for blanks too
  char32_t GlyphAt(int column, int row) const { return HeldCellAt(column, row).glyph; }

  int CursorRow() const;
  int CursorColumn() const;
  bool CursorVisible() const { return cursor_visible_; }
  bool AlternateScreen() const { return alternate_screen_; }
  Snapshot Take() const;

 private:
  VTerm* vt_;
  VTermScreen* screen_;
  bool cursor_visible_ = true;
  bool alternate_screen_ = false;
};

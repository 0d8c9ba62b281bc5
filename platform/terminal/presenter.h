// The presenter: turns the emulated text screen into the bytes that show it on a terminal, sending
// only what changed since the last frame. It works on whatever buffers it is given and writes
// nothing itself, so a test can replay its output through a terminal emulator. Rows that moved
// are scrolled by the terminal (a scroll region with IL/DL, reset at once) where it has regions
// and that is shorter.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "platform/pc/text_frame.h"
#include "platform/pc/text_memory.h"
#include "platform/pc/vga_dac.h"
#include "platform/terminal/terminal_kind.h"

class Presenter {
 public:
  explicit Presenter(const TerminalKind& kind);

  // The bytes that take the terminal from the last frame to this one, wrapped in one
  // synchronized update; empty when nothing visible changed.
  std::string Render(const TextFrame& frame);

  // The terminal's screen is unknown (at the start, after a resize or a stop): the next Render
  // clears it and draws every cell.
  void Invalidate();

  // The window's size as last measured, 0 when unknown. The screen stands at its top-left corner
  // and the rest of the window is kept black, as the VGA's border was.
  void SetWindowSize(int columns, int rows);

 private:
  // A cell as the terminal shows it: glyph and colours in the terminal's own terms.
  struct TerminalCell {
    char32_t glyph;
    std::uint32_t fg;  // kAnyColour for a blank, whose foreground cannot be seen
    std::uint32_t bg;
    bool operator==(const TerminalCell&) const = default;
  };
  using Screen = std::array<TerminalCell, kScreenCells>;
  static constexpr std::uint32_t kAnyColour = 0xFFFFFFFF;
  static constexpr std::uint32_t kUnknownColour = 0xFFFFFFFE;

  // The terminal's cursor and colours as the bytes so far have left them.
  struct Pen {
    bool position_known = false;
    bool pending_wrap = false;  // the last column was written; the next glyph would wrap
    int row = 0;
    int column = 0;
    std::uint32_t fg = kUnknownColour;
    std::uint32_t bg = kUnknownColour;
    int cursor_shown = -1;  // -1 unknown, 0 hidden, 1 shown
  };

  // Rows top..bottom moved up by shift rows, or down when shift is negative; 0 for no scroll.
  struct Scroll {
    int top = 0;
    int bottom = 0;
    int shift = 0;
  };

  Scroll BestScroll(const Screen& next, const std::array<bool, kScreenRows>& changed) const;
  // The cells and the cursor from shown_ to next, after the scroll if there is one; marks the
  // rows it writes in changed when given.
  std::string Update(const Screen& next, const Scroll& scroll, const TextFrame& frame,
                     std::array<bool, kScreenRows>* changed = nullptr);
  void ScrollRows(std::string& out, Screen& model, const Scroll& scroll);
  void PaintSurround(std::string& out, int first_row, int last_row);
  void PlaceCursor(std::string& out, const Screen& next, const TextFrame& frame);
  void MoveTo(std::string& out, const Screen& next, int row, int column);
  void PutCell(std::string& out, const TerminalCell& cell);
  void SetBackground(std::string& out, std::uint32_t bg);

  ColourDepth depth_;
  bool only_eight_backgrounds_;
  bool scroll_regions_;
  bool background_erase_;
  std::uint32_t black_;  // black as a background, in the terminal's terms
  int window_columns_ = 0;
  int window_rows_ = 0;
  Screen shown_{};             // what the terminal shows now
  bool screen_known_ = false;  // false: shown_ means nothing, repaint all
  Pen pen_;
};

// Whether some cell of the frame looks different in the two blink phases, so that the phase
// must be kept up to date.
bool HasVisibleBlink(const std::array<Cell, kScreenCells>& cells,
                     const std::array<Rgb8, 16>& colours);

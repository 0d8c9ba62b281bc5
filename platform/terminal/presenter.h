// The presenter: turns the emulated text screen into the bytes that show it on a terminal, sending
// only what changed since the last frame. It works on whatever buffers it is given and writes
// nothing itself, so a test can replay its output through a terminal emulator.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "platform/pc/text_memory.h"
#include "platform/pc/vga_dac.h"
#include "platform/terminal/terminal_kind.h"

// One frame as a display would show it now.
struct FrameSource {
  const std::array<Cell, kScreenCells>& cells;
  const std::array<Rgb8, 16>& colours;  // the RGB each attribute colour shows (the DAC, now)
  bool blink_on;      // the blink phase: blinking cells show their glyph, else their background
  int cursor_column;  // the hardware cursor, 0-based
  int cursor_row;
  bool cursor_visible;
};

// The colours of all 16 attribute colours as the DAC shows them now.
std::array<Rgb8, 16> CurrentAttributeColours();

// The colour a terminal of this depth shows for an RGB colour: 0xRRGGBB for true colour, else the
// palette index of the nearest colour (of the 256, or of the 16, or of the first 8 when
// only_eight, the Linux console's backgrounds).
std::uint32_t TerminalColour(Rgb8 rgb, ColourDepth depth, bool only_eight = false);

// The RGB values assumed for the 16 ANSI colours when picking the nearest: the VGA's own, in
// ANSI order (black, red, green, yellow/brown, blue, magenta, cyan, white, then bright).
extern const std::array<Rgb8, 16> kAnsiColours;

class Presenter {
 public:
  explicit Presenter(const TerminalKind& kind);

  // The bytes that take the terminal from the last frame to this one, wrapped in one
  // synchronized update; empty when nothing visible changed.
  std::string Render(const FrameSource& frame);

  // The terminal's screen is unknown (at the start, after a resize or a stop): the next Render
  // clears it and draws every cell.
  void Invalidate();

 private:
  // A cell as the terminal shows it: glyph and colours in the terminal's own terms.
  struct Shown {
    char32_t glyph;
    std::uint32_t fg;  // kAnyColour for a blank, whose foreground cannot be seen
    std::uint32_t bg;
    bool operator==(const Shown&) const = default;
  };
  static constexpr std::uint32_t kAnyColour = 0xFFFFFFFF;
  static constexpr std::uint32_t kUnknownColour = 0xFFFFFFFE;

  void MoveTo(std::string& out, const std::array<Shown, kScreenCells>& next, int row, int column);
  void PutCell(std::string& out, const Shown& cell);

  ColourDepth depth_;
  bool only_eight_backgrounds_;
  std::array<Shown, kScreenCells> shown_{};  // what the terminal shows now
  bool screen_known_ = false;                // false: shown_ means nothing, repaint all
  // The terminal's cursor and colours as the bytes so far have left them.
  bool position_known_ = false;
  bool pending_wrap_ = false;  // the last column was written; the next glyph would wrap
  int row_ = 0;
  int column_ = 0;
  std::uint32_t fg_ = kUnknownColour;
  std::uint32_t bg_ = kUnknownColour;
  int cursor_shown_ = -1;  // -1 unknown, 0 hidden, 1 shown
};

// Whether some cell of the frame looks different in the two blink phases, so that the phase
// must be kept up to date.
bool HasVisibleBlink(const std::array<Cell, kScreenCells>& cells,
                     const std::array<Rgb8, 16>& colours);

// What stays on the main screen at the end: rows 0..last_row, each up to its last cell that is
// not blank on black, in their colours (the glyph phase of blinking cells), each row ended with
// SGR 0 and CR LF.
std::string MainScreenText(const FrameSource& frame, int last_row, const TerminalKind& kind);

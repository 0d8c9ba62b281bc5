// One frame of the text screen as a display shows it: the cells, the 16 colours, the blink phases
// and the cursor's place and shape. The terminal's presenter and the window's VGA renderer both
// draw from it, so both read the emulated PC's state the same way.
#pragma once

#include <array>
#include <cstdint>

#include "platform/pc/text_memory.h"
#include "platform/pc/vga_dac.h"
#include "platform/pc/video_bios.h"

struct TextFrame {
  const std::array<Cell, kScreenCells>& cells;
  std::array<Rgb8, 16> colours;  // what each attribute colour shows (the DAC, widened)
  bool blink_on;   // character blink phase: blinking cells show their glyph, else their background
  bool cursor_on;  // the cursor's blink phase (the VGA's; a terminal blinks its own cursor)
  int cursor_column;  // the BIOS cursor position, 0-based
  int cursor_row;
  std::uint8_t cursor_first_line;  // the BIOS cursor shape, in scan lines
  std::uint8_t cursor_last_line;
};

// The frame the emulated PC shows now (text memory, the DAC, the BIOS cursor) in these phases.
TextFrame CurrentTextFrame(bool blink_on, bool cursor_on);

// Whether the frame has a cursor at all (then it blinks): its shape shows it (bit 5 of the first
// line clear, the first line no later than the last and inside the cell) and it is on the screen.
inline bool CursorShows(const TextFrame& frame) {
  return (frame.cursor_first_line & 0x20) == 0 &&
         frame.cursor_first_line <= frame.cursor_last_line &&
         frame.cursor_first_line < kCharacterScanLines && frame.cursor_column >= 0 &&
         frame.cursor_column < kScreenColumns && frame.cursor_row >= 0 &&
         frame.cursor_row < kScreenRows;
}

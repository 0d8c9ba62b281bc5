// The VGA's picture of its text screen in mode 3, as a pure function: text memory, the 16
// attribute colours, the blink phases and the cursor in; a 720x400 frame of pixels out. The window
// backend shows what this draws, and the tests check it pixel by pixel.
#pragma once

#include <array>
#include <cstdint>

#include "platform/frame_pacer.h"
#include "platform/pc/text_memory.h"
#include "platform/pc/vga_dac.h"
#include "platform/pc/vga_status.h"
#include "platform/window/console_font.h"

inline constexpr int kCellWidth = 9;  // 8 glyph columns and the ninth
inline constexpr int kCellHeight = kGlyphRows;
inline constexpr int kFrameWidth = kScreenColumns * kCellWidth;  // 720
inline constexpr int kFrameHeight = kScreenRows * kCellHeight;   // 400

// The VGA blinks the cursor every 8 frames (characters every 16: BlinkPhaseOn).
inline constexpr std::int64_t kCursorPhaseUs = 8 * kFramePeriodUs;

// A pixel as 00RRGGBBh.
using Pixel = std::uint32_t;
using VgaFrame = std::array<Pixel, kFrameWidth * kFrameHeight>;

inline constexpr Pixel PixelOf(Rgb8 rgb) {
  return static_cast<Pixel>(rgb.red) << 16 | static_cast<Pixel>(rgb.green) << 8 | rgb.blue;
}

// The screen state a frame is drawn from.
struct VgaScreen {
  const std::array<Cell, kScreenCells>& cells;
  const std::array<Rgb8, 16>& colours;  // what each attribute colour shows (the DAC, widened)
  bool blink_on;   // character blink phase: blinking cells show their glyph, else only background
  bool cursor_on;  // cursor blink phase
  int cursor_column;  // the BIOS cursor position, 0-based
  int cursor_row;
  std::uint8_t cursor_first_line;  // the BIOS cursor shape: scan lines, bit 5 of the first hides
  std::uint8_t cursor_last_line;
};

// Whether the ninth pixel column of a character repeats its eighth (the line-drawing range
// C0h..DFh, so that horizontal lines join) or shows the background.
inline constexpr bool NinthColumnRepeats(std::uint8_t code) {
  return code >= 0xC0 && code <= 0xDF;
}

// The cursor's blink phase at this time on the one clock.
inline constexpr bool CursorBlinkOn(std::int64_t now_us) {
  return now_us / kCursorPhaseUs % 2 == 0;
}

// The 16 attribute colours as the DAC shows them now.
std::array<Rgb8, 16> CurrentDacColours();

void RenderVgaFrame(const VgaScreen& screen, const ConsoleFont& font, VgaFrame& frame);

// The same for the text rows first_row..last_row alone (the cursor too, if it is in them); the
// rest of the frame is left as it was.
void RenderVgaRows(const VgaScreen& screen, const ConsoleFont& font, int first_row, int last_row,
                   VgaFrame& frame);

// Whether some pixel of a blinking cell differs between the two character blink phases.
bool HasBlinkingPixels(const VgaScreen& screen, const ConsoleFont& font);

// Whether the cursor is drawn at all (shown by its shape, on the screen): then it blinks.
bool CursorShows(const VgaScreen& screen);

// Where the frame goes in a window of this size, centred, the rest black. A VGA monitor showed
// the 720x400 picture at 4:3, so its pixels are taller than wide. Where 720x540 fits, the width
// is the largest whole multiple of 720 that fits with its 4:3 height: each pixel column is then
// equally wide and the cells stay even (the 400 lines cannot scale evenly to a 4:3 height in any
// case). In a smaller window, the largest 4:3 area that fits.
struct FrameRect {
  int x, y, width, height;
};
FrameRect FitFrameToWindow(int window_width, int window_height);

// Draws the frame's lines first_line..last_line, scaled to fit by nearest neighbour, into a
// window picture of 00RRGGBBh pixels (pitch in pixels, the picture as large as fit reaches).
// Each window pixel shows the frame pixel under its centre. Returns the window rows drawn, as
// first and last, or first > last when none.
struct RowSpan {
  int first, last;
};
RowSpan ScaleFrameLines(const VgaFrame& frame, const FrameRect& fit, int first_line, int last_line,
                        Pixel* window, int pitch);

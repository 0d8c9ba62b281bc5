// The VGA's picture of its text screen in mode 3, as a pure function: a text frame (the cells, the
// 16 attribute colours, the blink phases and the cursor) in; a 720x400 frame of pixels out. The
// window backend shows what this draws, and the tests check it pixel by pixel.
#pragma once

#include <array>
#include <cstdint>

#include "platform/frame_pacer.h"
#include "platform/pc/text_frame.h"
#include "platform/pc/text_memory.h"
#include "platform/pc/vga_dac.h"
#include "platform/pc/vga_status.h"
#include "platform/pc/video_bios.h"
#include "platform/window/console_font.h"

inline constexpr int kCellWidth = 9;  // 8 glyph columns and the ninth
inline constexpr int kCellHeight = kGlyphRows;
inline constexpr int kFrameWidth = kScreenColumns * kCellWidth;  // 720
inline constexpr int kFrameHeight = kScreenRows * kCellHeight;   // 400
static_assert(kCellHeight == kCharacterScanLines, "a glyph fills a mode 3 cell");

// The VGA blinks the cursor every 8 frames (characters every 16: BlinkPhaseOn).
inline constexpr std::int64_t kCursorPhaseUs = 8 * kFramePeriodUs;

// A pixel: its colour as PackedRgb gives it, 00RRGGBBh.
using Pixel = std::uint32_t;
using VgaFrame = std::array<Pixel, kFrameWidth * kFrameHeight>;

// Whether the ninth pixel column of a character repeats its eighth (the line-drawing range
// C0h..DFh, so that horizontal lines join) or shows the background.
inline constexpr bool NinthColumnRepeats(std::uint8_t code) {
  return code >= 0xC0 && code <= 0xDF;
}

// The cursor's blink phase at this time on the one clock.
inline constexpr bool CursorBlinkOn(std::int64_t now_us) {
  return now_us / kCursorPhaseUs % 2 == 0;
}

void RenderVgaFrame(const TextFrame& screen, const ConsoleFont& font, VgaFrame& frame);

// The same for the text rows first_row..last_row alone (the cursor too, if it is in them); the
// rest of the frame is left as it was.
void RenderVgaRows(const TextFrame& screen, const ConsoleFont& font, int first_row, int last_row,
                   VgaFrame& frame);

// Whether some pixel of a blinking cell differs between the two character blink phases.
bool HasBlinkingPixels(const TextFrame& screen, const ConsoleFont& font);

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

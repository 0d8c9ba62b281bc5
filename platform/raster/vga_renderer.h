// The VGA's picture of its text screen in mode 3, as a pure function: a text frame (the cells, the
// 16 attribute colours, the blink phases and the cursor) in; a 720x400 frame of pixels out. The
// window backend shows what this draws, and the tests check it pixel by pixel.
#pragma once

#include <array>
#include <cstdint>

#include "platform/host/frame_pacer.h"
#include "platform/pc/text_frame.h"
#include "platform/pc/text_memory.h"
#include "platform/pc/vga_dac.h"
#include "platform/pc/vga_status.h"
#include "platform/pc/video_bios.h"
#include "platform/raster/console_font.h"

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

// Where the frame goes in a window of this size: the largest 4:3 area it holds, centred, the rest
// black. A VGA monitor showed the 720x400 picture at 4:3, so its pixels are taller than wide.
struct FrameRect {
  int x, y, width, height;
};
FrameRect FitFrameToWindow(int window_width, int window_height);

// Draws the frame's lines first_line..last_line, scaled to fit, into a window picture of
// 00RRGGBBh pixels (pitch in pixels, the picture as large as fit reaches), and returns the window
// rows drawn, as first and last, or first > last when none.
//
// Each window pixel takes the frame pixels its own area covers, weighted by how much of it each
// covers: a frame pixel scaled by 2.4 fills two window pixels alone and shares a third with its
// neighbour, so only the pixels on the boundary between two frame pixels are blends and the rest
// stay sharp; made smaller, every frame pixel still gives some window pixel at least part of its
// colour, so no 1-pixel stroke is lost. An area whose width is a whole multiple of 720 (and so its
// height of 540) repeats each pixel column evenly, and its rows each show the frame line under
// their centre, unblended (540 rows are no whole multiple of 400 lines: some lines take one row
// more than others, and all stay crisp).
//
// The rows drawn are all those that take some pixel of these lines, blends with the lines beside
// them included. The weights for a size are worked out once and kept until a fit of another
// size comes.
struct RowSpan {
  int first, last;
};
RowSpan ScaleFrameLines(const VgaFrame& frame, const FrameRect& fit, int first_line, int last_line,
                        Pixel* window, int pitch);

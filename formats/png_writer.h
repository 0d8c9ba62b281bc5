// The picture as a PNG image, drawn exactly as the window draws the text screen (the same
// renderer, font and default colours), for pictures shown where no text mode is at hand.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "formats/picture.h"
#include "platform/raster/console_font.h"
#include "platform/raster/vga_renderer.h"

// The picture's rows 0..PictureHeight-1 (at least one row) drawn as the window draws a screen:
// 9 x 16 cells from font, the ninth column rule, the 16 colours of a PC after power-on, blinking
// cells in their "on" phase (glyph shown), no cursor. They come 25 text rows at a time, as
// screens of their own: take(frame, lines, context) gets the frame's first lines of each.
using PictureBandTaker = bool (*)(const VgaFrame& frame, int lines, void* context);
// False when take refused a band (the rest is not drawn).
bool DrawPictureBands(const PictureCells& cells, const ConsoleFont& font, PictureBandTaker take,
                      void* context);

// The 16 colours the pictures are drawn in.
std::array<Rgb8, 16> PowerOnColours();

// The largest --scale: a picture of 300 rows is then 5760 x 38400 pixels.
inline constexpr int kMostPngScale = 8;

// DrawPictureBands' picture, each side multiplied by scale (1..8), nearest neighbour.
// A PNG of 4-bit palette indices (the 16 colours) through libpng. False with error on a libpng
// failure or a scale out of range.
bool WritePngPicture(const PictureCells& cells, const ConsoleFont& font, int scale,
                     std::vector<std::uint8_t>& png, std::string& error);

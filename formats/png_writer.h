// The picture as a PNG image, drawn exactly as the window draws the text screen (the same
// renderer, font and default colours), for pictures shown where no text mode is at hand.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "formats/picture.h"
#include "platform/window/console_font.h"

// The largest --scale: a picture of 300 rows is then 5760 x 38400 pixels.
inline constexpr int kMostPngScale = 8;

// The picture's rows 0..PictureHeight-1 (at least one row) drawn as the window draws a screen:
// 9 x 16 cells from font, the ninth column rule, the default 16 colours, blinking cells in their
// "on" phase (glyph shown), no cursor; each side multiplied by scale (1..8), nearest neighbour.
// A PNG of 4-bit palette indices (the 16 colours) through libpng. False with error on a libpng
// failure or a scale out of range.
bool WritePngPicture(const PictureCells& cells, const ConsoleFont& font, int scale,
                     std::vector<std::uint8_t>& png, std::string& error);

// Whether the window shows the DAC's colours as they are: a display of fewer than 24 bits of
// colour a pixel (a 16-bit or 8-bit X screen) rounds them, and the program says so once at start
// rather than leave the user to wonder why the palette looks off.
#pragma once

#include <string>

// The line to show for a window surface of this pixel format (SDL's BitsPerPixel and
// BytesPerPixel; the bytes count only where the bits are not given), or "" when the colours are
// exact.
std::string ApproximateColoursNote(int bits_per_pixel, int bytes_per_pixel);

// PNG files decoded to 00RRGGBBh pixels, for the tests that compare pictures drawn here, or by
// another renderer, pixel for pixel. Any colour type and depth: palette, grey and alpha become RGB.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

struct PngImage {
  int width = 0, height = 0;
  std::vector<std::uint32_t> pixels;  // row by row, 00RRGGBBh
};

// The PNG in bytes, decoded through libpng: palettes expanded, grey widened to RGB, 16-bit samples
// cut to their high 8 bits, alpha dropped (not blended: the stored colour is kept), no gamma
// correction. On failure image is emptied and error says why.
bool DecodePngImage(std::span<const std::uint8_t> bytes, PngImage& image, std::string& error);

// The same, from a file; error also names a file that cannot be read.
bool ReadPngImage(const std::string& path, PngImage& image, std::string& error);

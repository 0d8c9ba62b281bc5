#include "platform/window/colour_depth.h"

std::string ApproximateColoursNote(int bits_per_pixel, int bytes_per_pixel) {
  const int bits = bits_per_pixel > 0 ? bits_per_pixel : bytes_per_pixel * 8;
  // 8 bits a channel hold every one of the DAC's 64 levels; nothing known, nothing said.
  if (bits <= 0 || bits >= 24) return "";
  return "this display has " + std::to_string(bits) + "-bit colour; the colours are approximate";
}

// How a text cell's attribute byte shows: the glyph's colour, the background's, the cursor's over
// it and the blink. The terminal's presenter, the rows it leaves on the main screen and the VGA
// renderer of the window and the page all take a cell's look from here, so no two displays can
// read an attribute differently.
#pragma once

#include <array>
#include <cstdint>

#include "platform/pc/vga_dac.h"

// One cell's look as attribute colours (indices into the 16 a frame shows).
struct CellLook {
  std::uint8_t foreground;  // the glyph's colour
  std::uint8_t background;  // the cell's colour behind the glyph
  std::uint8_t cursor;      // the cursor's scan lines over the cell
  bool blinks;              // the glyph shows in the blink's on phase only

  // Whether the glyph is drawn in this blink phase; when not, the cell is its background alone.
  constexpr bool GlyphShows(bool blink_on) const { return !blinks || blink_on; }
};

// The attribute as mode 3 shows it, with the attribute controller's blink enabled (as the BIOS
// leaves it): bits 0-3 the foreground, bits 4-6 the background, bit 7 blink. The cursor takes the
// foreground's colour.
constexpr CellLook LookOfAttribute(std::uint8_t attribute) {
  const auto foreground = static_cast<std::uint8_t>(attribute & 0x0F);
  return {foreground, static_cast<std::uint8_t>(attribute >> 4 & 0x07), foreground,
          (attribute & 0x80) != 0};
}

// Whether the blink can change what the cell shows in these colours: it blinks and its glyph's
// colour is not its background's. Whether the glyph has any ink is the display's to judge.
constexpr bool BlinkChangesColour(const CellLook& look, const std::array<Rgb8, 16>& colours) {
  return look.blinks && colours[look.foreground] != colours[look.background];
}

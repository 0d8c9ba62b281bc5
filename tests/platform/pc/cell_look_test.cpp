// A cell's look from its attribute: every attribute in both blink phases, the cursor's colour, and
// when the blink can change what a cell shows.
#include "platform/pc/cell_look.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>

namespace {

static_assert(LookOfAttribute(0x9E).GlyphShows(true) && !LookOfAttribute(0x9E).GlyphShows(false),
              "the look is known at compile time");

// The attribute byte as the VGA's attribute controller reads it in mode 3, bit by bit.
TEST(CellLook, EveryAttributeInBothBlinkPhases) {
  int hidden_in_off_phase = 0;
  for (int attribute = 0; attribute < 256; ++attribute) {
    const CellLook look = LookOfAttribute(static_cast<std::uint8_t>(attribute));
    const int intensity = attribute >> 3 & 1, red = attribute >> 2 & 1, green = attribute >> 1 & 1,
              blue = attribute & 1;
    const int background =
        (attribute >> 6 & 1) * 4 + (attribute >> 5 & 1) * 2 + (attribute >> 4 & 1);
    const bool blink_bit = attribute >= 0x80;
    EXPECT_EQ(look.foreground, intensity * 8 + red * 4 + green * 2 + blue) << attribute;
    EXPECT_EQ(look.background, background) << attribute;  // bit 7 never brightens it
    EXPECT_EQ(look.cursor, look.foreground) << attribute;
    EXPECT_EQ(look.blinks, blink_bit) << attribute;
    EXPECT_TRUE(look.GlyphShows(true)) << attribute;
    EXPECT_EQ(look.GlyphShows(false), !blink_bit) << attribute;
    if (!look.GlyphShows(false)) ++hidden_in_off_phase;
  }
  EXPECT_EQ(hidden_in_off_phase, 128);
}

// Colours unlike each other, and the same with each bright colour made its dark one (as a palette
// part-way through a fade, or a picture's own DAC, may show them).
std::array<Rgb8, 16> DistinctColours() {
  std::array<Rgb8, 16> colours{};
  for (int k = 0; k < 16; ++k)
    colours[k] = {static_cast<std::uint8_t>(k * 16), static_cast<std::uint8_t>(255 - k * 9), 40};
  return colours;
}

TEST(CellLook, TheBlinkChangesColourOnlyWhereTheGlyphsColourIsNotTheBackgrounds) {
  const std::array<Rgb8, 16> distinct = DistinctColours();
  std::array<Rgb8, 16> bright_as_dark = distinct;
  for (int k = 8; k < 16; ++k) bright_as_dark[k] = distinct[k - 8];
  std::array<Rgb8, 16> black{};
  for (int attribute = 0; attribute < 256; ++attribute) {
    const CellLook look = LookOfAttribute(static_cast<std::uint8_t>(attribute));
    const bool blink_bit = attribute >= 0x80;
    const int foreground = attribute & 0x0F, background = attribute >> 4 & 0x07;
    EXPECT_EQ(BlinkChangesColour(look, distinct), blink_bit && foreground != background)
        << attribute;
    EXPECT_EQ(BlinkChangesColour(look, bright_as_dark), blink_bit && foreground % 8 != background)
        << attribute;
    EXPECT_FALSE(BlinkChangesColour(look, black)) << attribute;
  }
}

}  // namespace

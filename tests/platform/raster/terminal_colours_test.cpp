// The terminal's colours: the VGA's 16 to the nearest of each depth's palette, and the rows that
// stay on the main screen, trimmed, in their colours or as plain text.
#include "platform/raster/terminal_colours.h"

#include <gtest/gtest.h>

#include <string>

#include "tests/support/palette_checks.h"
#include "tests/support/readable.h"
#include "tests/support/screen_emulator.h"

namespace {

TEST(TerminalColours, ColoursMapToTheNearestOfTheTerminalsPalette) {
  ResetDac();
  const std::array<Rgb8, 16> vga = CurrentAttributeColours();
  // The VGA's colour order is not the ANSI order: blue and red trade places.
  const std::uint32_t ansi_of_vga[16] = {0, 4, 2, 6, 1, 5, 3, 7, 8, 12, 10, 14, 9, 13, 11, 15};
  for (int k = 0; k < 16; ++k) {
    EXPECT_EQ(TerminalColour(vga[k], ColourDepth::k16), ansi_of_vga[k]) << k;
    EXPECT_EQ(TerminalColour(vga[k], ColourDepth::kTrueColour), kMode3Colours[k]) << k;
    EXPECT_LT(TerminalColour(vga[k], ColourDepth::k16, true), 8u)
        << "the Linux console has 8 backgrounds";
    const std::uint32_t index = TerminalColour(vga[k], ColourDepth::k256);
    EXPECT_GE(index, 16u) << "the first 16 follow the user's theme";
  }
  struct Case {
    Rgb8 rgb;
    std::uint32_t index;
  };
  const Case known[] = {{{0, 0, 0}, 16},     {{255, 255, 255}, 231}, {{170, 0, 0}, 124},
                        {{170, 85, 0}, 130}, {{170, 170, 170}, 248}, {{85, 85, 85}, 240},
                        {{0, 0, 170}, 19},   {{250, 100, 10}, 202}};
  for (const Case& c : known) {
    EXPECT_EQ(TerminalColour(c.rgb, ColourDepth::k256), c.index)
        << int(c.rgb.red) << "," << int(c.rgb.green);
  }
}

TEST(TerminalColours, TheMainScreenKeepsTheRowsDownToTheCursorTrimmedAndInTheirColours) {
  std::array<Cell, kScreenCells> cells{};
  cells.fill(MakeScreenCell(' ', 0x07));
  cells[0] = MakeScreenCell('H', 0x0E);
  cells[1] = MakeScreenCell('i', 0x0C);
  cells[80 + 10] = MakeScreenCell(' ', 0x10);  // a blank on blue still shows
  cells[2 * 80] = MakeScreenCell('X', 0x0F);   // below the cursor's row: not kept
  ResetDac();
  const TextFrame frame{cells, CurrentAttributeColours(), true, true, 0, 1, 13, 14};
  const TerminalColours terminal{ColourDepth::kTrueColour, true};
  const std::string text = MainScreenText(frame, 1, terminal);
  EXPECT_TRUE(text.ends_with("\x1b[0m\r\n")) << ReadableBytes(text);
  ScreenEmulator emulator(kScreenColumns, kScreenRows);
  emulator.Write(text);
  EXPECT_EQ(emulator.GlyphAt(0, 0), U'H');
  EXPECT_EQ(emulator.HeldCellAt(0, 0).fg, kMode3Colours[14]);
  EXPECT_EQ(emulator.HeldCellAt(1, 0).fg, kMode3Colours[12]);
  EXPECT_EQ(emulator.HeldCellAt(2, 0).bg, kHeldDefault) << "nothing after the last glyph";
  EXPECT_EQ(emulator.HeldCellAt(10, 1).bg, kMode3Colours[1]);
  EXPECT_EQ(emulator.HeldCellAt(11, 1).bg, kHeldDefault);
  EXPECT_EQ(emulator.GlyphAt(0, 2), U' ');
  EXPECT_EQ(emulator.CursorRow(), 2);
  EXPECT_EQ(emulator.CursorColumn(), 0);

  EXPECT_EQ(MainScreenText(frame, 1, terminal, MainScreenColours::kPlainText),
            "Hi\n" + std::string(11, ' ') + "\n")
      << "as plain text, the same glyphs and no escape";
}

}  // namespace

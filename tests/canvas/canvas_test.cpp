// The editor state after InitCanvas, the view, and the cursor highlight's 8-bit arithmetic.
#include "canvas/canvas.h"

#include "tests/support/headless_fixture.h"

namespace {

using CanvasTest = HeadlessTest;

TEST_F(CanvasTest, InitCanvasGivesTheStartValuesAndBlanksTheScreen) {
  Canvas[5][5] = 0x1234;
  Canvas[5][200] = 0x4321;
  InitCanvas();
  EXPECT_EQ(FirstColumn, 0);
  EXPECT_EQ(LastColumn, 79);
  EXPECT_EQ(FirstViewRow, 0);
  EXPECT_EQ(LastViewRow, 21);
  EXPECT_EQ(ViewTop, 0);
  EXPECT_EQ(CursorColumn, 2);
  EXPECT_EQ(CursorRow, 2);
  EXPECT_EQ(CurrentForeground, 12);
  EXPECT_EQ(CurrentBackground, 0);
  EXPECT_EQ(CharSetNumber, 6);
  EXPECT_EQ(InsertMode, 0);
  for (Cell cell : TextScreen) ASSERT_EQ(cell, 0x0100);
  EXPECT_EQ(Canvas[5][5], 0) << "rows of the view are cleared";
  EXPECT_EQ(Canvas[5][200], 0x4321) << "rows below the view are left as they are";
  EXPECT_EQ(LastViewTop(), 278);
}

TEST_F(CanvasTest, DrawViewShowsTheRowsFromViewTopAndNeverTheSpareRow) {
  InitCanvas();
  for (int r = 0; r < kCanvasRows; ++r) Canvas[7][r] = static_cast<Cell>(0x0700 | (r & 0xFF));
  ViewTop = 278;
  ScreenCell(8, 23) = 0xBEEF;
  DrawView();
  for (int v = 0; v < 22; ++v) EXPECT_EQ(ScreenCell(8, v + 1), Canvas[7][278 + v]) << v;
  EXPECT_EQ(ScreenCell(8, 22), Canvas[7][299]);
  EXPECT_EQ(ScreenCell(8, 23), 0xBEEF) << "line 23 is not part of the view";
}

TEST_F(CanvasTest, DrawViewStartsAtViewRowZeroAndKeepsToTheColumnLimits) {
  InitCanvas();
  for (int c = 0; c < kCanvasColumns; ++c) Canvas[c][0] = 0x0741;
  FirstViewRow = 3;
  FirstColumn = 10;
  LastColumn = 20;
  DrawView();
  EXPECT_EQ(TextScreen[10], 0x0741) << "view row 0 is drawn whatever FirstViewRow says";
  EXPECT_EQ(TextScreen[9], 0x0100);
  EXPECT_EQ(TextScreen[21], 0x0100);
}

TEST_F(CanvasTest, MakeCellCombinesTheCurrentColoursModulo256) {
  CurrentForeground = 4;
  CurrentBackground = 9;
  EXPECT_EQ(MakeCell(0x41), 0x9441) << "background 9 sets the blink bit";
  CurrentForeground = 15;
  CurrentBackground = 15;
  EXPECT_EQ(MakeCell(0xDB), 0xFFDB);
}

TEST_F(CanvasTest, PutCursorCellStoresAtTheCursorsCanvasRowAndShowsIt) {
  InitCanvas();
  ViewTop = 100;
  CursorColumn = 79;
  CursorRow = 21;
  PutCursorCell(0x1E41);
  EXPECT_EQ(Canvas[79][121], 0x1E41);
  EXPECT_EQ(ScreenCell(80, 22), 0x1E41);
}

// The highlight adds 16 * (background + 1) + foreground + 1 to the whole attribute byte; carries
// run from foreground to background to blink, and out of bit 7 they are dropped.
TEST_F(CanvasTest, HighlightIsOneEightBitAdditionForEveryAttributeAndColourPair) {
  InitCanvas();
  for (int fg = 0; fg < 16; ++fg) {
    for (int bg = 0; bg < 16; ++bg) {
      for (int a = 0; a < 256; ++a) {
        CurrentForeground = static_cast<std::uint8_t>(fg);
        CurrentBackground = static_cast<std::uint8_t>(bg);
        Canvas[2][2] = static_cast<Cell>(a << 8 | 0xB1);
        HighlightCursor();
        const int expected = (a + 16 * (bg + 1) + fg + 1) % 256;
        ASSERT_EQ(ScreenCell(3, 3), expected << 8 | 0xB1) << fg << " " << bg << " " << a;
      }
    }
  }
  EXPECT_EQ(Canvas[2][2], 0xFFB1) << "the canvas keeps its cell";
}

TEST_F(CanvasTest, HighlightExamples) {
  InitCanvas();
  struct Case {
    int fg, bg, attribute, shown;
  } cases[] = {{12, 0, 0x00, 0x1D}, {12, 0, 0x0F, 0x2C}, {12, 0, 0xF0, 0x0D}, {15, 14, 0x4E, 0x4E}};
  for (const Case& c : cases) {
    CurrentForeground = static_cast<std::uint8_t>(c.fg);
    CurrentBackground = static_cast<std::uint8_t>(c.bg);
    Canvas[2][2] = static_cast<Cell>(c.attribute << 8 | 'x');
    HighlightCursor();
    EXPECT_EQ(ScreenCell(3, 3), c.shown << 8 | 'x');
    ShowCell(2, 2);
    EXPECT_EQ(ScreenCell(3, 3), Canvas[2][2]) << "ShowCell undoes the highlight";
  }
}

TEST(CharacterSetsTable, SetSixHoldsTheBlocks) {
  const std::uint8_t expected[] = {0xB0, 0xB1, 0xB2, 0xDB, 0xDF, 0xDC, 0xDD, 0xDE, 0xFE, 0xFA};
  for (int k = 1; k <= 10; ++k) EXPECT_EQ(CharacterSets[6][k], expected[k - 1]);
  for (int k = 1; k <= 10; ++k) EXPECT_EQ(CharacterSets[3][k], 0xE0 + k - 1);
  EXPECT_EQ(CharacterSets[10][10], 0xA7);
}

}  // namespace

// The editor screen's fixed rows and the status line's layout and trailing spaces.
#include "canvas/editor_screen.h"

#include "platform/pc/console.h"
#include "tests/support/headless_fixture.h"

namespace {

using EditorScreenTest = HeadlessTest;

TEST_F(EditorScreenTest, FixedRowsHoldTheirTextsInTheirColours) {
  InitCanvas();
  DrawEditorScreen();
  std::string rule;
  for (int i = 0; i < 25; ++i) rule += "@@";
  EXPECT_EQ(ScreenText(1, 23, 51), rule + ".");
  EXPECT_EQ(ScreenText(53, 23, 17), " Tesserae by Quon");
  for (int c = 1; c <= 69; ++c) {
    if (c == 52) continue;
    EXPECT_EQ(ScreenAttr(c, 23), 0x0C) << c;
  }
  EXPECT_EQ(ScreenText(1, 24, 3), "6: ");
  EXPECT_EQ(ScreenAttr(1, 24), 0x0C);
  const std::uint8_t set6[] = {0xB0, 0xB1, 0xB2, 0xDB, 0xDF, 0xDC, 0xDD, 0xDE, 0xFE, 0xFA};
  for (int k = 1; k <= 10; ++k) {
    EXPECT_EQ(ScreenChar(5 * k - 1, 24), set6[k - 1]) << k;
    EXPECT_EQ(ScreenAttr(5 * k - 1, 24), 0x04) << k;
    EXPECT_EQ(ScreenText(5 * k, 24, 4), "    ");
  }
  EXPECT_EQ(ScreenText(54, 24, 22), "hit alt-h for help ...");
  EXPECT_EQ(ScreenAttr(54, 24), 0x04);
  // Column 53 is written again by the status line's colour sample.
  EXPECT_EQ(ScreenText(1, 25, 52), "   1    2    3    4    5    6    7    8    9    10  ");
  EXPECT_EQ(ScreenAttr(4, 25), 0x0C);
  EXPECT_EQ(TextAttribute, 0x0C);
}

TEST_F(EditorScreenTest, CellsNoStepCoversKeepWhatTheyShowed) {
  InitCanvas();
  const int untouched[][2] = {{52, 23}, {70, 23}, {80, 23}, {76, 24}, {80, 24}, {79, 25}, {80, 25}};
  for (const auto& p : untouched) ScreenCell(p[0], p[1]) = 0x5A5A;
  DrawEditorScreen();
  for (const auto& p : untouched) EXPECT_EQ(ScreenCell(p[0], p[1]), 0x5A5A) << p[0] << "," << p[1];
}

TEST_F(EditorScreenTest, SetTenShiftsItsCharactersOneColumnRight) {
  InitCanvas();
  CharSetNumber = 10;
  DrawEditorScreen();
  EXPECT_EQ(ScreenText(1, 24, 4), "10: ");
  for (int k = 1; k <= 10; ++k) EXPECT_EQ(ScreenChar(5 * k, 24), CharacterSets[10][k]) << k;
  EXPECT_EQ(ScreenText(54, 24, 22), "hit alt-h for help ...");
}

struct PositionCase {
  int column0, row0, view_top;
  const char* text;  // columns 71..78
};

void PrintTo(const PositionCase& c, std::ostream* out) {
  *out << "cursor at column " << c.column0 + 1 << ", view row " << c.row0 + 1 << ", view top "
       << c.view_top << ": \"" << c.text << "\"";
}

class StatusPositionTest : public HeadlessTest,
                           public ::testing::WithParamInterface<PositionCase> {};

TEST_P(StatusPositionTest, PositionAndTrailingSpaces) {
  const PositionCase& c = GetParam();
  InitCanvas();
  for (int col = 71; col <= 78; ++col) ScreenCell(col, 25) = 0x0758;  // 'X' leftovers
  CursorColumn = static_cast<std::uint8_t>(c.column0);
  CursorRow = static_cast<std::uint8_t>(c.row0);
  ViewTop = static_cast<std::uint16_t>(c.view_top);
  DrawStatusLine();
  EXPECT_EQ(ScreenText(71, 25, 8), c.text);
  EXPECT_EQ(ScreenAttr(71, 25), 0x0C);
  EXPECT_EQ(ScreenAttr(72, 25), 0x0F);
}

INSTANTIATE_TEST_SUITE_P(
    Positions, StatusPositionTest,
    ::testing::Values(PositionCase{0, 0, 0, "(1,1)   "}, PositionCase{9, 9, 0, "(10,10)X"},
                      PositionCase{79, 21, 278, "(80,300)"}, PositionCase{4, 8, 0, "(5,9)   "},
                      PositionCase{4, 21, 28, "(5,50) X"}, PositionCase{49, 8, 0, "(50,9)  "}),
    [](const ::testing::TestParamInfo<PositionCase>& case_info) {
      const PositionCase& c = case_info.param;
      return "Column" + std::to_string(c.column0 + 1) + "Row" +
             std::to_string(c.view_top + c.row0 + 1);
    });

TEST_F(EditorScreenTest, StatusLineColourSampleAndInsertWord) {
  InitCanvas();
  CurrentForeground = 14;
  CurrentBackground = 9;
  DrawStatusLine();
  EXPECT_EQ(ScreenText(53, 25, 4), "TEXT");
  EXPECT_EQ(ScreenAttr(53, 25), 0x1E) << "background 9 shows as 1, without blink";
  EXPECT_EQ(ScreenText(59, 25, 6), "Insert");
  EXPECT_EQ(ScreenAttr(59, 25), 0x00) << "written in black on black while insert mode is off";
  EXPECT_EQ(ScreenText(57, 25, 2), "  ");
  InsertMode = 1;
  DrawStatusLine();
  EXPECT_EQ(ScreenAttr(59, 25), 0x0F);
  EXPECT_EQ(TextAttribute, 0x0C);
  EXPECT_EQ(OutputRow(), 25);
}

TEST_F(EditorScreenTest, StatusBlankingUsesTheAttributeInForce) {
  InitCanvas();
  SetForeground(3);
  SetBackground(2);
  DrawStatusLine();
  EXPECT_EQ(ScreenAttr(65, 25), 0x23) << "the 19 spaces take the caller's attribute";
}

}  // namespace

// Typing: overwrite and insert with their cursor rules, F1..F10 through the character sets,
// Alt-F1..Alt-F10, the Insert key, and that typing shows only the cells it changes.
#include "commands/typing.h"

#include "canvas/canvas.h"
#include "editor/edit_loop.h"
#include "tests/support/headless_fixture.h"
#include "tests/support/readable.h"

namespace {

constexpr Cell kPoison = 0xBEEF;
constexpr KeyCode kKeyF4 = kKeyF1 + 3;
constexpr KeyCode kKeyF9 = kKeyF1 + 8;

class TypingTest : public HeadlessTest {
 protected:
  void SetUp() override {
    HeadlessTest::SetUp();
    InitCanvas();
  }
};

// A row full of distinct cells, character 0x30 + column in attribute 07h.
void FillRow(int row) {
  for (int c = 0; c < kCanvasColumns; ++c)
    Canvas[c][row] = MakeScreenCell(static_cast<std::uint8_t>(0x30 + c), 0x07);
}

TEST_F(TypingTest, OverwriteMovesTheCursorOnButStopsAtTheLastColumn) {
  CursorColumn = 78;
  HandleKey('a');
  EXPECT_EQ(Canvas[78][2], 0x0C61);
  EXPECT_EQ(ScreenCell(79, 3), 0x0C61) << "shown at once";
  EXPECT_EQ(CursorColumn, 79);
  HandleKey('b');
  EXPECT_EQ(Canvas[79][2], 0x0C62);
  EXPECT_EQ(CursorColumn, 79);
  HandleKey('c');
  EXPECT_EQ(Canvas[79][2], 0x0C63) << "at the last column the same cell is typed over";
  EXPECT_EQ(Canvas[78][2], 0x0C61);
  EXPECT_EQ(CursorColumn, 79);
}

TEST_F(TypingTest, SpaceTypesAColouredBlank) {
  CurrentBackground = 3;
  HandleKey(' ');
  EXPECT_EQ(Canvas[2][2], 0x3C20);
  EXPECT_EQ(CursorColumn, 3);
}

TEST_F(TypingTest, ControlCharactersTypeNothing) {
  Canvas[2][2] = 0x0741;
  for (KeyCode key = 0x01; key < 0x20; ++key) {
    if (key == kKeyBackspace || key == kKeyTab) continue;
    HandleKey(key);
    ASSERT_EQ(Canvas[2][2], 0x0741) << KeyCodeName(key);
    ASSERT_EQ(CursorColumn, 2) << KeyCodeName(key);
  }
}

TEST_F(TypingTest, InsertPutsEachCharacterInFrontOfThePreviousOne) {
  Canvas[10][2] = 'x' | 0x0700;
  Canvas[11][2] = 'y' | 0x0700;
  Canvas[12][2] = 'z' | 0x0700;
  InsertMode = 1;
  CursorColumn = 10;
  HandleKey('a');
  HandleKey('b');
  EXPECT_EQ(CursorColumn, 10);
  const Cell expected[] = {0x0C62, 0x0C61, 0x0778, 0x0779, 0x077A, 0};
  for (int i = 0; i < 6; ++i) {
    EXPECT_EQ(Canvas[10 + i][2], expected[i]) << i;
    EXPECT_EQ(ScreenCell(11 + i, 3), expected[i]) << i;
  }
}

TEST_F(TypingTest, InsertIntoAFullRowLosesTheLastCellAndShowsOnlyTheMovedCells) {
  FillRow(2);
  FillRow(3);
  DrawView();
  ScreenCell(5, 3) = kPoison;  // left of the cursor: nothing moves there
  TextScreen[0] = kPoison;     // another line: the view is not redrawn
  InsertMode = 1;
  CursorColumn = 5;
  HandleKey('Q');
  EXPECT_EQ(Canvas[5][2], 0x0C51);
  for (int c = 6; c < kCanvasColumns; ++c) {
    ASSERT_EQ(Canvas[c][2], MakeScreenCell(static_cast<std::uint8_t>(0x30 + c - 1), 0x07)) << c;
    ASSERT_EQ(ScreenCell(c + 1, 3), Canvas[c][2]) << c;
  }
  EXPECT_EQ(ScreenCell(5, 3), kPoison);
  EXPECT_EQ(TextScreen[0], kPoison);
  EXPECT_EQ(Canvas[79][3], MakeScreenCell(0x30 + 79, 0x07)) << "the next row keeps its cells";
}

TEST_F(TypingTest, InsertWhileScrolledShiftsTheCursorsOwnCanvasRow) {
  for (int r = 104; r <= 106; ++r) FillRow(r);
  ViewTop = 100;
  CursorRow = 5;
  CursorColumn = 0;
  InsertMode = 1;
  DrawView();
  HandleKey(kKeyF1);  // set 6: light shade
  EXPECT_EQ(Canvas[0][105], 0x0CB0);
  for (int c = 1; c < kCanvasColumns; ++c) {
    ASSERT_EQ(Canvas[c][105], MakeScreenCell(static_cast<std::uint8_t>(0x30 + c - 1), 0x07)) << c;
    ASSERT_EQ(ScreenCell(c + 1, 6), Canvas[c][105]) << c;
    ASSERT_EQ(Canvas[c][104], MakeScreenCell(static_cast<std::uint8_t>(0x30 + c), 0x07)) << c;
    ASSERT_EQ(Canvas[c][106], MakeScreenCell(static_cast<std::uint8_t>(0x30 + c), 0x07)) << c;
  }
  EXPECT_EQ(Canvas[0][5], 0) << "canvas row 5, the cursor's view row, is untouched";
}

TEST_F(TypingTest, InsertAtTheLastColumnOnlyReplacesThatCell) {
  FillRow(2);
  InsertMode = 1;
  CursorColumn = 79;
  HandleKey('!');
  EXPECT_EQ(Canvas[79][2], 0x0C21);
  EXPECT_EQ(Canvas[78][2], MakeScreenCell(0x30 + 78, 0x07));
  EXPECT_EQ(CursorColumn, 79);
}

TEST_F(TypingTest, FunctionKeysTypeFromTheSelectedSet) {
  CurrentForeground = 14;
  CurrentBackground = 1;
  HandleKey(kKeyF4);
  HandleKey(kKeyF9);
  EXPECT_EQ(Canvas[2][2], 0x1EDB) << "set 6, F4: full block";
  EXPECT_EQ(Canvas[3][2], 0x1EFE) << "set 6, F9: small square";
  HandleKey(kKeyAltF10);
  HandleKey(kKeyF1);
  HandleKey(kKeyF10);
  EXPECT_EQ(Canvas[4][2], 0x1E9E);
  EXPECT_EQ(Canvas[5][2], 0x1EA7);
}

TEST_F(TypingTest, AltFunctionKeysSelectTheSetAndRedrawTheEditorScreen) {
  CursorColumn = 7;
  CurrentForeground = 3;
  InsertMode = 1;
  struct Case {
    KeyCode key;
    int set;
  } cases[] = {{kKeyAltF1, 1}, {0x016C, 5}, {kKeyAltF10, 10}};
  for (const Case& c : cases) {
    ScreenCell(41, 11) = kPoison;
    HandleKey(c.key);
    EXPECT_EQ(CharSetNumber, c.set);
    EXPECT_EQ(ScreenCell(41, 11), 0) << "the view is redrawn";
    const int first_char_column = c.set == 10 ? 5 : 4;
    EXPECT_EQ(ScreenChar(first_char_column, 24), CharacterSets[c.set][1]);
  }
  EXPECT_EQ(ScreenText(1, 24, 4), "10: ");
  EXPECT_EQ(CursorColumn, 7);
  EXPECT_EQ(CurrentForeground, 3);
  EXPECT_EQ(InsertMode, 1);
}

TEST_F(TypingTest, InsertKeySwitchesTheModeAndTheStatusLineShowsIt) {
  headless::PushKeyCode(kKeyInsert);
  headless::PushCheck([] {
    EXPECT_EQ(InsertMode, 1);
    EXPECT_EQ(ScreenText(59, 25, 6), "Insert");
    EXPECT_EQ(ScreenAttr(59, 25), 0x0F);
  });
  headless::PushKeyCode(kKeyInsert);
  headless::PushKeyCode(kKeyAltX);
  EditLoop();
  EXPECT_EQ(InsertMode, 0);
  EXPECT_EQ(ScreenAttr(59, 25), 0x00) << "written black on black";
}

// A picture file may leave limits that the commands must survive without leaving the canvas.
TEST_F(TypingTest, OddLimitsKeepTypingOnTheCanvas) {
  static std::array<std::array<Cell, kCanvasRows>, kCanvasColumns> before;
  for (int r = 0; r < kCanvasRows; ++r) FillRow(r);

  LastColumn = 0;
  FirstColumn = 40;
  CursorColumn = 40;
  InsertMode = 1;
  HandleKey('a');
  EXPECT_EQ(Canvas[40][2], 0x0C61) << "no room to shift: only the cursor cell changes";
  EXPECT_EQ(Canvas[41][2], MakeScreenCell(0x30 + 41, 0x07));
  InsertMode = 0;
  HandleKey('b');
  EXPECT_EQ(CursorColumn, 0) << "overwrite stops at LastColumn";

  // A last column past the canvas: the row still ends at column 79.
  LastColumn = 300;
  FirstColumn = 0;
  CursorColumn = 0;
  InsertMode = 1;
  FillRow(2);
  HandleKey('e');
  EXPECT_EQ(Canvas[79][2], MakeScreenCell(0x30 + 78, 0x07));
  InsertMode = 0;
  CursorColumn = 79;
  HandleKey('f');
  EXPECT_EQ(CursorColumn, 79);

  // The cursor's canvas row below the picture: nothing may be stored.
  LastColumn = 79;
  LastViewRow = 5;
  ViewTop = LastViewTop();
  CursorRow = 21;
  CursorColumn = 0;
  before = Canvas;
  InsertMode = 1;
  HandleKey('c');
  InsertMode = 0;
  HandleKey('d');
  EXPECT_TRUE(Canvas == before);
}

}  // namespace

// Cell and line editing: Backspace, Delete, insert and delete line through the SpareRow, picking up
// a cell's colours, and the clear-canvas confirmation with each kind of answer.
#include "commands/cell_editing.h"

#include "canvas/canvas.h"
#include "editor/edit_loop.h"
#include "tests/support/headless_fixture.h"
#include "tests/support/readable.h"

namespace {

constexpr Cell kPoison = 0xBEEF;

using CanvasCopy = std::array<std::array<Cell, kCanvasRows>, kCanvasColumns>;

// A cell that tells its column and row apart from every other, never 0.
Cell Pattern(int c, int r) {
  return static_cast<Cell>(0x0100 + ((r * kCanvasColumns + c) * 7 % 0xFE00));
}

class CellEditingTest : public HeadlessTest {
 protected:
  void SetUp() override {
    HeadlessTest::SetUp();
    InitCanvas();
  }

  static void FillCanvas() {
    for (int c = 0; c < kCanvasColumns; ++c) {
      for (int r = 0; r < kCanvasRows; ++r) Canvas[c][r] = Pattern(c, r);
    }
  }

  static void PlaceCursor(int column, int view_top, int row) {
    CursorColumn = static_cast<std::uint8_t>(column);
    ViewTop = static_cast<std::uint16_t>(view_top);
    CursorRow = static_cast<std::uint8_t>(row);
  }

  // Rows [from, to] of the canvas equal rows [from + shift, to + shift] of the copy.
  static void ExpectRowsEqual(const CanvasCopy& copy, int from, int to, int shift) {
    for (int r = from; r <= to; ++r) {
      for (int c = 0; c < kCanvasColumns; ++c)
        ASSERT_EQ(Canvas[c][r], copy[c][r + shift]) << c << "," << r;
    }
  }
  static void ExpectRowEmpty(int r) {
    for (int c = 0; c < kCanvasColumns; ++c) ASSERT_EQ(Canvas[c][r], 0) << c << "," << r;
  }

  static inline CanvasCopy before;
};

TEST_F(CellEditingTest, BackspaceErasesLeftOfTheCursorAndDrawsNothing) {
  struct Case {
    int from, erased;
  } cases[] = {{0, 0}, {5, 4}, {79, 78}};
  for (const Case& k : cases) {
    FillCanvas();
    PlaceCursor(k.from, 30, 4);
    DrawView();
    HandleKey(kKeyBackspace);
    EXPECT_EQ(CursorColumn, k.erased);
    EXPECT_EQ(Canvas[k.erased][34], 0);
    EXPECT_EQ(ScreenCell(k.erased + 1, 5), Pattern(k.erased, 34))
        << "left for the highlight to show";
    for (int c = 0; c < kCanvasColumns; ++c) {
      if (c != k.erased) {
        ASSERT_EQ(Canvas[c][34], Pattern(c, 34)) << c;
      }
    }
  }
}

TEST_F(CellEditingTest, DeleteClosesTheGapOnTheCursorsRow) {
  FillCanvas();
  PlaceCursor(10, 100, 7);
  DrawView();
  TextScreen[0] = kPoison;
  HandleKey(kKeyDelete);
  EXPECT_EQ(CursorColumn, 10);
  for (int c = 0; c < kCanvasColumns; ++c) {
    const Cell expected = c < 10 ? Pattern(c, 107) : c < 79 ? Pattern(c + 1, 107) : 0;
    ASSERT_EQ(Canvas[c][107], expected) << c;
    ASSERT_EQ(ScreenCell(c + 1, 8), expected) << c;
    ASSERT_EQ(Canvas[c][106], Pattern(c, 106)) << c;
    ASSERT_EQ(Canvas[c][108], Pattern(c, 108)) << c;
  }
  EXPECT_EQ(TextScreen[0], kPoison) << "the view is not redrawn";
}

TEST_F(CellEditingTest, DeleteAtTheLastColumnErasesOnlyThatCell) {
  FillCanvas();
  PlaceCursor(79, 0, 2);
  DrawView();
  HandleKey(kKeyDelete);
  EXPECT_EQ(Canvas[79][2], 0);
  EXPECT_EQ(ScreenCell(80, 3), 0);
  EXPECT_EQ(Canvas[78][2], Pattern(78, 2));
  EXPECT_EQ(ScreenCell(79, 3), Pattern(78, 2));
  EXPECT_EQ(CursorColumn, 79);
}

TEST_F(CellEditingTest, InsertLineThenDeleteLineRestoresThePicture) {
  FillCanvas();
  before = Canvas;
  PlaceCursor(12, 40, 10);  // canvas row 50
  ScreenCell(6, 6) = kPoison;
  HandleKey(kKeyAltI);
  EXPECT_EQ(ScreenCell(6, 6), Canvas[5][45]) << "the editor screen is redrawn";
  ExpectRowsEqual(before, 0, 49, 0);
  ExpectRowEmpty(50);
  ExpectRowsEqual(before, 51, 300, -1);
  ExpectRowsEqual(before, 301, 301, 0);

  HandleKey(kKeyAltY);
  ExpectRowsEqual(before, 0, 299, 0);
  ExpectRowEmpty(kSpareRow);
  ExpectRowsEqual(before, 301, 301, 0);
  EXPECT_EQ(CursorColumn, 12);
  EXPECT_EQ(CursorRow, 10);
  EXPECT_EQ(ViewTop, 40);
}

TEST_F(CellEditingTest, TwoInsertedLinesPushTheLastRowOutForGood) {
  FillCanvas();
  before = Canvas;
  PlaceCursor(0, 40, 10);
  for (KeyCode key : {kKeyAltI, kKeyAltI, kKeyAltY, kKeyAltY}) HandleKey(key);
  ExpectRowsEqual(before, 0, 298, 0);
  ExpectRowEmpty(299);
  ExpectRowEmpty(kSpareRow);
}

TEST_F(CellEditingTest, LineCommandsAtRow299UseTheSpareRow) {
  FillCanvas();
  before = Canvas;
  PlaceCursor(0, 278, 21);
  HandleKey(kKeyAltI);
  ExpectRowsEqual(before, 0, 298, 0);
  ExpectRowEmpty(299);
  ExpectRowsEqual(before, kSpareRow, kSpareRow, -1);
  HandleKey(kKeyAltY);
  ExpectRowsEqual(before, 0, 299, 0);
  ExpectRowEmpty(kSpareRow);
}

TEST_F(CellEditingTest, LineCommandsMoveColumnsZeroToLastColumn) {
  FillCanvas();
  before = Canvas;
  FirstColumn = 10;
  LastColumn = 20;
  PlaceCursor(15, 0, 5);
  HandleKey(kKeyAltI);
  for (int c = 0; c < kCanvasColumns; ++c) {
    const Cell expected = c <= 20 ? 0 : before[c][5];
    ASSERT_EQ(Canvas[c][5], expected) << c;
    ASSERT_EQ(Canvas[c][6], c <= 20 ? before[c][5] : before[c][6]) << c;
  }
}

TEST_F(CellEditingTest, PickUpColourTakesForegroundAndBackgroundButNotBlink) {
  struct Case {
    std::uint8_t attribute;
    int foreground, background;
  } cases[] = {{0x9C, 12, 1}, {0x00, 0, 0}, {0xF9, 9, 7}, {0x7F, 15, 7}};
  for (const Case& k : cases) {
    Canvas[2][62] = MakeScreenCell('A', k.attribute);
    PlaceCursor(2, 60, 2);
    HandleKey(kKeyAltU);
    EXPECT_EQ(CurrentForeground, k.foreground) << int{k.attribute};
    EXPECT_EQ(CurrentBackground, k.background) << int{k.attribute};
  }
  HandleKey('x');
  EXPECT_EQ(Canvas[2][62], 0x7F78) << "new cells in the picked colours";
}

// Alt-C: the box and its texts while the answer is awaited, then the answer consumed.
struct Answer {
  KeyCode key;
};

void PrintTo(Answer answer, std::ostream* out) {
  *out << KeyCodeName(answer.key);
}

class ClearCanvasTest : public CellEditingTest, public ::testing::WithParamInterface<Answer> {};

TEST_P(ClearCanvasTest, AnswerDecidesAndTheEditorScreenComesBack) {
  const KeyCode answer = GetParam().key;
  const bool yes = answer == 'y' || answer == 'Y';
  FillCanvas();
  before = Canvas;
  PlaceCursor(33, 120, 9);
  CurrentForeground = 3;
  headless::PushKeyCode(kKeyAltC);
  headless::PushCheck([] {
    EXPECT_EQ(ScreenChar(29, 8), 0xDA);
    EXPECT_EQ(ScreenChar(51, 12), 0xD9);
    EXPECT_EQ(ScreenText(31, 9, 19), "   CLEAR SCREEN    ");
    EXPECT_EQ(ScreenText(31, 10, 19), "-------------------");
    EXPECT_EQ(ScreenText(31, 11, 19), "Are you Sure (Y/N)?");
    EXPECT_EQ(ScreenAttr(31, 11), 0x0F);
    for (int y = 9; y <= 11; ++y) {
      EXPECT_EQ(ScreenCell(30, y), Canvas[29][120 + y - 1]) << "the inside is not cleared";
      EXPECT_EQ(ScreenCell(50, y), Canvas[49][120 + y - 1]);
    }
  });
  headless::PushKeyCode(answer);
  headless::PushKeyCode(kKeyAltX);
  EditLoop();
  EXPECT_EQ(headless::ScriptLength(), 0);
  if (yes) {
    for (int r = 0; r <= kSpareRow; ++r) ExpectRowEmpty(r);
    ExpectRowsEqual(before, 301, 301, 0);
  } else {
    EXPECT_TRUE(Canvas == before);
  }
  // The answer is not carried out: the cursor, the view and the colours stay.
  EXPECT_EQ(CursorColumn, 33);
  EXPECT_EQ(CursorRow, 9);
  EXPECT_EQ(ViewTop, 120);
  EXPECT_EQ(CurrentForeground, 3);
  EXPECT_EQ(ScreenCell(29, 8), Canvas[28][127]) << "the box is gone";
  EXPECT_EQ(ScreenCell(40, 10), Canvas[39][129]);
  EXPECT_EQ(ScreenText(1, 23, 4), "@@@@");
}

INSTANTIATE_TEST_SUITE_P(Answers, ClearCanvasTest,
                         ::testing::Values(Answer{'y'}, Answer{'Y'}, Answer{'n'}, Answer{kKeyEsc},
                                           Answer{kKeyDown}, Answer{kKeyAltX}),
                         [](const ::testing::TestParamInfo<Answer>& answer_info) {
                           return KeyCodeTestName(answer_info.param.key);
                         });

// Narrowed or odd limits may leave the cursor below the picture or the columns crossed: every
// command keeps to the canvas, and none touches row 301.
TEST_F(CellEditingTest, OddLimitsKeepEveryCommandOnTheCanvas) {
  struct Setting {
    int first_column, last_column, last_view_row, view_top, cursor_row, cursor_column;
  } settings[] = {
      {0, 79, 5, 294, 21, 0},     // canvas row 315
      {0, 79, 0, 299, 2, 40},     // canvas row 301
      {0, 79, 0, 299, 1, 40},     // canvas row 300, the SpareRow
      {60, 20, 21, 0, 2, 60},     // FirstColumn past LastColumn
      {0, 300, 21, 278, 21, 79},  // LastColumn past the canvas
  };
  const KeyCode keys[] = {kKeyBackspace, kKeyDelete, kKeyAltI, kKeyAltY, kKeyAltU, 'a', kKeyF1};
  for (const Setting& s : settings) {
    for (KeyCode key : keys) {
      for (int insert = 0; insert <= 1; ++insert) {
        FillCanvas();
        before = Canvas;
        FirstColumn = static_cast<std::uint16_t>(s.first_column);
        LastColumn = static_cast<std::uint16_t>(s.last_column);
        LastViewRow = static_cast<std::uint16_t>(s.last_view_row);
        PlaceCursor(s.cursor_column, s.view_top, s.cursor_row);
        InsertMode = static_cast<std::uint8_t>(insert);
        HandleKey(key);
        ExpectRowsEqual(before, 301, 301, 0);
        ASSERT_LT(CursorColumn, kCanvasColumns);
        if (ViewTop + CursorRow >= kPictureRows) {
          ASSERT_TRUE(Canvas == before)
              << KeyCodeName(key) << " with the cursor at canvas row " << ViewTop + CursorRow;
        }
      }
    }
  }
}

}  // namespace

// Cursor movement and scrolling: the single steps at the edges, the two page keys' sequences over
// the whole picture, and which steps redraw the view.
#include "commands/cursor_movement.h"

#include <ostream>
#include <vector>

#include "canvas/canvas.h"
#include "editor/edit_loop.h"
#include "tests/support/headless_fixture.h"

namespace {

constexpr Cell kPoison = 0xBEEF;

// Every canvas row holds its own number in column 40, so a redrawn view shows which rows it holds.
class CursorMovementTest : public HeadlessTest {
 protected:
  void SetUp() override {
    HeadlessTest::SetUp();
    InitCanvas();
    for (int r = 0; r < kPictureRows; ++r) Canvas[40][r] = static_cast<Cell>(0x0700 + r);
  }

  // Presses the key with the view area poisoned and tells whether the view was redrawn; a redraw
  // must show the rows from ViewTop on.
  bool PressAndSeeWhetherDrawn(KeyCode key) {
    ScreenCell(41, 1) = kPoison;
    ScreenCell(41, 22) = kPoison;
    HandleKey(key);
    if (ScreenCell(41, 1) == kPoison && ScreenCell(41, 22) == kPoison) return false;
    EXPECT_EQ(ScreenCell(41, 1), Canvas[40][ViewTop]);
    EXPECT_EQ(ScreenCell(41, 22), Canvas[40][ViewTop + 21]);
    return true;
  }
};

struct State {
  int row, top;
  bool drawn;
};

void PrintTo(const State& s, std::ostream* os) {
  *os << "{" << s.row << "," << s.top << "," << s.drawn << "}";
}
bool operator==(const State& a, const State& b) {
  return a.row == b.row && a.top == b.top && a.drawn == b.drawn;
}

TEST_F(CursorMovementTest, SingleStepsAtTheEdgesOfTheViewAndThePicture) {
  struct Case {
    KeyCode key;
    int row, top;
    State after;
  } cases[] = {
      {kKeyUp, 0, 0, {0, 0, false}},  // canvas row 0: nothing happens
      {kKeyUp, 0, 5, {0, 4, true}},   // top line: the view scrolls
      {kKeyUp, 9, 5, {8, 5, false}},
      {kKeyDown, 21, 278, {21, 278, false}},  // canvas row 299: nothing happens
      {kKeyDown, 21, 100, {21, 101, true}},
      {kKeyDown, 9, 100, {10, 100, false}},
      {kKeyPgDn, 2, 277, {2, 278, true}},
      {kKeyPgDn, 3, 10, {8, 10, false}},  // 10 + 3 is at most 16
      {kKeyPgDn, 8, 10, {8, 15, true}},
      {kKeyPgUp, 4, 0, {0, 0, true}},  // redrawn although nothing moved
      {kKeyPgUp, 6, 0, {1, 0, false}},
      {kKeyPgUp, 5, 6, {5, 1, true}},
      {kKeyPgUp, 5, 5, {0, 0, true}},
  };
  for (const Case& c : cases) {
    CursorRow = static_cast<std::uint8_t>(c.row);
    ViewTop = static_cast<std::uint16_t>(c.top);
    CursorColumn = 33;
    const bool drawn = PressAndSeeWhetherDrawn(c.key);
    EXPECT_EQ((State{CursorRow, ViewTop, drawn}), c.after)
        << "key " << c.key << " from " << c.row << "," << c.top;
    EXPECT_EQ(CursorColumn, 33);
  }
}

TEST_F(CursorMovementTest, PgDnFromTheStartWalksDownThenScrollsToTheLastRow) {
  std::vector<State> expected = {{7, 0, false}, {12, 0, false}, {17, 0, false}};
  for (int top = 5; top <= 275; top += 5) expected.push_back({17, top, true});
  expected.push_back({17, 278, true});  // not 280
  expected.push_back({21, 278, true});  // canvas row 299
  expected.push_back({21, 278, true});  // from here on only the redraw
  for (std::size_t i = 0; i < expected.size(); ++i) {
    const bool drawn = PressAndSeeWhetherDrawn(kKeyPgDn);
    ASSERT_EQ((State{CursorRow, ViewTop, drawn}), expected[i]) << "press " << i + 1;
  }
}

TEST_F(CursorMovementTest, PgUpFromRow299WalksUpThenScrollsToTheTop) {
  ViewTop = 278;
  CursorRow = 21;
  std::vector<State> expected = {
      {16, 278, false}, {11, 278, false}, {6, 278, false}, {1, 278, false}};
  for (int top = 273; top >= 3; top -= 5) expected.push_back({1, top, true});
  expected.push_back({0, 0, true});
  expected.push_back({0, 0, true});
  for (std::size_t i = 0; i < expected.size(); ++i) {
    const bool drawn = PressAndSeeWhetherDrawn(kKeyPgUp);
    ASSERT_EQ((State{CursorRow, ViewTop, drawn}), expected[i]) << "press " << i + 1;
  }
}

TEST_F(CursorMovementTest, ColumnKeysKeepToTheLimitsAndDrawNothing) {
  struct Case {
    KeyCode key;
    int from, to;
  } cases[] = {
      {kKeyLeft, 0, 0},  {kKeyLeft, 5, 4},  {kKeyRight, 79, 79}, {kKeyRight, 5, 6},
      {kKeyHome, 40, 0}, {kKeyEnd, 40, 79}, {kKeyTab, 73, 78},   {kKeyTab, 74, 79},
      {kKeyTab, 79, 79}, {kKeyTab, 0, 5},
  };
  ViewTop = 50;
  CursorRow = 10;
  for (const Case& c : cases) {
    CursorColumn = static_cast<std::uint8_t>(c.from);
    EXPECT_FALSE(PressAndSeeWhetherDrawn(c.key)) << c.key;
    EXPECT_EQ(CursorColumn, c.to) << "key " << c.key << " from " << c.from;
    EXPECT_EQ(CursorRow, 10);
    EXPECT_EQ(ViewTop, 50);
  }
}

// Limits set by a picture file: every step uses them, including LastViewTop from LastViewRow.
TEST_F(CursorMovementTest, NarrowedLimitsMoveTheCursorWithinThem) {
  FirstColumn = 10;
  LastColumn = 20;
  FirstViewRow = 3;
  LastViewRow = 10;
  struct Case {
    KeyCode key;
    int column, row, top;
    int to_column, to_row, to_top;
  } cases[] = {
      {kKeyHome, 15, 5, 0, 10, 5, 0},       {kKeyEnd, 15, 5, 0, 20, 5, 0},
      {kKeyLeft, 10, 5, 0, 10, 5, 0},       {kKeyRight, 20, 5, 0, 20, 5, 0},
      {kKeyTab, 14, 5, 0, 19, 5, 0},        {kKeyTab, 15, 5, 0, 20, 5, 0},
      {kKeyUp, 15, 0, 0, 15, 3, 0},  // the test is against 0, the landing row FirstViewRow
      {kKeyDown, 15, 10, 288, 15, 10, 289}, {kKeyDown, 15, 10, 289, 15, 10, 289},  // 300 - 10 - 1
      {kKeyPgDn, 15, 5, 0, 15, 10, 0},  // 5 is at most 10 - 5
      {kKeyPgDn, 15, 6, 0, 15, 6, 5},       {kKeyPgDn, 15, 5, 289, 15, 10, 289},
      {kKeyPgUp, 15, 9, 0, 15, 4, 0},  // 9 is above 3 + 5
      {kKeyPgUp, 15, 8, 0, 15, 3, 0},       {kKeyPgUp, 15, 8, 50, 15, 8, 45},
  };
  for (const Case& c : cases) {
    CursorColumn = static_cast<std::uint8_t>(c.column);
    CursorRow = static_cast<std::uint8_t>(c.row);
    ViewTop = static_cast<std::uint16_t>(c.top);
    HandleKey(c.key);
    EXPECT_EQ(CursorColumn, c.to_column) << c.key;
    EXPECT_EQ(CursorRow, c.to_row) << c.key;
    EXPECT_EQ(ViewTop, c.to_top) << c.key;
  }
}

// Whatever the limits hold, the cursor stays on the canvas's columns and the view's 22 rows, and
// the view never scrolls past the last picture row.
TEST_F(CursorMovementTest, AnyLimitsKeepTheCursorOnTheCanvas) {
  struct Limits {
    int first_column, last_column, first_row, last_row;
  } limits[] = {{79, 0, 21, 0}, {0, 0, 0, 0}, {0, 500, 0, 300}, {300, 400, 40, 60}, {3, 2, 0, 4}};
  const KeyCode keys[] = {kKeyUp,  kKeyDown, kKeyLeft, kKeyRight, kKeyHome,
                          kKeyEnd, kKeyTab,  kKeyPgUp, kKeyPgDn};
  for (const Limits& l : limits) {
    FirstColumn = static_cast<std::uint16_t>(l.first_column);
    LastColumn = static_cast<std::uint16_t>(l.last_column);
    FirstViewRow = static_cast<std::uint16_t>(l.first_row);
    LastViewRow = static_cast<std::uint16_t>(l.last_row);
    CursorColumn = 2;
    CursorRow = 2;
    ViewTop = 0;
    // Every pair of keys, each pressed a few times, from wherever the last left the cursor.
    for (KeyCode a : keys) {
      for (KeyCode b : keys) {
        for (int i = 0; i < 70; ++i) HandleKey(i % 2 ? a : b);
        ASSERT_LT(CursorColumn, kCanvasColumns) << l.first_column << " " << l.last_column;
        ASSERT_LT(CursorRow, 22) << l.first_row << " " << l.last_row;
        ASSERT_LE(ViewTop, 299) << l.first_row << " " << l.last_row;
      }
    }
  }
}

TEST_F(CursorMovementTest, TheLoopShowsTheCursorAtItsNewPlace) {
  headless::PushKeyCodes({kKeyDown, kKeyRight, kKeyTab});
  headless::PushCheck([] {
    EXPECT_EQ(ScreenCell(9, 4), 0x1D00) << "highlight at column 8, view row 3";
    EXPECT_EQ(ScreenCell(3, 3), 0x0000) << "the old place shows its cell again";
    EXPECT_EQ(ScreenText(71, 25, 5), "(9,4)");
  });
  headless::PushKeyCode(kKeyAltX);
  EditLoop();
}

}  // namespace

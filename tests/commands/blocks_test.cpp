// Blocks through the key table: copy, cut, erase and fill on rectangles at every edge of the
// picture with their corners given either way round, paste clipped at the picture's end, a block
// stretched through a scroll, the marking on the screen, the keys a marked block ignores, and the
// text the clipboard gets.
#include "commands/blocks.h"

#include <algorithm>
#include <ostream>
#include <string>
#include <vector>

#include "canvas/block_mark.h"
#include "canvas/canvas.h"
#include "editor/edit_loop.h"
#include "tests/support/headless_fixture.h"

namespace {

// A different cell everywhere, the blink bit set in some and none empty, so that any cell moved,
// lost or wrongly cleared shows.
Cell PatternCell(int column, int row) {
  return static_cast<Cell>(((column * 7 + row * 13) % 255 + 1) | ((column + row * 3) % 256) << 8);
}

class BlocksTest : public HeadlessTest {
 protected:
  void SetUp() override {
    HeadlessTest::SetUp();
    ResetBlocks();
    InitCanvas();
    for (int c = 0; c < kCanvasColumns; ++c) {
      for (int r = 0; r < kCanvasRows; ++r) Canvas[c][r] = PatternCell(c, r);
    }
    DrawView();
  }

  // The cursor to a canvas cell as if it had been walked there: the view scrolled only as far as
  // needed to show the row.
  static void PlaceCursor(int column, int row) {
    ViewTop = static_cast<std::uint16_t>(std::clamp(row - 10, 0, 278));
    CursorRow = static_cast<std::uint8_t>(row - ViewTop);
    CursorColumn = static_cast<std::uint8_t>(column);
    DrawView();
  }

  // Walks the cursor to a canvas cell with the arrow keys.
  static void WalkTo(int column, int row) {
    while (CursorCanvasRow() < row) HandleKey(kKeyDown);
    while (CursorCanvasRow() > row) HandleKey(kKeyUp);
    while (CursorColumn < column) HandleKey(kKeyRight);
    while (CursorColumn > column) HandleKey(kKeyLeft);
  }

  // Marks the block from one corner to the other with Alt-B and the arrows.
  static void MarkBlock(int from_column, int from_row, int to_column, int to_row) {
    PlaceCursor(from_column, from_row);
    HandleKey(kKeyAltB);
    WalkTo(to_column, to_row);
    ASSERT_EQ(BlockMarked, 1);
  }
};

struct Rectangle {
  int from_column, from_row, to_column, to_row;
  bool Holds(int column, int row) const {
    return column >= std::min(from_column, to_column) &&
           column <= std::max(from_column, to_column) && row >= std::min(from_row, to_row) &&
           row <= std::max(from_row, to_row);
  }
  int Left() const { return std::min(from_column, to_column); }
  int Top() const { return std::min(from_row, to_row); }
  int Width() const { return std::abs(to_column - from_column) + 1; }
  int Height() const { return std::abs(to_row - from_row) + 1; }
};

void PrintTo(const Rectangle& r, std::ostream* os) {
  *os << "(" << r.from_column << "," << r.from_row << ")->(" << r.to_column << "," << r.to_row
      << ")";
}

// Each touches one or more edges of the picture (columns 0 and 79, rows 0 and 299), the corners
// given in either order.
const std::vector<Rectangle> kEdgeRectangles = {
    {5, 3, 0, 0},        // top-left corner, from its bottom-right
    {75, 0, 79, 4},      // top-right corner
    {0, 299, 3, 296},    // bottom-left corner, from its top-left
    {79, 299, 70, 290},  // bottom-right corner, backwards
    {0, 150, 79, 152},   // the whole width
    {40, 299, 40, 0},    // the whole height, one column
    {79, 299, 79, 299},  // the last cell alone
    {0, 0, 79, 299},     // the whole picture
};

enum class Operation { kCopy, kCut, kErase, kFill };

TEST_F(BlocksTest, EachOperationOnRectanglesAtTheEdgesOfThePicture) {
  const struct {
    Operation operation;
    KeyCode key;
  } operations[] = {{Operation::kCopy, 'c'},
                    {Operation::kCut, 'X'},
                    {Operation::kErase, kKeyDelete},
                    {Operation::kFill, 'f'}};
  for (const Rectangle& rect : kEdgeRectangles) {
    for (const auto& [operation, key] : operations) {
      SetUp();
      CharSetNumber = 2;  // fills with C9h
      CurrentForeground = 14;
      CurrentBackground = 9;  // a blinking fill: attribute 9Eh
      MarkBlock(rect.from_column, rect.from_row, rect.to_column, rect.to_row);
      HandleKey(key);
      SCOPED_TRACE(testing::PrintToString(rect) + " key " + std::to_string(key));
      EXPECT_EQ(BlockMarked, 0) << "the operation leaves block mode";

      int wrong = 0;
      for (int c = 0; c < kCanvasColumns; ++c) {
        for (int r = 0; r < kCanvasRows; ++r) {
          Cell expected = PatternCell(c, r);
          if (rect.Holds(c, r) && operation != Operation::kCopy) {
            expected = operation == Operation::kFill ? Cell{0x9EC9} : Cell{0};
          }
          if (Canvas[c][r] != expected && wrong++ < 3) {
            ADD_FAILURE() << "canvas (" << c << "," << r << ") holds " << Canvas[c][r] << ", not "
                          << expected;
          }
        }
      }
      EXPECT_EQ(wrong, 0);

      const bool copies = operation == Operation::kCopy || operation == Operation::kCut;
      EXPECT_EQ(headless::CopyCount(), copies ? 1 : 0);
      if (!copies) {
        EXPECT_EQ(CopiedColumns, 0) << "erase and fill copy nothing";
        continue;
      }
      ASSERT_EQ(CopiedColumns, rect.Width());
      ASSERT_EQ(CopiedRows, rect.Height());
      for (int c = 0; c < rect.Width(); ++c) {
        for (int r = 0; r < rect.Height(); ++r) {
          ASSERT_EQ(CopiedBlock[c][r], PatternCell(rect.Left() + c, rect.Top() + r))
              << "copied cell " << c << "," << r;
        }
      }
    }
  }
}

TEST_F(BlocksTest, PasteWritesTheBlockAtTheCursorCellForCell) {
  // Copied from the top-left corner: an empty cell and a blinking one among them.
  Canvas[1][1] = 0;
  Canvas[2][0] = 0x8F41;
  MarkBlock(3, 2, 0, 0);
  HandleKey('C');
  PlaceCursor(30, 200);
  HandleKey(kKeyAltV);
  for (int c = 0; c < kCanvasColumns; ++c) {
    for (int r = 0; r < kCanvasRows; ++r) {
      const bool pasted = c >= 30 && c <= 33 && r >= 200 && r <= 202;
      const Cell expected = pasted               ? (c == 31 && r == 201   ? Cell{0}
                                                    : c == 32 && r == 200 ? Cell{0x8F41}
                                                                          : PatternCell(c - 30, r - 200))
                            : (c == 1 && r == 1) ? Cell{0}
                            : (c == 2 && r == 0) ? Cell{0x8F41}
                                                 : PatternCell(c, r);
      ASSERT_EQ(Canvas[c][r], expected) << "canvas " << c << "," << r;
    }
  }
  // The view shows the pasted rows at once: the cursor's row is on screen row CursorRow + 1.
  EXPECT_EQ(ScreenCell(33, CursorRow + 1), Canvas[32][200]);
  EXPECT_EQ(ScreenCell(32, CursorRow + 2), 0);
}

TEST_F(BlocksTest, PasteAtTheBottomRightCornerDropsWhatFallsOffThePicture) {
  MarkBlock(10, 10, 13, 12);  // 4 x 3
  HandleKey('c');
  PlaceCursor(78, 298);
  HandleKey(kKeyAltV);
  for (int c = 0; c < kCanvasColumns; ++c) {
    for (int r = 0; r < kCanvasRows; ++r) {
      const bool pasted = c >= 78 && r >= 298 && r < kPictureRows;
      const Cell expected = pasted ? PatternCell(c - 78 + 10, r - 298 + 10) : PatternCell(c, r);
      ASSERT_EQ(Canvas[c][r], expected)
          << "canvas " << c << "," << r << " (the spare row and row 301 are not picture)";
    }
  }
}

TEST_F(BlocksTest, PasteBeforeAnyCopyChangesNothing) {
  PlaceCursor(5, 5);
  HandleKey(kKeyAltV);
  for (int c = 0; c < kCanvasColumns; ++c) {
    for (int r = 0; r < kCanvasRows; ++r) ASSERT_EQ(Canvas[c][r], PatternCell(c, r));
  }
}

TEST_F(BlocksTest, ABlockStretchesThroughAScrollAndShowsWhereItIsInView) {
  PlaceCursor(4, 5);
  ASSERT_EQ(ViewTop, 0);
  HandleKey(kKeyAltB);
  // PgDn from row 5: view row 10, 15, 20, then the view scrolls: ViewTop 5, 10.
  for (int i = 0; i < 5; ++i) HandleKey(kKeyPgDn);
  HandleKey(kKeyTab);
  ASSERT_EQ(ViewTop, 10);
  ASSERT_EQ(CursorCanvasRow(), 30);
  ASSERT_EQ(CursorColumn, 9);
  // The anchor row 5 is above the view now; the view's rows 10..30 show marked.
  for (int v = 0; v <= 21; ++v) {
    const int row = ViewTop + v;
    const Cell inside = ScreenCell(5 + 1, v + 1);  // column 5 is inside
    const Cell outside = ScreenCell(10 + 1, v + 1);
    EXPECT_EQ(inside, row <= 30 ? MarkedLook(Canvas[5][row]) : Canvas[5][row]) << "row " << row;
    EXPECT_EQ(outside, Canvas[10][row]) << "row " << row;
  }
  HandleKey('c');
  EXPECT_EQ(CopiedColumns, 6);
  EXPECT_EQ(CopiedRows, 26);
  EXPECT_EQ(CopiedBlock[0][0], PatternCell(4, 5));
  EXPECT_EQ(CopiedBlock[5][25], PatternCell(9, 30));
  EXPECT_EQ(ScreenCell(6, 1), Canvas[5][10]) << "the marking goes with block mode";
}

TEST_F(BlocksTest, MarkedCellsShowInverseAndTheCursorCellKeepsItsHighlight) {
  InitCanvas();           // empty canvas, start colours (highlight increment 1Dh)
  Canvas[2][2] = 0x9E41;  // blinking yellow on blue 'A': inverse is blue on brown, no blink
  Canvas[4][3] = 0x0F42;  // white on black: black on light grey
  Canvas[5][3] = 0x7043;  // outside the block, right of it
  Canvas[1][2] = 0x1744;  // outside, left of it
  headless::PushKeyCodes({kKeyAltB, kKeyRight, kKeyRight, kKeyDown});
  headless::PushCheck([] {
    EXPECT_EQ(ScreenCell(3, 3), 0x6141);
    EXPECT_EQ(ScreenCell(4, 3), 0x0000) << "an empty cell's inverse is black on black";
    EXPECT_EQ(ScreenCell(5, 4), static_cast<Cell>(0x0F42 + 0x1D00))
        << "the cursor cell shows its highlight, not the marking";
    EXPECT_EQ(ScreenCell(5, 3), 0);
    EXPECT_EQ(ScreenCell(6, 4), 0x7043);
    EXPECT_EQ(ScreenCell(2, 3), 0x1744);
    ScreenCell(3, 3) = 0xBEEF;  // the marking's end must draw the cell again
  });
  headless::PushKeyCodes({kKeyEsc});
  headless::PushCheck([] {
    EXPECT_EQ(BlockMarked, 0);
    EXPECT_EQ(ScreenCell(3, 3), 0x9E41);
    EXPECT_EQ(ScreenCell(4, 3), 0x0000);
    EXPECT_EQ(ScreenCell(5, 4), static_cast<Cell>(0x0F42 + 0x1D00));
  });
  headless::PushKeyCodes({kKeyAltX});
  EditLoop();
  EXPECT_EQ(Canvas[2][2], 0x9E41) << "Esc leaves the canvas as it was";
  EXPECT_EQ(Canvas[4][3], 0x0F42);
  EXPECT_EQ(headless::CopyCount(), 0);
}

TEST_F(BlocksTest, AMarkedBlockIgnoresEveryOtherKeyAndAltBLeavesIt) {
  MarkBlock(10, 10, 12, 11);
  const auto screen = TextScreen;
  const KeyCode ignored[] = {'a',        ' ',
                             0x00FF,     kKeyF1,
                             kKeyF10,    kKeyBackspace,
                             kKeyEnter,  kKeyAltY,
                             kKeyAltI,   kKeyAltU,
                             kKeyAltC,   kKeyAltV,
                             kKeyInsert, ExtendedKey(scan::kAltF1 + 1),
                             kKeyAltA,   kKeyShiftF1,
                             0x0001};
  for (KeyCode key : ignored) {
    HandleKey(key);
    SCOPED_TRACE(key);
    ASSERT_EQ(BlockMarked, 1);
    ASSERT_EQ(CursorColumn, 12);
    ASSERT_EQ(CursorCanvasRow(), 11);
  }
  EXPECT_EQ(TextScreen, screen) << "no dialog, no character set shown, no cell changed";
  EXPECT_EQ(InsertMode, 0);
  EXPECT_EQ(CharSetNumber, 6);
  EXPECT_EQ(CurrentForeground, 12);
  HandleKey(kKeyAltB);
  EXPECT_EQ(BlockMarked, 0);
  for (int c = 0; c < kCanvasColumns; ++c) {
    for (int r = 0; r < kCanvasRows; ++r) ASSERT_EQ(Canvas[c][r], PatternCell(c, r));
  }
  EXPECT_EQ(ScreenCell(12, 11), Canvas[11][10]) << "unmarked again";
  EXPECT_EQ(headless::CopyCount(), 0);
}

TEST_F(BlocksTest, TheClipboardGetsTheBlockAsUtf8Lines) {
  const struct {
    std::vector<std::vector<Cell>> rows;  // the block, row by row
    std::string text;
  } cases[] = {
      // Glyphs of the PC (01h a face, DBh a full block, B0h a shade) in their colours; an empty
      // cell is a space, trailing spaces and empty cells go.
      {{{0x0701, 0x1FDB, 0x0000, 0x0041}, {0x00B0, 0x0720, 0x0000, 0x0000}},
       "\u263A\u2588 A\n\u2591"},
      {{{0x0000, 0x0000}, {0x0000, 0x0000}}, "\n"},  // empty rows stay lines
      {{{0x07FF, 0x07E1}}, "\u00A0\u00DF"},          // a no-break space is no space
  };
  for (const auto& test : cases) {
    SetUp();
    const int height = static_cast<int>(test.rows.size());
    const int width = static_cast<int>(test.rows[0].size());
    for (int r = 0; r < height; ++r) {
      for (int c = 0; c < width; ++c) Canvas[20 + c][40 + r] = test.rows[r][c];
    }
    MarkBlock(20 + width - 1, 40, 20, 40 + height - 1);
    HandleKey('x');
    EXPECT_EQ(headless::CopiedText(), test.text);
    EXPECT_EQ(CopiedBlockText(), test.text);
  }
}

TEST_F(BlocksTest, TheWholePictureFitsTheClipboardText) {
  for (auto& column : Canvas) column.fill(0x07C5);  // three bytes in UTF-8 each
  MarkBlock(0, 0, 79, 299);
  HandleKey('c');
  const std::string& text = headless::CopiedText();
  ASSERT_EQ(text.size(), 300u * 80u * 3u + 299u);
  EXPECT_EQ(text.substr(0, 3), "\u253C");
  EXPECT_EQ(text.substr(text.size() - 3), "\u253C");
}

}  // namespace

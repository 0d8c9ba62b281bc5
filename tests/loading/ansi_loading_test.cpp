// An .ANS or .ASC picture read onto the canvas as Alt-L reads a file and as the program reads a
// named picture's bytes: the cells over what the canvas holds, the progress line as the last
// carriage return left it, the editor's own state untouched, and names that cannot be opened.
#include <string>
#include <vector>

#include "loading/picture_loading.h"
#include "platform/pc/console.h"
#include "tests/loading/loading_fixture.h"

namespace {

#define ESC "\x1B"

using AnsiLoadingTest = LoadingTest;

void LoadPicture(const std::string& bytes) {
  WriteFile("PIC.ANS", bytes);
  LoadAnsiFile(MakeShortString("PIC.ANS"));
}

TEST_F(AnsiLoadingTest, CellsGoOverTheCanvasAndTheEditorsCursorColoursAndScrollStay) {
  CurrentForeground = 12;
  CurrentBackground = 3;
  CursorColumn = 9;
  CursorRow = 4;
  ViewTop = 17;
  LoadPicture(ESC "[1;31mA" ESC "[2;3HB");
  EXPECT_EQ(ChangedCells(),
            (std::map<std::pair<int, int>, Cell>{{{0, 0}, MakeScreenCell('A', 0x0C)},
                                                 {{3, 2}, MakeScreenCell('B', 0x0C)}}));
  EXPECT_EQ(CurrentForeground, 12);
  EXPECT_EQ(CurrentBackground, 3);
  EXPECT_EQ(CursorColumn, 9);
  EXPECT_EQ(CursorRow, 4);
  EXPECT_EQ(ViewTop, 17);
}

TEST_F(AnsiLoadingTest, AFileStopsAtRow199AndBytesGoOnThroughAll300Rows) {
  std::string bytes;
  for (int i = 0; i < 320; ++i) bytes += "L" + std::to_string(i) + "\r\n";
  SetForeground(4);
  LoadPicture(bytes);
  EXPECT_EQ(Canvas[1][198], MakeScreenCell('1', 7));  // "L198"
  EXPECT_EQ(Canvas[0][199], kMarker);
  EXPECT_EQ(ScreenText(1, 25, 73), "Processing Line: 199" + std::string(53, ' '));
  EXPECT_EQ(ScreenAttr(1, 25), 0x04) << "in the console's current colours";
  EXPECT_EQ(ScreenAttr(73, 25), 0x04);

  FillCanvas(kMarker);
  LoadAnsiBytes(std::vector<std::uint8_t>(bytes.begin(), bytes.end()));
  EXPECT_EQ(Canvas[3][299], MakeScreenCell('9', 7));  // "L299"
  for (int column = 0; column < kCanvasColumns; ++column) {
    EXPECT_EQ(Canvas[column][300], kMarker) << "the spare row";
    EXPECT_EQ(Canvas[column][301], kMarker);
  }
  EXPECT_EQ(ScreenText(1, 25, 73), "Processing Line: 300" + std::string(53, ' '));
}

TEST_F(AnsiLoadingTest, ProgressLineIsWrittenOnCarriageReturnsOnly) {
  LoadPicture("ABC");
  EXPECT_NE(ScreenText(1, 25, 10), "Processing");
  LoadPicture("A\r\rB");
  EXPECT_EQ(ScreenText(1, 25, 19), "Processing Line: 2 ");
  EXPECT_EQ(OutputRow(), 25);
  EXPECT_EQ(OutputColumn(), 72) << "after 17 + 1 + 53 characters, no wrap";
}

// Each carriage return wrote its line over the last: a shorter number after a longer one leaves
// the longer line's last spaces, and the output position after the shorter line.
TEST_F(AnsiLoadingTest, AShorterLastProgressLineLeavesTheEndOfALongerOne) {
  for (int column = 1; column <= 80; ++column) ScreenCell(column, 25) = 0x0758;
  std::string bytes(120, '\r');
  LoadPicture(bytes + ESC "[H\r");
  EXPECT_EQ(ScreenText(1, 25, 80),
            "Processing Line: 1" + std::string(53 + 2, ' ') + std::string(7, 'X'));
  EXPECT_EQ(OutputColumn(), 72);

  for (int column = 1; column <= 80; ++column) ScreenCell(column, 25) = 0x0758;
  LoadPicture(std::string(12, '\r') + ESC "[H\r" + std::string(5, '\r'));
  EXPECT_EQ(ScreenText(1, 25, 80),
            "Processing Line: 6" + std::string(53 + 1, ' ') + std::string(8, 'X'));
}

TEST_F(AnsiLoadingTest, FileEndingInsideASequenceShowsNothingAndDoesNotPause) {
  const auto screen_before = TextScreen;
  const auto time_before = headless::NowUs();
  LoadPicture("AB" ESC "[12;3");
  EXPECT_EQ(ChangedCells().size(), 2u);
  EXPECT_EQ(TextScreen, screen_before);
  EXPECT_EQ(headless::NowUs(), time_before);
}

TEST_F(AnsiLoadingTest, NameThatCannotBeOpenedGetsTheMessageAndAPauseAndChangesNothing) {
  std::filesystem::create_directory("DIR.ANS");
  for (const char* name : {"NONE.ANS", "DIR.ANS"}) {
    FillCanvas(kMarker);
    SetOutputPos(1, 24);
    SetForeground(4);
    const auto before = headless::NowUs();
    LoadAnsiFile(MakeShortString(name));
    EXPECT_GE(headless::NowUs() - before, 500000) << name;
    EXPECT_EQ(ScreenText(1, 24, 54), "Invalid Filename." + std::string(37, ' ')) << name;
    EXPECT_EQ(ScreenAttr(1, 24), 0x04);
    EXPECT_TRUE(ChangedCells().empty()) << name;
  }
}

}  // namespace

// An .IDF picture read onto the canvas as Alt-L reads a file and as the program reads a named
// picture's bytes: the cells over what the canvas holds, the header's limits as the view's, the
// cursor and scroll position left where they were (and every command kept to the canvas with the
// cursor outside narrowed limits), the default colours after the cells, and files that cannot be
// opened or are too short changing nothing.
#include <string>
#include <vector>

#include "canvas/editor_screen.h"
#include "display/palette.h"
#include "editor/edit_loop.h"
#include "keys/key_codes.h"
#include "loading/picture_loading.h"
#include "platform/pc/vga_dac.h"
#include "tests/loading/loading_fixture.h"

namespace {

using IdfLoadingTest = LoadingTest;

void ReadPicture(const std::string& bytes) {
  WriteFile("PIC.IDF", bytes);
  LoadIdfFile(MakeShortString("PIC.IDF"));
}

void SpoilAttributeColours() {
  for (int k = 0; k < 16; ++k) SetDacEntry(AttributePaletteRegisters[k], 1, 2, 3);
}
bool AttributeColoursAreDefault() {
  for (int k = 0; k < 16; ++k) {
    const DacColour& c = DacRegisters[AttributePaletteRegisters[k]];
    if (c.red != DefaultPalette[k].red || c.green != DefaultPalette[k].green ||
        c.blue != DefaultPalette[k].blue) {
      return false;
    }
  }
  return true;
}

void SetLimits(std::uint16_t fc, std::uint16_t fvr, std::uint16_t lc, std::uint16_t lvr) {
  FirstColumn = fc;
  FirstViewRow = fvr;
  LastColumn = lc;
  LastViewRow = lvr;
}
std::vector<int> Limits() {
  return {FirstColumn, FirstViewRow, LastColumn, LastViewRow};
}

TEST_F(IdfLoadingTest, AFileAndBytesAlikeGiveTheViewTheirLimitsAndTheCanvasTheirCells) {
  const std::string bytes = IdfHeader(70, 20, 10, 3) + Word(0x0741) + Word(0x1F42);
  SetLimits(1, 2, 3, 4);
  ReadPicture(bytes);
  EXPECT_EQ(Limits(), (std::vector<int>{10, 3, 70, 20}));
  const auto from_file = ChangedCells();
  EXPECT_EQ(from_file, (std::map<std::pair<int, int>, Cell>{{{0, 0}, 0x0741}, {{1, 0}, 0x1F42}}));

  FillCanvas(kMarker);
  SetLimits(1, 2, 3, 4);
  LoadIdfBytes(std::vector<std::uint8_t>(bytes.begin(), bytes.end()));
  EXPECT_EQ(Limits(), (std::vector<int>{10, 3, 70, 20}));
  EXPECT_EQ(ChangedCells(), from_file);
}

TEST_F(IdfLoadingTest, NarrowedLimitsLeaveTheCursorAndScrollPositionWhereTheyWere) {
  CursorColumn = 2;
  CursorRow = 2;
  ViewTop = 7;
  Canvas[2][9] = 0x0758;
  ReadPicture(IdfHeader(40, 10, 50, 12));
  EXPECT_EQ(CursorColumn, 2);
  EXPECT_EQ(CursorRow, 2);
  EXPECT_EQ(ViewTop, 7);
  DrawEditorScreen();
  EXPECT_NE(ScreenCell(3, 3), 0x0758) << "column 2 lies outside the view now and is not drawn";

  ViewTop = 296;  // the largest scroll position with the last view row at 3
  ReadPicture(IdfHeader(0, 0, 79, 21));
  EXPECT_EQ(ViewTop, 296) << "wider limits leave the scroll position too";
}

// With the cursor left outside narrowed limits, every command keeps to the canvas: it changes
// cells of the cursor's own canvas row only (the line commands: that row and those below it, up to
// the SpareRow), and nothing at all when that row lies below the picture.
TEST_F(IdfLoadingTest, CommandsWithTheCursorOutsideNarrowedLimitsKeepToTheCanvas) {
  struct Place {
    const char* what;
    std::vector<std::uint16_t> header;
    int column, row, view_top;
  } const places[] = {
      {"left of and above the view", {40, 10, 50, 12}, 2, 2, 0},
      {"right of and below the view", {0, 0, 10, 5}, 60, 21, 100},
      {"below the picture", {0, 0, 79, 3}, 5, 21, 296},  // canvas row 317
      {"at the canvas's last column past the last row", {0, 0, 10, 5}, 79, 21, 294},
  };
  enum class Reach { kCursorRow, kCursorRowDown };
  struct Command {
    const char* what;
    KeyCode key;
    std::uint8_t insert_mode;
    Reach reach;
  } const commands[] = {
      {"Up", kKeyUp, 0, Reach::kCursorRow},
      {"Down", kKeyDown, 0, Reach::kCursorRow},
      {"Left", kKeyLeft, 0, Reach::kCursorRow},
      {"Right", kKeyRight, 0, Reach::kCursorRow},
      {"Home", kKeyHome, 0, Reach::kCursorRow},
      {"End", kKeyEnd, 0, Reach::kCursorRow},
      {"Tab", kKeyTab, 0, Reach::kCursorRow},
      {"PgUp", kKeyPgUp, 0, Reach::kCursorRow},
      {"PgDn", kKeyPgDn, 0, Reach::kCursorRow},
      {"typing", 'x', 0, Reach::kCursorRow},
      {"typing inserted", 'x', 1, Reach::kCursorRow},
      {"F1", kKeyF1, 0, Reach::kCursorRow},
      {"Backspace", kKeyBackspace, 0, Reach::kCursorRow},
      {"Delete", kKeyDelete, 0, Reach::kCursorRow},
      {"Alt-U", kKeyAltU, 0, Reach::kCursorRow},
      {"Alt-I", kKeyAltI, 0, Reach::kCursorRowDown},
      {"Alt-Y", kKeyAltY, 0, Reach::kCursorRowDown},
  };
  for (const Place& place : places) {
    for (const Command& command : commands) {
      SCOPED_TRACE(std::string(command.what) + " with the cursor " + place.what);
      FillCanvas(kMarker);
      ReadPicture(IdfHeader(place.header[0], place.header[1], place.header[2], place.header[3]));
      FillCanvas(kMarker);
      CursorColumn = static_cast<std::uint8_t>(place.column);
      CursorRow = static_cast<std::uint8_t>(place.row);
      ViewTop = static_cast<std::uint16_t>(place.view_top);
      InsertMode = command.insert_mode;
      const int row = CursorCanvasRow();
      HandleKey(command.key);
      for (const auto& [cell, value] : ChangedCells()) {
        const int changed_row = cell.second;
        EXPECT_LT(row, kPictureRows) << "the cursor lies below the picture: nothing may change";
        EXPECT_LE(changed_row, kSpareRow);
        if (command.reach == Reach::kCursorRow) {
          EXPECT_EQ(changed_row, row) << "column " << cell.first;
        } else {
          EXPECT_GE(changed_row, row) << "column " << cell.first;
        }
      }
      if (command.key == 'x' && row < kPictureRows) {
        EXPECT_EQ(Canvas[place.column][row], MakeCell('x')) << "typed at the cursor as always";
      }
    }
  }
}

TEST_F(IdfLoadingTest, DefaultPaletteIsSetAfterTheCellsAndOnlyTheSixteenAttributeColours) {
  SpoilAttributeColours();
  SetDacEntry(6, 9, 9, 9);  // colour 6 shows DAC register 14h, so register 6 is not one of them
  ReadPicture(IdfHeader(0, 0, 79, 21) + Word(0x0001) + Word(23839) + Word(0x0720));
  EXPECT_TRUE(AttributeColoursAreDefault());
  EXPECT_EQ(DacRegisters[6].red, 9);
}

TEST_F(IdfLoadingTest, FileEndingInsideTheStreamKeepsTheLimitsAndSetsThePalette) {
  SpoilAttributeColours();
  ReadPicture(IdfHeader(5, 6, 70, 20) + Word(0x0741) + Word(0x0001));
  EXPECT_EQ(ChangedCells(), (std::map<std::pair<int, int>, Cell>{{{0, 0}, 0x0741}}));
  EXPECT_EQ(Limits(), (std::vector<int>{5, 6, 70, 20}));
  EXPECT_TRUE(AttributeColoursAreDefault());
}

TEST_F(IdfLoadingTest, FileTooShortForItsHeaderOrThatCannotBeOpenedChangesNothingSilently) {
  std::filesystem::create_directory("DIR.IDF");
  WriteFile("SHORT.IDF", IdfHeader(5, 6, 70, 20).substr(0, 7));
  SetLimits(0, 0, 79, 21);
  SpoilAttributeColours();
  const auto screen_before = TextScreen;
  for (const char* name : {"SHORT.IDF", "NONE.IDF", "DIR.IDF"}) {
    const auto time_before = headless::NowUs();
    LoadIdfFile(MakeShortString(name));
    EXPECT_EQ(Limits(), (std::vector<int>{0, 0, 79, 21})) << name;
    EXPECT_TRUE(ChangedCells().empty()) << name;
    EXPECT_FALSE(AttributeColoursAreDefault()) << name;
    EXPECT_EQ(TextScreen, screen_before) << name;
    EXPECT_EQ(headless::NowUs(), time_before) << name;
  }
}

}  // namespace

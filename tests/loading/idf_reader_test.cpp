// The IDF reader: the header into the view limits (clamped into their ranges), single cells and
// runs in row order, the end of the stream at 23,839 with runs that cross it, the canvas's own end,
// the default palette afterwards, truncated files and names that cannot be opened.
#include "loading/idf_reader.h"

#include <string>
#include <vector>

#include "canvas/editor_screen.h"
#include "display/palette.h"
#include "editor/edit_loop.h"
#include "keys/key_codes.h"
#include "platform/pc/vga_dac.h"
#include "tests/loading/loading_fixture.h"

namespace {

using IdfReaderTest = LoadingTest;

std::string RunItem(std::uint16_t count, Cell cell) {
  return Word(0x0001) + Word(count) + Word(cell);
}
const std::string kUsualHeader = IdfHeader(0, 0, 79, 21);

void ReadPicture(const std::string& bytes) {
  WriteFile("PIC.IDF", bytes);
  ReadIdfFile(MakeShortString("PIC.IDF"));
}

Cell At(int position) {
  return Canvas[position % 80][position / 80];
}

// A cell value for each position that is neither the run mark nor the marker.
Cell Distinct(int position) {
  return static_cast<Cell>(0x0100 + position);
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

TEST_F(IdfReaderTest, HeaderBecomesTheViewLimitsAndCellsFillRowsFromTheTopLeft) {
  SetLimits(1, 2, 3, 4);
  ReadPicture(kUsualHeader + Word(0x0741) + Word(0x1F42) + Word(0x0000));
  EXPECT_EQ(Limits(), (std::vector<int>{0, 0, 79, 21}));
  EXPECT_EQ(ChangedCells(),
            (std::map<std::pair<int, int>, Cell>{{{0, 0}, 0x0741}, {{1, 0}, 0x1F42}, {{2, 0}, 0}}))
      << "the word 0000h is an ordinary cell";
}

TEST_F(IdfReaderTest, HeaderOutsideTheRangesIsClampedIntoThem) {
  struct Case {
    std::vector<std::uint16_t> words, limits;
  } cases[] = {
      {{10, 5, 20, 15}, {10, 5, 20, 15}},
      {{80, 22, 0xFFFF, 300}, {79, 21, 79, 21}},
      {{0xFFFF, 0x8000, 0, 0}, {0, 0, 79, 21}},  // clamped, then put in order
  };
  for (const Case& c : cases) {
    ReadPicture(IdfHeader(c.words[0], c.words[1], c.words[2], c.words[3]));
    EXPECT_EQ(Limits(), std::vector<int>(c.limits.begin(), c.limits.end()));
  }
}

TEST_F(IdfReaderTest, NarrowedLimitsLeaveTheCursorAndScrollPositionWhereTheyWere) {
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
TEST_F(IdfReaderTest, CommandsWithTheCursorOutsideNarrowedLimitsKeepToTheCanvas) {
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

TEST_F(IdfReaderTest, LimitsGivenTheWrongWayRoundAreTakenInOrder) {
  ReadPicture(IdfHeader(70, 20, 10, 3));
  EXPECT_EQ(FirstColumn, 10);
  EXPECT_EQ(LastColumn, 70);
  EXPECT_EQ(FirstViewRow, 3);
  EXPECT_EQ(LastViewRow, 20);
  ReadPicture(IdfHeader(900, 65535, 3, 40));
  EXPECT_EQ(FirstColumn, 3);
  EXPECT_EQ(LastColumn, 79);
  EXPECT_EQ(FirstViewRow, 21);
  EXPECT_EQ(LastViewRow, 21);
}

TEST_F(IdfReaderTest, OneRunOf23839FillsUpToColumn78OfRow297AndEndsTheStream) {
  ReadPicture(kUsualHeader + RunItem(23839, 0x4EDB) + Word(0x0741) + std::string(1000, '\x55'));
  EXPECT_EQ(ChangedCells().size(), 23839u);
  EXPECT_EQ(Canvas[78][297], 0x4EDB);
  EXPECT_EQ(Canvas[79][297], kMarker);
  EXPECT_EQ(Canvas[0][298], kMarker);
}

TEST_F(IdfReaderTest, SingleCellsFillTheSameCellsInRowOrderAndNothingAfterTheStreamIsRead) {
  std::string bytes = kUsualHeader;
  for (int p = 0; p < 23839; ++p) bytes += Word(Distinct(p));
  bytes += Word(0x0741) + RunItem(500, 0x0742);
  ReadPicture(bytes);
  const auto changed = ChangedCells();
  ASSERT_EQ(changed.size(), 23839u);
  for (int p = 0; p < 23839; ++p) ASSERT_EQ(At(p), Distinct(p)) << p;
  EXPECT_EQ(Canvas[79][297], kMarker);
}

TEST_F(IdfReaderTest, RunThatCrossesTheEndIsStoredWholeUpToTheCanvassLastCell) {
  struct Case {
    const char* what;
    std::string stream;
    int last_stored;  // the position of the last cell the stream stores
  } cases[] = {
      {"5 from 23,838 ends at row 298, column 2", RunItem(23838, 0x0130) + RunItem(5, 0x0231),
       23842},
      {"65,535 from 23,838 stops at the canvas's last cell",
       RunItem(23838, 0x0130) + RunItem(65535, 0x0231), 24159},
      {"65,535 from 0 fills the canvas and no more", RunItem(65535, 0x0231), 24159},
  };
  for (const Case& c : cases) {
    FillCanvas(kMarker);
    ReadPicture(kUsualHeader + c.stream + Word(0x0741));
    EXPECT_EQ(ChangedCells().size(), static_cast<std::size_t>(c.last_stored + 1)) << c.what;
    EXPECT_EQ(At(c.last_stored), 0x0231) << c.what;
  }
}

TEST_F(IdfReaderTest, RunOfCountZeroStoresNothingAndTheRunMarkCellTravelsAsARunOfOne) {
  ReadPicture(kUsualHeader + Word(0x0741) + RunItem(0, 0x0758) + Word(0x0742) + RunItem(1, 0x0001));
  EXPECT_EQ(ChangedCells(), (std::map<std::pair<int, int>, Cell>{
                                {{0, 0}, 0x0741}, {{1, 0}, 0x0742}, {{2, 0}, 0x0001}}));
}

TEST_F(IdfReaderTest, DefaultPaletteIsSetAfterTheCellsAndOnlyTheSixteenAttributeColours) {
  SpoilAttributeColours();
  SetDacEntry(6, 9, 9, 9);  // colour 6 shows DAC register 14h, so register 6 is not one of them
  ReadPicture(kUsualHeader + RunItem(23839, 0x0720));
  EXPECT_TRUE(AttributeColoursAreDefault());
  EXPECT_EQ(DacRegisters[6].red, 9);
}

TEST_F(IdfReaderTest, FileEndingInsideTheStreamKeepsWhatWasReadAndTheLimitsAndSetsThePalette) {
  for (const std::string& tail : {Word(0x0741) + Word(0x0001) + Word(5),
                                  Word(0x0741) + Word(0x0001), Word(0x0741) + "\x42"}) {
    FillCanvas(kMarker);
    SetLimits(0, 0, 79, 21);
    SpoilAttributeColours();
    ReadPicture(IdfHeader(5, 6, 70, 20) + tail);
    EXPECT_EQ(ChangedCells(), (std::map<std::pair<int, int>, Cell>{{{0, 0}, 0x0741}}));
    EXPECT_EQ(Limits(), (std::vector<int>{5, 6, 70, 20}));
    EXPECT_TRUE(AttributeColoursAreDefault());
  }
}

TEST_F(IdfReaderTest, FileTooShortForItsHeaderOrThatCannotBeOpenedChangesNothingSilently) {
  std::filesystem::create_directory("DIR.IDF");
  WriteFile("SHORT.IDF", IdfHeader(5, 6, 70, 20).substr(0, 7));
  SetLimits(0, 0, 79, 21);
  SpoilAttributeColours();
  const auto screen_before = TextScreen;
  for (const char* name : {"SHORT.IDF", "NONE.IDF", "DIR.IDF"}) {
    const auto time_before = headless::NowUs();
    ReadIdfFile(MakeShortString(name));
    EXPECT_EQ(Limits(), (std::vector<int>{0, 0, 79, 21})) << name;
    EXPECT_TRUE(ChangedCells().empty()) << name;
    EXPECT_FALSE(AttributeColoursAreDefault()) << name;
    EXPECT_EQ(TextScreen, screen_before) << name;
    EXPECT_EQ(headless::NowUs(), time_before) << name;
  }
}

}  // namespace

// The ANSI and ASCII reader: every byte rule and escape sequence against the exact set of cells a
// file changes, the wrap and stop bounds on whole-picture fixtures, the progress line, truncated
// files and names that cannot be opened.
#include "loading/ansi_reader.h"

#include <string>
#include <vector>

#include "platform/console.h"
#include "tests/loading/loading_fixture.h"

namespace {

using AnsiReaderTest = LoadingTest;

struct Stored {
  int column, row;
  char character;
  std::uint8_t attribute;
};

void ReadPicture(const std::string& bytes) {
  WriteFile("PIC.ANS", bytes);
  ReadAnsiFile(MakeShortString("PIC.ANS"));
}

std::map<std::pair<int, int>, Cell> AsCells(const std::vector<Stored>& stored) {
  std::map<std::pair<int, int>, Cell> cells;
  for (const Stored& s : stored) {
    cells[{s.column, s.row}] = MakeScreenCell(static_cast<std::uint8_t>(s.character), s.attribute);
  }
  return cells;
}

#define ESC "\x1B"

struct Case {
  const char* what;
  std::string bytes;
  std::vector<Stored> stored;  // every cell the file changes, and nothing else
};

const std::vector<Case>& ByteCases() {
  static const std::vector<Case> cases = {
      {"printable bytes in light grey on black",
       "A \x7F\xFF",
       {{0, 0, 'A', 7}, {1, 0, ' ', 7}, {2, 0, '\x7F', 7}, {3, 0, '\xFF', 7}}},
      {"control bytes are ignored, 1Ah too",
       "A\n\tB\x1A"
       "C\x01\x00",
       {{0, 0, 'A', 7}, {1, 0, 'B', 7}, {2, 0, 'C', 7}}},
      {"carriage return starts the next row",
       "AB\r\nC\rD",
       {{0, 0, 'A', 7}, {1, 0, 'B', 7}, {0, 1, 'C', 7}, {0, 2, 'D', 7}}},
      {"bold then yellow", ESC "[1;33mX", {{0, 0, 'X', 0x0E}}},
      {"yellow then bold", ESC "[33;1mX", {{0, 0, 'X', 0x0E}}},
      {"bold twice on grey stays white", ESC "[1m" ESC "[1mX", {{0, 0, 'X', 0x0F}}},
      {"bold black is dark grey", ESC "[1;30mX", {{0, 0, 'X', 0x08}}},
      {"red on blue", ESC "[31;44mX", {{0, 0, 'X', 0x14}}},
      {"background light grey", ESC "[47mX", {{0, 0, 'X', 0x77}}},
      {"reset by 0", ESC "[1;31;44m" ESC "[0mX", {{0, 0, 'X', 0x07}}},
      {"reset by nothing", ESC "[1;31;44m" ESC "[mX", {{0, 0, 'X', 0x07}}},
      {"reset twice by ;",
       ESC "[1;31;44m" ESC "[;mX" ESC "[33mY",
       {{0, 0, 'X', 0x07}, {1, 0, 'Y', 0x06}}},
      {"other renditions are ignored", ESC "[5;7;22;39;49mX", {{0, 0, 'X', 0x07}}},
      {"rendition values are taken mod 256",
       ESC "[287mX" ESC "[-225mY" ESC "[$1FmZ",
       {{0, 0, 'X', 4}, {1, 0, 'Y', 4}, {2, 0, 'Z', 4}}},
      {"C moves right by the count", "A" ESC "[5CX", {{0, 0, 'A', 7}, {6, 0, 'X', 7}}},
      {"C without a count stays", "A" ESC "[CX", {{0, 0, 'A', 7}, {1, 0, 'X', 7}}},
      {"C with two parameters counts 0", "A" ESC "[5;10CX", {{0, 0, 'A', 7}, {1, 0, 'X', 7}}},
      {"count with leading spaces, sign and hexadecimal",
       ESC "[  +3CX" ESC "[$aCY",
       {{3, 0, 'X', 7}, {14, 0, 'Y', 7}}},
      {"a trailing space makes the count 0", "A" ESC "[7 CX", {{0, 0, 'A', 7}, {1, 0, 'X', 7}}},
      {"a count beyond 32 bits is 0", "A" ESC "[2147483648CX", {{0, 0, 'A', 7}, {1, 0, 'X', 7}}},
      {"the largest 32-bit count leaves a negative 16-bit column, held at 0",
       "A" ESC "[2147483647CX",
       {{0, 0, 'X', 7}}},
      {"a negative count left of column 0 is held at 0",
       "ABC" ESC "[-5CX",
       {{0, 0, 'X', 7}, {1, 0, 'B', 7}, {2, 0, 'C', 7}}},
      {"a 16-bit overflow of the column is held at 0",
       "ABC" ESC "[40000CX",
       {{0, 0, 'X', 7}, {1, 0, 'B', 7}, {2, 0, 'C', 7}}},
      {"the column is 16 bits", ESC "[65541CX", {{5, 0, 'X', 7}}},
      {"D at column 3 goes to column 0",
       "ABC" ESC "[10DX",
       {{0, 0, 'X', 7}, {1, 0, 'B', 7}, {2, 0, 'C', 7}}},
      {"D with a negative count moves right", ESC "[-$10DX", {{16, 0, 'X', 7}}},
      {"A moves one row up whatever the count", "\r\r\r" ESC "[3AX", {{0, 2, 'X', 7}}},
      {"A at row 0 is held there", ESC "[AX", {{0, 0, 'X', 7}}},
      {"B moves one row down whatever the count", ESC "[5BX", {{0, 1, 'X', 7}}},
      {"H takes row then column from 0", ESC "[5;10HX", {{10, 5, 'X', 7}}},
      {"H with one parameter", ESC "[5;10H" ESC "[5HX", {{0, 5, 'X', 7}}},
      {"H alone", "AB" ESC "[HX", {{0, 0, 'X', 7}, {1, 0, 'B', 7}}},
      {"H empty row", ESC "[;7HX", {{7, 0, 'X', 7}}},
      {"H ignores a third parameter", ESC "[2;3;4HX", {{3, 2, 'X', 7}}},
      {"H is mod 256", ESC "[300;300HX", {{44, 44, 'X', 7}}},
      {"H to row 255 ends the reading", "A" ESC "[-1HX", {{0, 0, 'A', 7}}},
      {"s and u",
       "AB" ESC "[s\r\rCD" ESC "[uX",
       {{0, 0, 'A', 7}, {1, 0, 'B', 7}, {0, 2, 'C', 7}, {1, 2, 'D', 7}, {2, 0, 'X', 7}}},
      {"u before any s goes to the top-left corner",
       "\r\rAB" ESC "[uX",
       {{0, 2, 'A', 7}, {1, 2, 'B', 7}, {0, 0, 'X', 7}}},
      {"s keeps the column mod 256",
       ESC "[300C" ESC "[s" ESC "[5D" ESC "[u" ESC "[BX",
       {{44, 1, 'X', 7}}},
      {"sequences without effect clear nothing",
       "A" ESC "[2J" ESC "[K" ESC "[2L" ESC "[M" ESC "[N" ESC "[@" ESC "[P" ESC "[R" ESC "[5;5f" ESC
       "[?7hB",
       {{0, 0, 'A', 7}, {1, 0, 'B', 7}}},
      {"the byte after ESC is discarded, whatever it is",
       ESC "?5CX" ESC "\r2CY",
       {{5, 0, 'X', 7}, {8, 0, 'Y', 7}}},
      {"a sequence runs on to the next final character",
       "\r" ESC "[2EABC",
       {{0, 0, 'B', 7}, {1, 0, 'C', 7}}},
      {"a sequence collects control bytes and ESC", ESC "[1\r\x1B;31mX", {{0, 0, 'X', 4}}},
  };
  return cases;
}

TEST_F(AnsiReaderTest, EachByteRuleAndSequenceStoresExactlyTheseCells) {
  for (const Case& c : ByteCases()) {
    FillCanvas(kMarker);
    ReadPicture(c.bytes);
    EXPECT_EQ(ChangedCells(), AsCells(c.stored)) << c.what;
  }
}

TEST_F(AnsiReaderTest, ParameterTextHoldsAtMost255CharactersAndTheSequenceStillEndsAtItsFinal) {
  struct Long {
    const char* what;
    std::string bytes;
    std::vector<Stored> stored;
  } cases[] = {
      {"a final that fitted gives the column", ESC "[5;7HX", {{7, 5, 'X', 7}}},
      {"a final that did not fit leaves the last parameter empty",
       ESC "[5;" + std::string(300, '7') + "HX",
       {{0, 5, 'X', 7}}},
      {"a rendition after a full text is empty, so 0",
       ESC "[1;" + std::string(300, '0') + "mX",
       {{0, 0, 'X', 7}}},
      {"the count is the text less its last character",
       ESC "[" + std::string(250, ' ') + "12345CX",
       {{0, 1, 'X', 7}}},  // count 1234 takes the column past 80
      {"bytes of a long sequence are never drawn",
       ESC "[" + std::string(10000, 'x') + "mY",
       {{0, 0, 'Y', 7}}},
  };
  for (const Long& c : cases) {
    FillCanvas(kMarker);
    ReadPicture(c.bytes);
    EXPECT_EQ(ChangedCells(), AsCells(c.stored)) << c.what;
  }
}

TEST_F(AnsiReaderTest, TheReadersOwnColoursStartEveryFileAndTheEditorStateIsUntouched) {
  CurrentForeground = 12;
  CurrentBackground = 3;
  CursorColumn = 9;
  CursorRow = 4;
  ViewTop = 17;
  ReadPicture(ESC "[1;31mA");
  ReadPicture("B");
  EXPECT_EQ(Canvas[0][0], MakeScreenCell('B', 7));
  EXPECT_EQ(CurrentForeground, 12);
  EXPECT_EQ(CurrentBackground, 3);
  EXPECT_EQ(CursorColumn, 9);
  EXPECT_EQ(CursorRow, 4);
  EXPECT_EQ(ViewTop, 17);
}

TEST_F(AnsiReaderTest, EightyCharacterLineFillsItsRowAndTheNextLineStartsBelow) {
  ReadPicture(std::string(80, 'a') + "\r\n" + "b");
  for (int c = 0; c < 80; ++c) ASSERT_EQ(Canvas[c][0], MakeScreenCell('a', 7)) << c;
  EXPECT_EQ(Canvas[0][1], MakeScreenCell('b', 7));
  EXPECT_EQ(ChangedCells().size(), 81u);
}

TEST_F(AnsiReaderTest, UnbrokenRunsAndLineFeedOnlyLinesWrapEveryEightyCharacters) {
  std::string lf_lines;
  for (int i = 0; i < 50; ++i) lf_lines += "abcd\n";
  for (const std::string& bytes : {std::string(200, 'a'), lf_lines}) {
    FillCanvas(kMarker);
    ReadPicture(bytes);
    const auto changed = ChangedCells();
    EXPECT_EQ(changed.size(), 200u);
    EXPECT_TRUE(changed.count({79, 1}));
    EXPECT_TRUE(changed.count({39, 2}));
    EXPECT_FALSE(changed.count({40, 2}));
  }
  EXPECT_EQ(Canvas[4][0], MakeScreenCell('a', 7)) << "the line feeds took no place";
}

TEST_F(AnsiReaderTest, TwoHundredFiftyShortLinesFillRowsUpTo198AndStopAtThe199thReturn) {
  std::string bytes;
  for (int i = 0; i < 250; ++i) bytes += "L" + std::to_string(i) + "\r\n";
  SetForeground(4);
  ReadPicture(bytes);
  EXPECT_EQ(Canvas[0][0], MakeScreenCell('L', 7));
  EXPECT_EQ(Canvas[1][198], MakeScreenCell('1', 7));  // "L198"
  EXPECT_EQ(Canvas[3][198], MakeScreenCell('8', 7));
  for (const auto& [position, cell] : ChangedCells()) ASSERT_LE(position.second, 198);
  EXPECT_EQ(ScreenText(1, 25, 73), "Processing Line: 199" + std::string(53, ' '));
  EXPECT_EQ(ScreenAttr(1, 25), 0x04) << "in the console's current colours";
  EXPECT_EQ(ScreenAttr(73, 25), 0x04);
}

TEST_F(AnsiReaderTest, UnbrokenTextFillsRows0To198AndStopsAfterTheFirstCharacterOfRow199) {
  ReadPicture(std::string(199 * 80, 'a') + "bc" + std::string(500, 'd'));
  const auto changed = ChangedCells();
  EXPECT_EQ(changed.size(), 199u * 80 + 1);
  EXPECT_EQ(Canvas[79][198], MakeScreenCell('a', 7));
  EXPECT_EQ(Canvas[0][199], MakeScreenCell('b', 7));
  EXPECT_EQ(Canvas[1][199], kMarker);
}

TEST_F(AnsiReaderTest, ProgressLineIsWrittenOnEveryCarriageReturnOnly) {
  ReadPicture("ABC");
  EXPECT_NE(ScreenText(1, 25, 10), "Processing");
  ReadPicture("A\r\rB");
  EXPECT_EQ(ScreenText(1, 25, 19), "Processing Line: 2 ");
  EXPECT_EQ(OutputRow(), 25);
  EXPECT_EQ(OutputColumn(), 72) << "after 17 + 1 + 53 characters, no wrap";
}

TEST_F(AnsiReaderTest, FileEndingInsideASequenceKeepsTheCellsReadSoFarAndShowsNothing) {
  const std::vector<Cell> row24_before(TextScreen.begin() + ScreenIndex(1, 24),
                                       TextScreen.begin() + ScreenIndex(1, 25));
  for (const std::string& bytes : {std::string("AB" ESC), std::string("AB" ESC "["),
                                   std::string("AB" ESC "[12;3"), std::string("")}) {
    FillCanvas(kMarker);
    const auto time_before = headless::NowUs();
    ReadPicture(bytes);
    const auto changed = ChangedCells();
    EXPECT_EQ(changed.size(), bytes.empty() ? 0u : 2u);
    EXPECT_EQ(headless::NowUs(), time_before) << "no pause";
  }
  EXPECT_EQ(std::vector<Cell>(TextScreen.begin() + ScreenIndex(1, 24),
                              TextScreen.begin() + ScreenIndex(1, 25)),
            row24_before);
}

TEST_F(AnsiReaderTest, NameThatCannotBeOpenedGetsTheMessageAndAPauseAndChangesNothing) {
  std::filesystem::create_directory("DIR.ANS");
  for (const char* name : {"NONE.ANS", "DIR.ANS"}) {
    FillCanvas(kMarker);
    SetOutputPos(1, 24);
    SetForeground(4);
    const auto before = headless::NowUs();
    ReadAnsiFile(MakeShortString(name));
    EXPECT_GE(headless::NowUs() - before, 500000) << name;
    EXPECT_EQ(ScreenText(1, 24, 54), "Invalid Filename." + std::string(37, ' ')) << name;
    EXPECT_EQ(ScreenAttr(1, 24), 0x04);
    EXPECT_TRUE(ChangedCells().empty()) << name;
  }
}

}  // namespace

// The .ANS and .ASC reader: every byte rule and escape sequence against the exact set of cells a
// file changes, the wrap, both stops and the byte limit on whole-picture fixtures, the carriage
// returns it reports, truncated files, and the same cells from bytes cut into pieces anywhere.
#include "formats/ansi_reader.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <memory>
#include <span>
#include <string>
#include <utility>
#include <vector>

namespace {

// A cell no reader produces on its own: blink bit set, so a read cell never equals it.
constexpr Cell kMarker = 0x9F2A;

using Changed = std::map<std::pair<int, int>, Cell>;

// An expected cell, counted from column 0 and row 0. The attribute has the background in its high
// half and the foreground in its low half, bold adding 8: red (4) on blue (1) is 0x14, bold yellow
// (6 + 8) is 0x0E.
struct Stored {
  int column, row;
  char character;
  std::uint8_t attribute;
};

// Goes into a map keyed by place, so a table may list its cells in the order the bytes come and
// still equal what ChangedCells() gathers column by column. Of two entries for one place the later
// wins.
Changed AsCells(const std::vector<Stored>& stored) {
  Changed cells;
  for (const Stored& s : stored) {
    // The cast makes '\xFF' 255 where char is signed, not -1.
    cells[{s.column, s.row}] = MakeScreenCell(static_cast<std::uint8_t>(s.character), s.attribute);
  }
  return cells;
}

// A view, not a copy: text must outlive the span. The length comes from the string and not from a
// closing zero, so files full of 00h bytes go in whole.
std::span<const std::uint8_t> BytesOf(const std::string& text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

// Cells marked, then read over.
class AnsiReaderTest : public ::testing::Test {
 protected:
  // Puts the marker in every cell before reading, so that one test can read many files in turn and
  // ChangedCells() speaks of the last one only.
  AnsiReading Read(const std::string& bytes, AnsiStop stop = AnsiStop::kAtRow199) {
    for (auto& column : *cells_) column.fill(kMarker);
    return ReadAnsiPicture(BytesOf(bytes), stop, *cells_);
  }
  Changed ChangedCells() const {
    Changed changed;
    for (int c = 0; c < kCanvasColumns; ++c) {
      for (int r = 0; r < kCanvasRows; ++r) {
        // Compared with the marker and not with a blank, so a space the file draws counts as a
        // changed cell too.
        if ((*cells_)[c][r] != kMarker) changed[{c, r}] = (*cells_)[c][r];
      }
    }
    return changed;
  }
  Cell At(int column, int row) const { return (*cells_)[column][row]; }

  std::unique_ptr<PictureCells> cells_ = std::make_unique<PictureCells>();
};

// A macro, so that it joins the literals beside it. Being a literal of its own also ends the
// hexadecimal escape there: written in one piece, "\x1BA" would take the A as a further digit.
#define ESC "\x1B"

struct Case {
  const char* what;
  std::string bytes;
  std::vector<Stored> stored;  // every cell the file changes, and nothing else
};

// Cells expected with the stop at row 199. "H to row 255" hangs on that: -1 mod 256 is 255, past
// 199 but short of 300.
const std::vector<Case>& ByteCases() {
  // How some cells come about: renditions 287, -225 and $1F are all 31 mod 256, red. Column 3 +
  // 40000 is -25533 in 16 bits, held at 0, while 65541 leaves 5. In "s keeps the column mod 256",
  // 300 is saved as 44, D moves to 295, u returns to 44 and B goes down to row 1. In "[2EABC" E
  // ends nothing, so A is the final and only B and C are drawn.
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
    Read(c.bytes);
    // Whole maps are compared, so a stray cell fails a case just as a missing or wrong one does.
    EXPECT_EQ(ChangedCells(), AsCells(c.stored)) << c.what;
  }
}

struct Long {
  const char* what;
  std::string bytes;
  std::vector<Stored> stored;
};

// Parameter texts around the 255-character limit; BytesCutIntoPieces reads them again byte by
// byte.
const std::vector<Long>& LongCases() {
  // With 250 spaces and 12345 the text is full at 255 characters, so the final C finds no room.
  // The last character is dropped as if it were the final, the count is 1234, and X wraps to
  // column 0 of row 1. In the same way 300 sevens leave the column of H empty, so 0, while the row
  // 5 before them still holds.
  static const std::vector<Long> cases = {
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
  return cases;
}

TEST_F(AnsiReaderTest, ParameterTextHoldsAtMost255CharactersAndTheSequenceStillEndsAtItsFinal) {
  for (const Long& c : LongCases()) {
    Read(c.bytes);
    EXPECT_EQ(ChangedCells(), AsCells(c.stored)) << c.what;
  }
}

// The Load File dialog feeds a file as it reads it: a piece may end anywhere, inside a sequence,
// its parameter text or between ESC and '['.
TEST_F(AnsiReaderTest, BytesCutIntoPiecesAnywhereGiveTheSameCellsAndCarriageReturns) {
  std::vector<std::string> files;
  for (const Case& c : ByteCases()) files.push_back(c.bytes);
  for (const Long& c : LongCases()) files.push_back(c.bytes);
  // Fills rows 0 to 198 exactly, so the carriage return reaches row 199. One stop ends there; the
  // other goes on and draws b in row 199 and c in row 200, both in bold red.
  files.push_back(std::string(199 * 80, 'a') + "\r\n" + ESC "[1;31mb\rc");
  for (const std::string& file : files) {
    for (AnsiStop stop : {AnsiStop::kAtRow199, AnsiStop::kAtRow300}) {
      const AnsiReading whole = Read(file, stop);
      // Taken before the cells are marked again, as both readings share cells_.
      const Changed whole_cells = ChangedCells();
      // The piecewise reading does not go through Read(), so it needs its own fresh markers;
      // otherwise cells left by the whole reading would hide any it failed to store.
      for (auto& column : *cells_) column.fill(kMarker);
      // One reader serves all the pieces of a file: whatever a cut leaves half done has to be
      // carried in it from call to call.
      AnsiReader reader;
      StartAnsiReading(reader, stop);
      for (std::size_t at = 0; at < file.size(); ++at) {
        // Pieces of one byte put a cut at every possible place. False means the reading is over,
        // at its stop row or the byte limit, and the rest of the file is not offered.
        if (!ReadAnsiBytes(reader, BytesOf(file).subspan(at, 1), *cells_)) break;
      }
      // Only the first 40 bytes name the file, since some run to thousands.
      EXPECT_EQ(ChangedCells(), whole_cells) << file.substr(0, 40);
      EXPECT_EQ(reader.reading.carriage_returns, whole.carriage_returns) << file.substr(0, 40);
      EXPECT_EQ(reader.reading.last_return_row, whole.last_return_row) << file.substr(0, 40);
      EXPECT_EQ(reader.reading.highest_return_row, whole.highest_return_row) << file.substr(0, 40);
    }
  }
}

TEST_F(AnsiReaderTest, TheReadersOwnColoursAndPlaceStartEveryReading) {
  // Leaves bold red set and the place down in row 5; the B read next must be light grey in the
  // top-left corner all the same.
  Read(ESC "[1;31m" ESC "[5;5Hs");
  Read("B");
  EXPECT_EQ(ChangedCells(), AsCells({{0, 0, 'B', 7}}));
}

TEST_F(AnsiReaderTest, EightyCharacterLineFillsItsRowAndTheNextLineStartsBelow) {
  Read(std::string(80, 'a') + "\r\n" + "b");
  for (int c = 0; c < 80; ++c) ASSERT_EQ(At(c, 0), MakeScreenCell('a', 7)) << c;
  // The wrap waits for an 81st character. Were it made right after the 80th, the carriage return
  // would go down once more and b would land in row 2.
  EXPECT_EQ(At(0, 1), MakeScreenCell('b', 7));
  EXPECT_EQ(ChangedCells().size(), 81u);
}

TEST_F(AnsiReaderTest, UnbrokenRunsAndLineFeedOnlyLinesWrapEveryEightyCharacters) {
  std::string lf_lines;
  for (int i = 0; i < 50; ++i) lf_lines += "abcd\n";
  for (const std::string& bytes : {std::string(200, 'a'), lf_lines}) {
    Read(bytes);
    const auto changed = ChangedCells();
    // Both files hold 200 characters to draw: two full rows of 80 and columns 0 to 39 of row 2.
    EXPECT_EQ(changed.size(), 200u);
    EXPECT_TRUE(changed.count({79, 1}));
    EXPECT_TRUE(changed.count({39, 2}));
    EXPECT_FALSE(changed.count({40, 2}));
  }
  // cells_ still holds the line-feed file, read last. The a of its second line follows the four
  // characters of the first directly, at column 4.
  EXPECT_EQ(At(4, 0), MakeScreenCell('a', 7)) << "the line feeds took no place";
}

// Alt-L's reading stops once the row reaches 199, a named picture's once it reaches 300; a cell
// goes to the stop row itself only up to row 299.
TEST_F(AnsiReaderTest, EachStopEndsTheReadingAtItsRowAndNoCellGoesPastIt) {
  std::string short_lines;
  // 350 lines, more than either stop lets through. L0 to L9 take 2 cells, L10 to L99 take 3 and
  // the rest 4, so rows 0 to 198 hold 10 * 2 + 90 * 3 + 99 * 4 = 686 cells.
  for (int i = 0; i < 350; ++i) short_lines += "L" + std::to_string(i) + "\r\n";
  // These pictures are too large to list cell by cell, so the number of cells, the lowest row and
  // that row's first cell stand for them.
  struct StopCase {
    const char* what;
    std::string bytes;
    AnsiStop stop;
    std::size_t changed;
    int last_row;            // the lowest row a cell went to
    Cell first_of_last_row;  // what went to its column 0
    int carriage_returns;
  } const stop_cases[] = {
      {"short lines to 199", short_lines, AnsiStop::kAtRow199, 10 * 2 + 90 * 3 + 99 * 4, 198,
       MakeScreenCell('L', 7), 199},
      {"short lines to 300", short_lines, AnsiStop::kAtRow300, 10 * 2 + 90 * 3 + 200 * 4, 299,
       MakeScreenCell('L', 7), 300},
      {"unbroken text stores the first cell of row 199",
       std::string(199 * 80, 'a') + "bc" + std::string(500, 'd'), AnsiStop::kAtRow199, 199 * 80 + 1,
       199, MakeScreenCell('b', 7), 0},
      {"unbroken text stores nothing in row 300",
       std::string(300 * 80, 'a') + "bc" + std::string(500, 'd'), AnsiStop::kAtRow300, 300 * 80,
       299, MakeScreenCell('a', 7), 0},
      {"a carriage return to row 300 ends it", std::string(299, '\r') + "X\rY", AnsiStop::kAtRow300,
       1, 299, MakeScreenCell('X', 7), 300},
  };
  for (const StopCase& c : stop_cases) {
    const AnsiReading reading = Read(c.bytes, c.stop);
    const auto changed = ChangedCells();
    EXPECT_EQ(changed.size(), c.changed) << c.what;
    int lowest = 0;
    // The map is sorted by column first, so its last entry need not be in the lowest row and all
    // of them are looked at.
    for (const auto& [position, cell] : changed) lowest = std::max(lowest, position.second);
    EXPECT_EQ(lowest, c.last_row) << c.what;
    EXPECT_EQ(At(0, c.last_row), c.first_of_last_row) << c.what;
    // The return that reaches the stop row is itself counted, hence 199 and 300; rows reached by
    // wrapping add nothing.
    EXPECT_EQ(reading.carriage_returns, c.carriage_returns) << c.what;
  }
}

TEST_F(AnsiReaderTest, ReportsHowManyCarriageReturnsCameTheLastRowAndTheHighest) {
  struct ReturnsCase {
    const char* what;
    std::string bytes;
    // In order: the count, the row the last return went to, and the highest such row. In "back up
    // after twelve" twelve returns reach row 12, H goes back to row 3 and one more return goes to
    // row 4: 13, 4, 12.
    AnsiReading reading;
  } const returns_cases[] = {
      {"none", "ABC\n", {0, 0, 0}},
      {"two", "A\r\rB", {2, 2, 2}},
      {"back up after twelve", std::string(12, '\r') + ESC "[3;1H\r", {13, 4, 12}},
      {"a wrap counts none", std::string(81, 'a') + "\r", {1, 2, 2}},
  };
  for (const ReturnsCase& c : returns_cases) {
    const AnsiReading reading = Read(c.bytes);
    EXPECT_EQ(reading.carriage_returns, c.reading.carriage_returns) << c.what;
    EXPECT_EQ(reading.last_return_row, c.reading.last_return_row) << c.what;
    EXPECT_EQ(reading.highest_return_row, c.reading.highest_return_row) << c.what;
  }
}

TEST_F(AnsiReaderTest, FileEndingInsideASequenceKeepsTheCellsReadSoFar) {
  for (const std::string& bytes : {std::string("AB" ESC), std::string("AB" ESC "["),
                                   std::string("AB" ESC "[12;3"), std::string("")}) {
    Read(bytes);
    // A and B stay, and nothing of the unfinished sequence is drawn as text; the empty file
    // changes no cell.
    EXPECT_EQ(ChangedCells().size(), bytes.empty() ? 0u : 2u) << bytes;
  }
}

// 16 MiB, the most read of any file: a byte at the last place is read, the one after it is not.
TEST_F(AnsiReaderTest, ReadsSixteenMebibytesAndNotOneByteMore) {
  constexpr std::size_t kMost = std::size_t{16} << 20;
  // 00h bytes draw nothing and move nothing, so X, though 16,777,216th in the file, goes to the
  // top-left corner. Y would show beside it if it were read.
  std::string bytes(kMost + 1, '\0');
  bytes[kMost - 1] = 'X';
  bytes[kMost] = 'Y';
  Read(bytes);
  EXPECT_EQ(ChangedCells(), AsCells({{0, 0, 'X', 7}}));

  AnsiReader reader;
  // Nothing here leaves row 0, so the row stop plays no part and only the byte limit can end this
  // reading.
  StartAnsiReading(reader, AnsiStop::kAtRow300);
  EXPECT_FALSE(ReadAnsiBytes(reader, BytesOf(bytes).first(kMost), *cells_))
      << "done at the limit, before a byte past it comes";
  // A reader that is done stays done: a further piece is refused as well.
  EXPECT_FALSE(ReadAnsiBytes(reader, BytesOf("Z"), *cells_));
  EXPECT_EQ(At(0, 0), MakeScreenCell('X', 7));
}

}  // namespace

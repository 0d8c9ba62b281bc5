// The built-in screens' data: that the checked-in bytes are what the tool makes of the drawings,
// that the tool's codes decode to what a drawing shows, and the decoded screens against their
// layout (rows written and left alone, glyphs, columns, attributes, the key list).
#include "display/screen_data.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/headless_fixture.h"

namespace {

// Screens are filled with this before decoding, so a cell that the data skipped can be told from
// one that it wrote as a space.
constexpr Cell kUntouched = 0xEEEE;  // no screen's data writes this cell
using Screen = std::array<Cell, kScreenCells>;

// Binary mode keeps every byte as it is on disk, which the exact comparison needs. A file that
// cannot be opened gives an empty string, so the comparison fails rather than the read.
std::string ReadWhole(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// Runs a command and returns its standard output and exit status.
struct CommandResult {
  std::string output;
  // -1 when the command could not be started, otherwise the wait status as pclose gives it. Only 0
  // is compared against, and it means a normal exit with code 0.
  int status;
};
// The command goes through the shell, so callers can add redirections such as 2>/dev/null. The
// output is read to its end before pclose waits, or a command with much to say could block on a
// full pipe and never finish.
CommandResult RunCommand(const std::string& command) {
  CommandResult result{"", -1};
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return result;
  char buffer[4096];
  std::size_t got;
  while ((got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) result.output.append(buffer, got);
  result.status = pclose(pipe);
  return result;
}

// kTool and kArt are joined into shell commands as they stand. kArt ends in a slash so that a file
// name can follow directly.
const std::string kTool = std::string(TESSERAE_TOOLS_DIR) + "/crunch_art";
const std::string kArt = std::string(TESSERAE_SOURCE_DIR) + "/display/art/";

TEST(ScreenData, CheckedInBytesAreWhatTheToolMakesOfTheDrawings) {
  // The arguments go in pairs, a drawing and the name of its array. Their order matters, since the
  // whole output is compared with the checked-in source byte for byte.
  const CommandResult made = RunCommand(kTool + " " + kArt + "title_screen.txt TitleScreenData " +
                                        kArt + "help_screen.txt HelpScreenData");
  ASSERT_EQ(made.status, 0);
  EXPECT_EQ(made.output, ReadWhole(std::string(TESSERAE_SOURCE_DIR) + "/display/screen_data.cpp"))
      << "a drawing changed: run the tool again as tools/crunch_art.cpp says";
}

// The bytes of the array that the tool wrote for one drawing.
std::vector<std::uint8_t> ToolBytes(const std::string& drawing) {
  // A name of its own for every run: the tests may run side by side in separate processes.
  static int drawings = 0;
  const auto path =
      std::filesystem::temp_directory_path() /
      ("crunch_art_test_" + std::to_string(getpid()) + "_" + std::to_string(++drawings) + ".txt");
  // The unnamed stream is destroyed at the end of this statement, which flushes and closes the
  // file before the tool opens it.
  std::ofstream(path, std::ios::binary) << drawing;
  const CommandResult made = RunCommand(kTool + " " + path.string() + " SampleData 2>/dev/null");
  // Removed before the status is looked at, so that a refused drawing leaves no file behind
  // either.
  std::filesystem::remove(path);
  std::vector<std::uint8_t> bytes;
  // An empty vector stands for a refusal, and the tests check for it with empty().
  if (made.status != 0) return bytes;
  // Cutting at the array's name keeps hex numbers in the text before it from being taken for data.
  const std::string array = made.output.substr(made.output.find("kSampleData[]"));
  const std::regex hex("0x([0-9A-F]{2})");
  for (auto it = std::sregex_iterator(array.begin(), array.end(), hex);
       it != std::sregex_iterator(); ++it) {
    // Group 1 is the two digits without their prefix: 0x1B gives "1B", read in base 16 as 27.
    bytes.push_back(static_cast<std::uint8_t>(std::stoi((*it)[1].str(), nullptr, 16)));
  }
  return bytes;
}

// Builds the text of a drawing file, one line for each row. The comment line in front is not one
// of the 25 rows, so each drawing made here also needs the tool to pass over it.
std::string Rows(const std::vector<std::string>& rows) {
  std::string text = "# a comment\n";
  for (const auto& row : rows) text += row + "\n";
  return text;
}

// The length is narrowed to 16 bits for Uncrunch, so the data must be shorter than 65,536 bytes.
Screen DecodeOntoUntouched(const std::uint8_t* data, std::size_t length) {
  Screen screen;
  screen.fill(kUntouched);
  Uncrunch(data, screen, static_cast<std::uint16_t>(length));
  return screen;
}

// Columns and rows count from 1, with (1,1) at the top left. There is no range check here, so
// callers must stay within the screen.
Cell At(const Screen& screen, int column, int row) {
  return screen[ScreenIndex(column, row)];
}

// Blink, background and foreground changes, characters below 1Ch, long runs, rows left out: the
// tool's codes give back exactly the cells of the drawing.
TEST(ScreenData, TheToolsCodesDecodeToTheDrawing) {
  // Each row opens with an attribute in two hex digits, or two spaces to keep the one in force,
  // and then a bar. Index i of the vector is screen row i + 1.
  std::vector<std::string> rows(25, "  |");
  rows[0] = "8E|";
  rows[1] =
      "  |ab {1F}x{9A}\u263A\u263A{A0}yyyyyy";  // 1Fh: white on blue; 9Ah blinks; smileys are 01h
  // One character across all 80 columns makes the longest run a row can hold, and the row after it
  // must still start at column 1.
  rows[3] = "07|" + std::string(80, '-');
  // Columns 1 and 2 are spaces in 07h, carried over from the row before, columns 3 and 4 are
  // spaces in 70h, and z stands in column 5. The three spaces after z must leave no trace.
  rows[4] = "  |  {70}  {07}z   ";
  const auto bytes = ToolBytes(Rows(rows));
  ASSERT_FALSE(bytes.empty());
  // 8Eh is foreground Eh, background 0 and the blink bit, so it takes three codes. The title
  // screen's 0Ch has no blink and opens with two.
  EXPECT_EQ(std::vector<std::uint8_t>(bytes.begin(), bytes.begin() + 3),
            (std::vector<std::uint8_t>{0x0E, 0x10, 0x1B}))
      << "the data opens by setting its first attribute in full";
  const Screen screen = DecodeOntoUntouched(bytes.data(), bytes.size());
  // A cell has its attribute in the high byte and its character in the low one, so 8E61h is an a
  // (61h) in 8Eh. The first two characters and the space take columns 1 to 3, x column 4, the
  // smileys 5 and 6, and the six y columns 7 to 12. The 8Eh was set by row 1, which writes no cell
  // itself.
  const std::vector<std::pair<int, Cell>> row2 = {{1, 0x8E61}, {2, 0x8E62}, {3, 0x8E20},
                                                  {4, 0x1F78}, {5, 0x9A01}, {6, 0x9A01},
                                                  {7, 0xA079}, {12, 0xA079}};
  for (const auto& [column, cell] : row2) EXPECT_EQ(At(screen, column, 2), cell) << column;
  for (int column = 1; column <= kScreenColumns; ++column) {
    EXPECT_EQ(At(screen, column, 1), kUntouched);
    EXPECT_EQ(At(screen, column, 3), kUntouched);
    EXPECT_EQ(At(screen, column, 4), 0x072D) << column;
    if (column > 12) {
      EXPECT_EQ(At(screen, column, 2), kUntouched) << column;
    }
  }
  EXPECT_EQ(At(screen, 1, 5), 0x0720);
  EXPECT_EQ(At(screen, 3, 5), 0x7020) << "spaces keep their own attribute";
  EXPECT_EQ(At(screen, 5, 5), 0x077A);
  EXPECT_EQ(At(screen, 6, 5), kUntouched) << "trailing spaces are not written";
}

TEST(ScreenData, TheToolRefusesADrawingItCannotMake) {
  std::vector<std::string> rows(25, "  |");
  rows[0] = "0C|";
  // The blank drawing with a first attribute is accepted, so each refusal below comes from the one
  // thing changed in it.
  EXPECT_FALSE(ToolBytes(Rows(rows)).empty());
  std::vector<std::string> short_of_rows(rows.begin(), rows.end() - 1);
  EXPECT_TRUE(ToolBytes(Rows(short_of_rows)).empty()) << "24 rows";
  std::vector<std::string> too_wide = rows;
  too_wide[3] = "  |" + std::string(81, 'x');
  EXPECT_TRUE(ToolBytes(Rows(too_wide)).empty()) << "81 columns";
  std::vector<std::string> no_attribute(25, "  |");
  EXPECT_TRUE(ToolBytes(Rows(no_attribute)).empty()) << "no first attribute";
}

Screen Decode(const CrunchedScreen& data) {
  return DecodeOntoUntouched(data.data(), data.size());
}

// How far a row was written: every cell from column 1 to the returned one, none after it; and the
// last cell written is not a space.
int WrittenExtent(const Screen& screen, int row) {
  // Stops at the first untouched cell, so a row that was never written gives 0. A row written only
  // from a later column also gives 0, and the loop below then reports the gap. The bound is tested
  // first, so column 81 is never looked up.
  int extent = 0;
  while (extent < kScreenColumns && At(screen, extent + 1, row) != kUntouched) ++extent;
  for (int column = extent + 1; column <= kScreenColumns; ++column) {
    EXPECT_EQ(At(screen, column, row), kUntouched)
        << "a gap in row " << row << " at column " << column;
  }
  if (extent > 0) {
    EXPECT_NE(CellCharacter(At(screen, extent, row)), ' ') << "row " << row << " ends in a space";
  }
  return extent;
}

// The columns of the glyphs of the given rows (not spaces), grouped into runs that blank columns
// separate: one run per large letter.
std::vector<std::pair<int, int>> LetterColumns(const Screen& screen, int first_row, int last_row) {
  std::vector<std::pair<int, int>> letters;
  bool inside = false;
  // At column 81 the row loop's condition fails at once, so that column counts as blank and no
  // cell past the screen is read.
  for (int column = 1; column <= 81; ++column) {
    bool any = false;
    for (int row = first_row; row <= last_row && column <= kScreenColumns; ++row) {
      const Cell cell = At(screen, column, row);
      // Untouched cells and written spaces both count as blank, so it does not matter which of
      // them separates two letters.
      any = any || (cell != kUntouched && CellCharacter(cell) != ' ');
    }
    // A run must be opened before the next line extends it, or back() would have nothing to refer
    // to. Glyphs in columns 5 to 7 and in 9 give {5,7} and {9,9}.
    if (any && !inside) letters.push_back({column, column});
    if (any) letters.back().second = column;
    inside = any;
  }
  return letters;
}

// Returns the characters as raw code page 437 bytes without their attributes. An untouched cell
// comes out as EEh, so it cannot pass for a space in a comparison.
std::string Text(const Screen& screen, int column, int row, int length) {
  std::string text;
  for (int i = 0; i < length; ++i)
    text.push_back(static_cast<char>(CellCharacter(At(screen, column + i, row))));
  return text;
}

TEST(TitleScreenData, WritesRowsSevenToThirteenInLightRedFromColumnOne) {
  ASSERT_GE(TitleScreenData.size(), 2u);
  EXPECT_EQ(TitleScreenData[0], 0x0C);
  EXPECT_EQ(TitleScreenData[1], 0x10);
  const Screen screen = Decode(TitleScreenData);
  for (int row = 1; row <= 25; ++row) {
    const int extent = WrittenExtent(screen, row);
    // Compares two truth values, so a row outside 7 to 13 that was written fails just as a missing
    // one inside does.
    EXPECT_EQ(extent > 0, row >= 7 && row <= 13) << "row " << row;
    for (int column = 1; column <= extent; ++column) {
      ASSERT_EQ(CellAttribute(At(screen, column, row)), 0x0C) << column << "," << row;
    }
  }
  EXPECT_EQ(Text(screen, 1, 13, 71),
            "     t h e  o f i c i a l  d r a w i n g  p r o g r a m  o f  K e l p !");
}

TEST(TitleScreenData, LargeLettersInUpperHalfBlocksWithTheSmallLettersAboveTheirMiddles) {
  const Screen screen = Decode(TitleScreenData);
  for (int row = 8; row <= 12; ++row) {
    for (int column = 1; column <= kScreenColumns; ++column) {
      const Cell cell = At(screen, column, row);
      if (cell == kUntouched || CellCharacter(cell) == ' ') continue;
      EXPECT_EQ(CellCharacter(cell), 0xDF) << column << "," << row;
      EXPECT_TRUE(column >= 6 && column <= 71) << column << "," << row;
    }
  }
  const auto letters = LetterColumns(screen, 8, 12);
  const auto small = LetterColumns(screen, 7, 7);
  // These two must stop the test on failure, since the loops below index both lists from 0 to 7.
  ASSERT_EQ(letters.size(), 8u);
  ASSERT_EQ(small.size(), 8u);
  const std::string name = "tesserae";
  for (int k = 0; k < 8; ++k) {
    // Twice this column is compared with the sum of the large letter's first and last columns,
    // which avoids halves. For a letter over columns 6 to 11 the sum is 17, so column 8 (16) and
    // column 9 (18) pass, and column 7 (14) does not.
    const int column = small[k].first;
    EXPECT_EQ(small[k].second, column) << "one small letter each";
    EXPECT_EQ(CellCharacter(At(screen, column, 7)), name[k]);
    // The middle of an even-width letter falls between two cells: either of them is its middle.
    EXPECT_LE(std::abs(2 * column - (letters[k].first + letters[k].second)), 1) << name[k];
  }
  for (int k = 0; k < 8; ++k) {
    for (int row = 8; row <= 12; ++row) {
      // One half block anywhere within the letter's columns is enough for a row. The shape itself
      // is not checked.
      bool stroke = false;
      for (int column = letters[k].first; column <= letters[k].second; ++column) {
        stroke = stroke || CellCharacter(At(screen, column, row)) == 0xDF;
      }
      EXPECT_TRUE(stroke) << "every large letter is five rows high: letter " << k << ", row "
                          << row;
    }
  }
}

// The letter faces in full blocks, and their double-line shadow.
const std::set<std::uint8_t> kShadowGlyphs = {0xC9, 0xBB, 0xC8, 0xBC, 0xCD, 0xBA};

TEST(HelpScreenData, WritesTheLogoRowsAndTheKeyListAndLeavesTheRest) {
  const Screen screen = Decode(HelpScreenData);
  for (int row = 1; row <= 25; ++row) {
    const int extent = WrittenExtent(screen, row);
    // Rows 1 to 12 and 14 to 20 must be written. Row 13 and rows 21 to 25 must be left alone.
    EXPECT_EQ(extent > 0, row != 13 && row <= 20) << "row " << row;
  }
  for (int row = 1; row <= 12; ++row) {
    // The first word fills rows 1 to 6 between columns 5 and 74, the second rows 7 to 12 between
    // columns 21 and 55. The limits hold for glyphs only, as spaces may lie outside them.
    const int first = row <= 6 ? 5 : 21;
    const int last = row <= 6 ? 74 : 55;
    for (int column = 1; column <= kScreenColumns; ++column) {
      const Cell cell = At(screen, column, row);
      if (cell == kUntouched) continue;
      EXPECT_EQ(CellAttribute(cell), 0x0C) << column << "," << row;
      const std::uint8_t c = CellCharacter(cell);
      if (c == ' ') continue;
      EXPECT_TRUE(c == 0xDB || kShadowGlyphs.contains(c)) << column << "," << row << ": " << int{c};
      EXPECT_TRUE(column >= first && column <= last) << column << "," << row;
    }
  }
  EXPECT_EQ(LetterColumns(screen, 1, 6).size(), 8u) << "TESSERAE";
  EXPECT_EQ(LetterColumns(screen, 7, 12).size(), 4u) << "HELP";
}

TEST(HelpScreenData, EveryBlockCastsItsShadowBelowAndToTheRight) {
  const Screen screen = Decode(HelpScreenData);
  // Positions off the screen and untouched cells read as spaces, so the neighbour checks below can
  // ask for column 0 or row 0 without a test of their own.
  auto glyph = [&](int column, int row) -> std::uint8_t {
    if (column < 1 || column > kScreenColumns || row < 1 || row > kScreenRows) return ' ';
    const Cell cell = At(screen, column, row);
    return cell == kUntouched ? ' ' : CellCharacter(cell);
  };
  for (int row = 1; row <= 12; ++row) {
    bool face = false;
    for (int column = 1; column <= kScreenColumns; ++column) {
      const std::uint8_t c = glyph(column, row);
      if (c == 0xDB) {
        face = true;
        // The cells to the right, below and diagonally below right must each hold another face or
        // a piece of shadow. A face in column 80 would fail, because the cell beside it reads as a
        // space.
        for (auto [dc, dr] : {std::pair{1, 0}, {0, 1}, {1, 1}}) {
          const std::uint8_t next = glyph(column + dc, row + dr);
          EXPECT_TRUE(next == 0xDB || kShadowGlyphs.contains(next))
              << "no shadow at " << column + dc << "," << row + dr;
        }
      } else if (kShadowGlyphs.contains(c)) {
        // The same rule the other way round: a shadow needs a face to its left, above it or
        // diagonally above left.
        EXPECT_TRUE(glyph(column - 1, row) == 0xDB || glyph(column, row - 1) == 0xDB ||
                    glyph(column - 1, row - 1) == 0xDB)
            << "a shadow with no block to cast it at " << column << "," << row;
      }
    }
    // Rows 6 and 12 are the ones that divide by 6, and they may hold shadow but no face. Rows 1 to
    // 5 and 7 to 11 must each have a face.
    EXPECT_EQ(face, row % 6 != 0) << "faces five rows high, the shadow under them: row " << row;
  }
}

TEST(HelpScreenData, KeyListInRedAtColumnsTwelveAndFortyTwo) {
  const Screen screen = Decode(HelpScreenData);
  const std::pair<const char*, const char*> keys[] = {
      {"alt-a = change colors", "arrows = move cursor"},
      {"alt-s = save", "home = beginning of line"},
      {"alt-l = load", "end = end of line"},
      {"alt-c = clear screen", "pg up = up 5 lines"},
      {"alt-i = insert line", "pg down = down 5 lines"},
      {"alt-y = delete line", "insert = insert mode"},
      {"alt-u = pick up color", "delete = delete character"},
  };
  for (int i = 0; i < 7; ++i) {
    const int row = 14 + i;
    const std::string left = keys[i].first;
    const std::string right = keys[i].second;
    // Eleven spaces put the left entry at column 12, and filling up to 41 characters puts the
    // right one at column 42. "alt-s = save" has 12 characters, so the line is 23 long and gets 18
    // more spaces.
    std::string expected = std::string(11, ' ') + left;
    expected += std::string(41 - expected.size(), ' ') + right;
    EXPECT_EQ(WrittenExtent(screen, row), static_cast<int>(expected.size())) << row;
    EXPECT_EQ(Text(screen, 1, row, static_cast<int>(expected.size())), expected);
    for (int column = 1; column <= static_cast<int>(expected.size()); ++column) {
      // Only the margin of row 14 is still in the logo's 0Ch. From its first entry on everything
      // is 04h, the margins of the later rows included.
      const std::uint8_t wanted = row == 14 && column <= 11 ? 0x0C : 0x04;
      EXPECT_EQ(CellAttribute(At(screen, column, row)), wanted) << column << "," << row;
    }
  }
}

}  // namespace

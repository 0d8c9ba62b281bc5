// The crunched format's decoder against byte strings: every code, the runs, the new lines, the
// attribute arithmetic, and what it does with data that ends inside a code or leaves the screen.
#include "display/crunch.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "tests/support/headless_fixture.h"

namespace {

constexpr Cell kUntouched = 0xEEEE;  // no code in these tests writes this cell

using Screen = std::array<Cell, kScreenCells>;

// Decodes the first length bytes of data onto a screen of untouched cells. The screen lives on the
// heap, so that a store past its end is caught by the address sanitizer at once.
std::unique_ptr<Screen> Decode(const std::vector<std::uint8_t>& data, std::uint16_t length) {
  auto screen = std::make_unique<Screen>();
  screen->fill(kUntouched);
  Uncrunch(data.data(), *screen, length);
  return screen;
}
std::unique_ptr<Screen> Decode(const std::vector<std::uint8_t>& data) {
  return Decode(data, static_cast<std::uint16_t>(data.size()));
}

// count cells of the same value from 1-based (column, row), running on into the next rows.
struct Run {
  int column, row, count;
  Cell cell;
};

// The screen holds exactly these runs and nothing else was written.
void ExpectScreen(const Screen& screen, const std::vector<Run>& runs, const std::string& label) {
  Screen expected;
  expected.fill(kUntouched);
  for (const Run& run : runs) {
    for (int i = 0; i < run.count; ++i) expected[ScreenIndex(run.column, run.row) + i] = run.cell;
  }
  for (int i = 0; i < kScreenCells; ++i) {
    ASSERT_EQ(screen[i], expected[i])
        << label << ": column " << i % kScreenColumns + 1 << ", row " << i / kScreenColumns + 1;
  }
}

struct Case {
  const char* label;
  std::vector<std::uint8_t> data;
  std::vector<Run> runs;
};

TEST(Uncrunch, EveryCode) {
  const Case cases[] = {
      {"single cells in the attribute set",
       {0x0C, 0x10, 0x41, 0x42},
       {{1, 1, 1, 0x0C41}, {2, 1, 1, 0x0C42}}},
      {"the attribute starts at 00h", {0x1C, 0xFF}, {{1, 1, 1, 0x001C}, {2, 1, 1, 0x00FF}}},
      {"19h 00h is one space", {0x19, 0x00, 0x41}, {{1, 1, 1, 0x0020}, {2, 1, 1, 0x0041}}},
      {"19h FFh is 256 spaces, running on over the rows",
       {0x07, 0x19, 0xFF, 0x41},
       {{1, 1, 256, 0x0720}, {17, 4, 1, 0x0741}}},
      {"1Ah repeats any byte n + 1 times", {0x0E, 0x1A, 0x02, 0xDB}, {{1, 1, 3, 0x0EDB}}},
      {"1Ah is the way to the characters below 1Ch",
       {0x1A, 0x00, 0x18, 0x1A, 0x00, 0x00, 0x1A, 0x00, 0x1B},
       {{1, 1, 1, 0x0018}, {2, 1, 1, 0x0000}, {3, 1, 1, 0x001B}}},
      {"1Ah FFh is 256 cells", {0x1A, 0xFF, 0xB0}, {{1, 1, 256, 0x00B0}}},
      {"a foreground keeps the background", {0x14, 0x05, 0x41}, {{1, 1, 1, 0x4541}}},
      {"a background keeps the foreground", {0x05, 0x17, 0x41}, {{1, 1, 1, 0x7541}}},
      {"blink flips bit 7 and a background keeps it",
       {0x0A, 0x1B, 0x41, 0x13, 0x42, 0x1B, 0x43},
       {{1, 1, 1, 0x8A41}, {2, 1, 1, 0xBA42}, {3, 1, 1, 0x3A43}}},
      {"a foreground clears the blink bit again",
       {0x1B, 0x11, 0x41, 0x0C, 0x42},
       {{1, 1, 1, 0x9041}, {2, 1, 1, 0x1C42}}},
      {"new line goes below the line start and keeps the attribute",
       {0x04, 0x41, 0x41, 0x18, 0x42, 0x18, 0x18, 0x43},
       {{1, 1, 2, 0x0441}, {1, 2, 1, 0x0442}, {1, 4, 1, 0x0443}}},
      {"a line of more than 80 cells runs on, the next new line writes over it",
       {0x01, 0x1A, 0x59, 0x2A, 0x18, 0x42},  // 90 cells
       {{1, 1, 80, 0x012A}, {1, 2, 1, 0x0142}, {2, 2, 9, 0x012A}}},
  };
  for (const Case& c : cases) ExpectScreen(*Decode(c.data), c.runs, c.label);
}

// The count of remaining bytes covers the operands, so a screen ends exactly at its length and
// the bytes after it are never read.
TEST(Uncrunch, StopsAtTheLengthCountingTheOperands) {
  const std::vector<std::uint8_t> data = {0x41, 0x19, 0x01, 0x1A, 0x01, 0x43, 0x44, 0x45};
  ExpectScreen(*Decode(data, 6), {{1, 1, 1, 0x0041}, {2, 1, 2, 0x0020}, {4, 1, 2, 0x0043}},
               "length 6");
  ExpectScreen(*Decode(data, 7),
               {{1, 1, 1, 0x0041}, {2, 1, 2, 0x0020}, {4, 1, 2, 0x0043}, {6, 1, 1, 0x0044}},
               "length 7");
}

TEST(Uncrunch, DataThatEndsInsideACodeOrIsEmptyWritesNoMore) {
  // Past each length stand bytes that would write if they were read.
  const std::vector<std::uint8_t> run = {0x41, 0x1A, 0x05, 0x58, 0x59};
  ExpectScreen(*Decode(run, 0), {}, "length 0");
  ExpectScreen(*Decode(run, 2), {{1, 1, 1, 0x0041}}, "1Ah without operands");
  ExpectScreen(*Decode(run, 3), {{1, 1, 1, 0x0041}}, "1Ah without its character");
  const std::vector<std::uint8_t> spaces = {0x41, 0x19, 0x05, 0x58};
  ExpectScreen(*Decode(spaces, 2), {{1, 1, 1, 0x0041}}, "19h without its count");
}

TEST(Uncrunch, NothingIsWrittenBelowRowTwentyFive) {
  std::vector<std::uint8_t> to_last_row(24, 0x18);
  std::vector<std::uint8_t> run = to_last_row;
  run.insert(run.end(), {0x1A, 0xFF, 0xDB, 0x41});  // 257 cells from row 25, column 1
  ExpectScreen(*Decode(run), {{1, 25, 80, 0x00DB}}, "a run past the last cell");

  std::vector<std::uint8_t> below = to_last_row;
  below.insert(below.end(), {0x41, 0x18, 0x42, 0x18, 0x18, 0x19, 0xFF});
  ExpectScreen(*Decode(below), {{1, 25, 1, 0x0041}}, "new lines below row 25 write nothing");

  // The longest data there can be, all new lines and runs, still keeps to the screen.
  std::vector<std::uint8_t> longest;
  while (longest.size() + 3 <= 0xFFFF) longest.insert(longest.end(), {0x18, 0x19, 0xFF});
  ExpectScreen(*Decode(longest), {{1, 2, 80 * 24, 0x0020}}, "65535 bytes");
}

}  // namespace

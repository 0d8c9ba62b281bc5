// The .IDF reader: the header into view limits (clamped into their ranges, put in order), single
// cells and runs in row order, the end of the stream at 23,839 with runs that cross it, the cells'
// own end, truncated files, the byte limit, and the same from bytes cut into pieces anywhere.
#include "formats/idf_reader.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/picture_files.h"

namespace {

constexpr Cell kMarker = 0x9F2A;  // blink bit set, so a test's own cells never equal it

using Changed = std::map<std::pair<int, int>, Cell>;

std::string RunItem(std::uint16_t count, Cell cell) {
  return Word(0x0001) + Word(count) + Word(cell);
}
const std::string kUsualHeader = IdfHeader(0, 0, 79, 21);

std::span<const std::uint8_t> BytesOf(const std::string& text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

// A cell value for each position that is neither the run mark nor the marker.
Cell Distinct(int position) {
  return static_cast<Cell>(0x0100 + position);
}

std::vector<int> LimitsOf(const IdfReading& reading) {
  return {reading.limits.first_column, reading.limits.first_view_row, reading.limits.last_column,
          reading.limits.last_view_row};
}

// Cells marked, then read over.
class IdfReaderTest : public ::testing::Test {
 protected:
  IdfReading Read(const std::string& bytes) {
    for (auto& column : *cells_) column.fill(kMarker);
    return ReadIdfPicture(BytesOf(bytes), *cells_);
  }
  Changed ChangedCells() const {
    Changed changed;
    for (int c = 0; c < kCanvasColumns; ++c) {
      for (int r = 0; r < kCanvasRows; ++r) {
        if ((*cells_)[c][r] != kMarker) changed[{c, r}] = (*cells_)[c][r];
      }
    }
    return changed;
  }
  Cell At(int position) const { return (*cells_)[position % 80][position / 80]; }

  std::unique_ptr<PictureCells> cells_ = std::make_unique<PictureCells>();
};

TEST_F(IdfReaderTest, HeaderGivesTheViewLimitsAndCellsFillRowsFromTheTopLeft) {
  const IdfReading reading = Read(kUsualHeader + Word(0x0741) + Word(0x1F42) + Word(0x0000));
  EXPECT_TRUE(reading.header_read);
  EXPECT_EQ(LimitsOf(reading), (std::vector<int>{0, 0, 79, 21}));
  EXPECT_EQ(ChangedCells(), (Changed{{{0, 0}, 0x0741}, {{1, 0}, 0x1F42}, {{2, 0}, 0}}))
      << "the word 0000h is an ordinary cell";
}

TEST_F(IdfReaderTest, HeaderOutsideTheRangesOrTheWrongWayRoundIsClampedAndPutInOrder) {
  struct Case {
    std::vector<std::uint16_t> words;
    std::vector<int> limits;
  } cases[] = {
      {{10, 5, 20, 15}, {10, 5, 20, 15}},       {{80, 22, 0xFFFF, 300}, {79, 21, 79, 21}},
      {{0xFFFF, 0x8000, 0, 0}, {0, 0, 79, 21}},  // clamped, then put in order
      {{70, 20, 10, 3}, {10, 3, 70, 20}},       {{900, 65535, 3, 40}, {3, 21, 79, 21}},
  };
  for (const Case& c : cases) {
    const IdfReading reading = Read(IdfHeader(c.words[0], c.words[1], c.words[2], c.words[3]));
    EXPECT_EQ(LimitsOf(reading), c.limits);
    EXPECT_TRUE(ChangedCells().empty());
  }
}

TEST_F(IdfReaderTest, OneRunOf23839FillsUpToColumn78OfRow297AndEndsTheStream) {
  Read(kUsualHeader + RunItem(23839, 0x4EDB) + Word(0x0741) + std::string(1000, '\x55'));
  EXPECT_EQ(ChangedCells().size(), 23839u);
  EXPECT_EQ((*cells_)[78][297], 0x4EDB);
  EXPECT_EQ((*cells_)[79][297], kMarker);
  EXPECT_EQ((*cells_)[0][298], kMarker);
}

TEST_F(IdfReaderTest, SingleCellsFillTheSameCellsInRowOrderAndNothingAfterTheStreamIsRead) {
  std::string bytes = kUsualHeader;
  for (int p = 0; p < 23839; ++p) bytes += Word(Distinct(p));
  bytes += Word(0x0741) + RunItem(500, 0x0742);
  Read(bytes);
  ASSERT_EQ(ChangedCells().size(), 23839u);
  for (int p = 0; p < 23839; ++p) ASSERT_EQ(At(p), Distinct(p)) << p;
  EXPECT_EQ((*cells_)[79][297], kMarker);
}

TEST_F(IdfReaderTest, RunThatCrossesTheEndIsStoredWholeUpToTheArraysLastCell) {
  struct Case {
    const char* what;
    std::string stream;
    int last_stored;  // the position of the last cell the stream stores
  } cases[] = {
      {"5 from 23,838 ends at row 298, column 2", RunItem(23838, 0x0130) + RunItem(5, 0x0231),
       23842},
      {"65,535 from 23,838 stops at the last cell, row 301",
       RunItem(23838, 0x0130) + RunItem(65535, 0x0231), 24159},
      {"65,535 from 0 fills every cell and no more", RunItem(65535, 0x0231), 24159},
  };
  for (const Case& c : cases) {
    Read(kUsualHeader + c.stream + Word(0x0741));
    EXPECT_EQ(ChangedCells().size(), static_cast<std::size_t>(c.last_stored + 1)) << c.what;
    EXPECT_EQ(At(c.last_stored), 0x0231) << c.what;
  }
}

TEST_F(IdfReaderTest, RunOfCountZeroStoresNothingAndTheRunMarkCellTravelsAsARunOfOne) {
  Read(kUsualHeader + Word(0x0741) + RunItem(0, 0x0758) + Word(0x0742) + RunItem(1, 0x0001));
  EXPECT_EQ(ChangedCells(), (Changed{{{0, 0}, 0x0741}, {{1, 0}, 0x0742}, {{2, 0}, 0x0001}}));
}

TEST_F(IdfReaderTest, FileEndingInsideTheStreamKeepsWhatWasReadAndTheLimits) {
  for (const std::string& tail : {Word(0x0741) + Word(0x0001) + Word(5),
                                  Word(0x0741) + Word(0x0001), Word(0x0741) + "\x42"}) {
    const IdfReading reading = Read(IdfHeader(5, 6, 70, 20) + tail);
    EXPECT_EQ(ChangedCells(), (Changed{{{0, 0}, 0x0741}}));
    EXPECT_TRUE(reading.header_read);
    EXPECT_EQ(LimitsOf(reading), (std::vector<int>{5, 6, 70, 20}));
  }
}

TEST_F(IdfReaderTest, FileTooShortForItsHeaderIsNoPicture) {
  const std::string header = IdfHeader(5, 6, 70, 20);
  for (std::size_t size = 0; size < 8; ++size) {
    EXPECT_FALSE(Read(header.substr(0, size)).header_read) << size;
    EXPECT_TRUE(ChangedCells().empty()) << size;
  }
  EXPECT_TRUE(Read(header).header_read);
}

// The Load File dialog feeds a file as it reads it: a piece may end inside a word, a header or a
// run.
TEST_F(IdfReaderTest, BytesCutIntoPiecesAnywhereGiveTheSameCellsAndLimits) {
  const std::string files[] = {
      IdfHeader(5, 6, 70, 20).substr(0, 7),
      IdfHeader(70, 20, 10, 3) + Word(0x0741) + RunItem(0, 0x0758) + RunItem(3, 0x0001) + "\x42",
      kUsualHeader + RunItem(23838, 0x0130) + Word(0x1F41) + RunItem(400, 0x0231) + Word(7),
  };
  for (const std::string& file : files) {
    const IdfReading whole = Read(file);
    const Changed whole_cells = ChangedCells();
    for (auto& column : *cells_) column.fill(kMarker);
    IdfReader reader;
    StartIdfReading(reader);
    for (std::size_t at = 0; at < file.size(); ++at) {
      if (!ReadIdfBytes(reader, BytesOf(file).subspan(at, 1), *cells_)) break;
    }
    EXPECT_EQ(ChangedCells(), whole_cells);
    EXPECT_EQ(reader.reading.header_read, whole.header_read);
    EXPECT_EQ(LimitsOf(reader.reading), LimitsOf(whole));
  }
}

// 1 MiB, the most read of any file (runs of count 0 move nothing): the word that ends at the
// limit is read, the one after it is not.
TEST_F(IdfReaderTest, ReadsOneMebibyteAndNotOneWordMore) {
  constexpr std::size_t kMost = std::size_t{1} << 20;
  std::string bytes = kUsualHeader;
  while (bytes.size() + 6 <= kMost - 2) bytes += RunItem(0, 0x0758);  // they move nothing
  const std::size_t zero_cells = (kMost - 2 - bytes.size()) / 2;
  bytes += std::string(2 * zero_cells, '\0') + Word(0x1E41) + Word(0x1E42);
  ASSERT_EQ(bytes.size(), kMost + 2);
  Read(bytes);
  EXPECT_EQ(At(static_cast<int>(zero_cells)), 0x1E41);
  EXPECT_EQ(At(static_cast<int>(zero_cells) + 1), kMarker);

  IdfReader reader;
  StartIdfReading(reader);
  EXPECT_FALSE(ReadIdfBytes(reader, BytesOf(bytes).first(kMost), *cells_))
      << "done at the limit, before a word past it comes";
}

}  // namespace

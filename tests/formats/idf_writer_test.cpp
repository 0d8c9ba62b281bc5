// The .idf writer: the header as given, single cells and runs (a run for four or more equal cells
// and always for 0001h), the stream up to position 23,839 with a last run that carries on over
// cells equal to it, the cells past the end counted, and the file read by our IDF reader.
#include "formats/idf_writer.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "formats/idf_reader.h"
#include "tests/formats/format_pictures.h"
#include "tests/support/headless_fixture.h"

namespace {

using format_test::WriteWith;

constexpr int kStreamEnd = 23839;
constexpr int kPictureCells = kCanvasColumns * kPictureRows;

void Set(PictureCells& cells, int position, Cell cell) {
  cells[position % kCanvasColumns][position / kCanvasColumns] = cell;
}

std::string SingleItem(Cell cell) {
  return Word(cell);
}
std::string RunItem(int count, Cell cell) {
  return Word(0x0001) + Word(static_cast<std::uint16_t>(count)) + Word(cell);
}

format_test::Written Idf(const PictureCells& cells, IdfViewLimits limits = {0, 0, 79, 21}) {
  const auto no_record = std::make_unique<SauceRecord>();
  return WriteWith([&](ByteSink& sink, WriteReport& report) {
    WriteIdfPicture(cells, limits, *no_record, sink, report);
  });
}

TEST(IdfWriterTest, WritesSingleCellsRunsAndALastRunThatCarriesOn) {
  struct Case {
    const char* what;
    std::vector<std::pair<int, Cell>> cells;  // position, cell; the rest empty
    std::string stream;
    int past_end = 0;
  };
  const std::vector<Case> cases = {
      {"empty picture: one run over all of it", {}, RunItem(kPictureCells, 0)},
      {"three equal cells stand alone, four make a run",
       {{0, 0x0741}, {1, 0x0741}, {2, 0x0741}, {3, 0x1E42}, {4, 0x1E42}, {5, 0x1E42}, {6, 0x1E42}},
       SingleItem(0x0741) + SingleItem(0x0741) + SingleItem(0x0741) + RunItem(4, 0x1E42) +
           RunItem(kPictureCells - 7, 0)},
      {"the run mark in a run of its own",
       {{1, 0x0001}, {2, 0x0741}},
       SingleItem(0) + RunItem(1, 0x0001) + SingleItem(0x0741) + RunItem(kPictureCells - 3, 0)},
      {"equal run marks in one run",
       {{0, 0x0001}, {1, 0x0001}},
       RunItem(2, 0x0001) + RunItem(kPictureCells - 2, 0)},
      {"a cell past the end is counted, the empty run stops before it",
       {{kPictureCells - 1, 0x0741}},
       RunItem(kPictureCells - 1, 0),
       1},
      {"the last run carries equal cells past the end",
       {{kStreamEnd - 1, 0x1FB0}, {kStreamEnd, 0x1FB0}, {kStreamEnd + 1, 0x0741}},
       RunItem(kStreamEnd - 1, 0) + RunItem(2, 0x1FB0),
       1},
      {"a single last cell ends the stream",
       {{kStreamEnd - 1, 0x1FB0}, {kStreamEnd, 0x0741}, {kStreamEnd + 5, 0x0741}},
       RunItem(kStreamEnd - 1, 0) + SingleItem(0x1FB0),
       2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto cells = format_test::EmptyPicture();
    for (const auto& [position, cell] : c.cells) Set(*cells, position, cell);
    const auto written = Idf(*cells);
    EXPECT_EQ(format_test::AsText(written.bytes), IdfHeader(0, 0, 79, 21) + c.stream);
    EXPECT_EQ(written.report.cells_past_end, c.past_end);
  }
}

TEST(IdfWriterTest, WritesTheLimitsAsTheyAre) {
  auto cells = format_test::EmptyPicture();
  const auto written = Idf(*cells, {200, 0xFFFF, 3, 0});
  EXPECT_EQ(format_test::AsText(written.bytes).substr(0, 8),
            Word(200) + Word(0xFFFF) + Word(3) + Word(0));
}

class IdfWriterReadTest : public HeadlessTest {};

// Rows 297..299 all one cell: the last run keeps them all, and stops at the picture's last row so
// that the reader stores nothing into rows 300 and 301.
TEST_F(IdfWriterReadTest, KeepsEqualCellsPastTheEndAndNothingBeyondThePicture) {
  auto cells = format_test::DensePicture();
  for (int row = 297; row < 300; ++row)
    for (int column = 0; column < kCanvasColumns; ++column) (*cells)[column][row] = 0x1FB0;
  const auto written = Idf(*cells);
  EXPECT_EQ(written.report.cells_past_end, 0);
  auto read = format_test::EmptyPicture();
  for (auto& column : *read) column[300] = column[301] = 0x9F2A;
  ReadIdfPicture(written.bytes, *read);
  for (int column = 0; column < kCanvasColumns; ++column) {
    for (int row = 0; row < kPictureRows; ++row)
      ASSERT_EQ((*read)[column][row], (*cells)[column][row]) << column << "," << row;
    EXPECT_EQ((*read)[column][300], 0x9F2A);
    EXPECT_EQ((*read)[column][301], 0x9F2A);
  }
}

TEST_F(IdfWriterReadTest, PutsBackTheRecordItOpenedWith) {
  auto cells = format_test::TypedPicture();
  auto opened = std::make_unique<SauceRecord>(NewSauceRecord("20000101"));
  opened->record[kSauceDataTypeAt] = 1;
  opened->record[kSauceFileTypeAt] = 9;
  const auto written = WriteWith([&](ByteSink& sink, WriteReport& report) {
    WriteIdfPicture(*cells, {0, 0, 79, 21}, *opened, sink, report);
  });
  auto sauce = std::make_unique<SauceRecord>();
  const auto picture = SplitSauce(written.bytes, *sauce);
  ASSERT_TRUE(sauce->present);
  EXPECT_EQ(sauce->record[kSauceDataTypeAt], 1);
  EXPECT_EQ(sauce->record[kSauceFileTypeAt], 9);
  EXPECT_EQ(SauceWord(*sauce, kSauceTInfo1At), 80);
  EXPECT_EQ(SauceWord(*sauce, kSauceTInfo2At), 10);
  EXPECT_EQ(SauceWord(*sauce, kSauceFileSizeAt), picture.size());
  auto read = format_test::EmptyPicture();
  ReadIdfPicture(picture, *read);
  for (int column = 0; column < kCanvasColumns; ++column)
    for (int row = 0; row < kPictureRows; ++row)
      ASSERT_EQ((*read)[column][row], (*cells)[column][row]);
}

}  // namespace

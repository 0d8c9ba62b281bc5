// The .bin and .xb readers and writers beyond the round trip: the refusals (too wide, too tall,
// cut short, not an XBin), narrower pictures placed at the left, the width from SAUCE, every kind
// of XBin run (across rows too), palettes and fonts skipped, rows 300 and 301 never touched, and
// what the writers put in their headers and records.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "formats/bin_format.h"
#include "formats/xbin_format.h"
#include "tests/formats/format_pictures.h"

namespace {

using Bytes = std::vector<std::uint8_t>;
using format_test::WriteWith;

// Both halves are nonzero, so a marked cell counts as drawn and differs from the 0 that readers
// store in cells the file does not cover.
constexpr Cell kMarker = 0x9F2A;  // no reader stores it unless a file holds it

// Copies by iterator, so NUL bytes inside the text are kept. A literal that contains one must be
// given its length, or the string would already end there.
Bytes B(const std::string& text) {
  return {text.begin(), text.end()};
}
// Low byte first, as both formats store their words: 300 is 012Ch and becomes 2Ch, 01h.
std::string Word16(int w) {
  return {static_cast<char>(w & 0xFF), static_cast<char>(w >> 8 & 0xFF)};
}
// Gives two bytes for each cell, the character before its attribute, which is the order of cells
// in both formats.
std::string Cells(int count, char character, char attribute) {
  std::string s;
  for (int i = 0; i < count; ++i) s += {character, attribute};
  return s;
}

// Fills whole columns, including rows 300 and 301 below the picture, so a reader that writes too
// far down leaves a trace.
std::unique_ptr<PictureCells> MarkedPicture() {
  auto cells = std::make_unique<PictureCells>();
  for (auto& column : *cells) column.fill(kMarker);
  return cells;
}

// A present record as SplitSauce would give it, with a binary text's width fields.
std::unique_ptr<SauceRecord> BinRecord(int tinfo1, int file_type, int data_type = 5) {
  auto sauce = std::make_unique<SauceRecord>(NewSauceRecord("20240101"));
  sauce->record[kSauceDataTypeAt] = static_cast<std::uint8_t>(data_type);
  sauce->record[kSauceFileTypeAt] = static_cast<std::uint8_t>(file_type);
  sauce->record[kSauceTInfo1At] = static_cast<std::uint8_t>(tinfo1 & 0xFF);
  sauce->record[kSauceTInfo1At + 1] = static_cast<std::uint8_t>(tinfo1 >> 8);
  return sauce;
}

// Gives the 11 bytes of an XBin header: five of magic, width, height, font height and flags. In
// the flags 1 is a palette, 2 a font, 4 compression, 8 no blinking and 10h a font of 512
// characters.
std::string XbinHeader(int width, int height, int font_height, int flags) {
  return std::string("XBIN\x1A", 5) + Word16(width) + Word16(height) +
         static_cast<char>(font_height) + static_cast<char>(flags);
}

// Means something only for cells that began as MarkedPicture, since it looks for the marker in the
// two rows below the picture.
void ExpectUntouchedOutside(const PictureCells& cells) {
  for (int column = 0; column < kCanvasColumns; ++column) {
    EXPECT_EQ(cells[column][300], kMarker);
    EXPECT_EQ(cells[column][301], kMarker);
  }
}

TEST(BinReaderTest, RefusesWhatTheCanvasCannotHoldAndChangesNothing) {
  struct Case {
    const char* what;
    Bytes picture;
    std::unique_ptr<SauceRecord> sauce;
  };
  // The sizes stand just past the limits where they can: 81 columns is one too many, and 80 * 300
  // + 1 cells put a single cell into row 301, so a row that is only begun counts as well. The 100
  // columns come from file type 50, with TInfo1 at 0.
  std::vector<Case> cases;
  cases.push_back({"160 columns by TInfo1", B(Cells(160, 'a', 7)), BinRecord(160, 80)});
  cases.push_back({"81 columns by TInfo1", B(Cells(81, 'a', 7)), BinRecord(81, 40)});
  cases.push_back({"100 columns by FileType", B(Cells(100, 'a', 7)), BinRecord(0, 50)});
  cases.push_back(
      {"301 rows of 80", B(Cells(80 * 300 + 1, 'a', 7)), std::make_unique<SauceRecord>()});
  cases.push_back({"601 rows of 40", B(Cells(40 * 600 + 1, 'a', 7)), BinRecord(40, 20)});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto cells = MarkedPicture();
    // Starts as null, so a message found afterwards was put there by the reader; the length check
    // below asks for more than a word or two.
    const char* error = nullptr;
    EXPECT_FALSE(ReadBinPicture(c.picture, *c.sauce, *cells, error));
    ASSERT_NE(error, nullptr);
    EXPECT_GT(std::string(error).size(), 10u);
    EXPECT_EQ(PictureHeight(*cells), kPictureRows);  // every cell still the marker
    EXPECT_EQ((*cells)[0][0], kMarker);
  }
}

TEST(BinReaderTest, PlacesCellsByTheWidthItIsGiven) {
  struct Case {
    const char* what;
    Bytes picture;
    std::unique_ptr<SauceRecord> sauce;
    int width;
  };
  std::string numbered;  // cell k: character k mod 256, attribute k / 256 + 1
  // The attribute starts at 1, so even cell 0, whose character is 0, differs from an empty cell.
  // The characters repeat after 256 cells, but the attribute then moves on by one, and a shift by
  // whole blocks shows too.
  for (int k = 0; k < 2 * 80 * 300; ++k)
    numbered += {static_cast<char>(k), static_cast<char>(k / 256 + 1)};
  // The lengths are in bytes, two for each cell: 2 * 80 * 7 + 2 * 5 is seven rows and five cells
  // of the eighth. Where TInfo1 says 40 and the file type 160 columns, TInfo1 must win, or the
  // picture would be refused as too wide. Under data type 1 the file type is no width, and the 80
  // columns of a file without a record apply.
  std::vector<Case> cases;
  cases.push_back({"80 without a record", B(numbered.substr(0, 2 * 80 * 7 + 2 * 5)),
                   std::make_unique<SauceRecord>(), 80});
  cases.push_back({"odd last byte ignored", B(numbered.substr(0, 2 * 33 + 1)),
                   std::make_unique<SauceRecord>(), 80});
  cases.push_back({"300 full rows", B(numbered.substr(0, 2 * 80 * 300)), BinRecord(80, 40), 80});
  cases.push_back({"40 by TInfo1", B(numbered.substr(0, 2 * 40 * 300)), BinRecord(40, 0), 40});
  cases.push_back(
      {"TInfo1 before FileType", B(numbered.substr(0, 2 * 40 * 12)), BinRecord(40, 80), 40});
  cases.push_back({"20 by FileType", B(numbered.substr(0, 2 * 20 * 9 + 2)), BinRecord(0, 10), 20});
  cases.push_back({"FileType of another DataType is no width", B(numbered.substr(0, 2 * 100)),
                   BinRecord(0, 10, 1), 80});
  cases.push_back({"1 column", B(numbered.substr(0, 2 * 300)), BinRecord(1, 0), 1});
  // A file without a single cell is accepted and gives an empty picture.
  cases.push_back({"empty", {}, BinRecord(80, 40), 80});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto cells = MarkedPicture();
    // Starts as something other than null, so the check after the call shows that the reader
    // clears it on success.
    const char* error = "unset";
    ASSERT_TRUE(ReadBinPicture(c.picture, *c.sauce, *cells, error));
    EXPECT_EQ(error, nullptr);
    // Whole cells only: 67 bytes make 33 cells, and the odd last byte counts for nothing.
    const int count = static_cast<int>(c.picture.size() / 2);
    for (int row = 0; row < kPictureRows; ++row) {
      for (int column = 0; column < kCanvasColumns; ++column) {
        // Turns the reader's placement round: at width 40, column 5 of row 2 must hold cell 85.
        // Cells right of the width or past the end must be 0, not the marker, so the reader has to
        // clear what it does not fill.
        const int k = row * c.width + column;
        const Cell expected = column < c.width && k < count
                                  ? MakeScreenCell(static_cast<std::uint8_t>(k),
                                                   static_cast<std::uint8_t>(k / 256 + 1))
                                  : 0;
        ASSERT_EQ((*cells)[column][row], expected) << column << "," << row;
      }
    }
    ExpectUntouchedOutside(*cells);
  }
}

// The cell at column 79 of row 41 is a black space. It is nonzero and so counts as drawn, which
// makes the picture 42 rows high.
TEST(BinWriterTest, EndsAtTheLastDrawnRowWithARecordOf80Columns) {
  auto cells = format_test::EmptyPicture();
  (*cells)[5][0] = 0x8001;  // blink, a control character
  (*cells)[79][41] = 0x0020;
  const auto no_record = std::make_unique<SauceRecord>();
  const auto written = WriteWith([&](ByteSink& sink, WriteReport& report) {
    WriteBinPicture(*cells, *no_record, sink, report);
  });
  // 42 rows of 160 bytes, the 1Ah and a record of 128 bytes. The record is written although the
  // picture was opened with none, because the cells alone do not tell their width.
  ASSERT_EQ(written.bytes.size(), 42u * 160 + 1 + 128);
  EXPECT_EQ(written.bytes[42 * 160], 0x1A);
  // Column 79 begins at byte 158 of its row, character first, so this is the last drawn cell at
  // its proper place.
  EXPECT_EQ(written.bytes[41 * 160 + 158], 0x20);
  auto sauce = std::make_unique<SauceRecord>();
  EXPECT_EQ(SplitSauce(written.bytes, *sauce).size(), 42u * 160);
  ASSERT_TRUE(sauce->present);
  EXPECT_EQ(sauce->record[kSauceDataTypeAt], 5);
  // Half of 80 columns. It agrees with TInfo1 below, so a reader that goes by either field finds
  // the same width.
  EXPECT_EQ(sauce->record[kSauceFileTypeAt], 40);
  EXPECT_EQ(SauceWord(*sauce, kSauceTInfo1At), 80);
  EXPECT_EQ(SauceWord(*sauce, kSauceTInfo2At), 42);
  EXPECT_EQ(SauceWord(*sauce, kSauceFileSizeAt), 42 * 160);
  // The date takes the eight bytes before offset 90; a new record has zeros there, not a day.
  EXPECT_EQ(std::string(sauce->record.begin() + kSauceDateAt, sauce->record.begin() + 90),
            "00000000");
}

TEST(BinWriterTest, KeepsTheRecordItOpenedWithButNotItsComments) {
  auto cells = format_test::TypedPicture();
  // The opened record claims 160 columns, while the canvas is written at 80. The title must
  // survive, but the width has to follow what is really in the file.
  auto opened = BinRecord(160, 80);
  opened->record[kSauceTitleAt] = 'T';
  opened->comment_lines = 2;
  opened->comments.fill('c');
  const auto written = WriteWith(
      [&](ByteSink& sink, WriteReport& report) { WriteBinPicture(*cells, *opened, sink, report); });
  EXPECT_TRUE(written.report.comments_dropped);
  auto sauce = std::make_unique<SauceRecord>();
  const auto picture = SplitSauce(written.bytes, *sauce);
  EXPECT_EQ(picture.size(), 10u * 160);
  EXPECT_EQ(sauce->comment_lines, 0);
  // The count in the record has to go to 0 together with the comments, or a reader would look for
  // a comment block before the record that is not there.
  EXPECT_EQ(sauce->record[kSauceCommentsAt], 0);
  EXPECT_EQ(sauce->record[kSauceTitleAt], 'T');
  EXPECT_EQ(SauceWord(*sauce, kSauceTInfo1At), 80);
}

// Even with nothing drawn, one row of 160 bytes is written and TInfo2 says 1, not 0.
TEST(BinWriterTest, AnEmptyPictureIsOneEmptyRow) {
  auto cells = format_test::EmptyPicture();
  const auto no_record = std::make_unique<SauceRecord>();
  const auto written = WriteWith([&](ByteSink& sink, WriteReport& report) {
    WriteBinPicture(*cells, *no_record, sink, report);
  });
  auto sauce = std::make_unique<SauceRecord>();
  const auto picture = SplitSauce(written.bytes, *sauce);
  EXPECT_EQ(picture.size(), 160u);
  EXPECT_EQ(SauceWord(*sauce, kSauceTInfo2At), 1);
}

TEST(XbinReaderTest, RefusesWhatItCannotHoldOrReadWholeAndChangesNothing) {
  // In a run byte the top two bits are the kind and the low six the count less one. So 03h
  // announces four raw cells, or 8 bytes, where 7 follow; 43h a character and four attributes, 83h
  // an attribute and four characters, each one short. C6h gives 7 cells of the 8 needed. The
  // palette stops at 47 of its 48 bytes, and a font needs its height times 256 or 512.
  const struct {
    const char* what;
    // Run bytes and data are separate literals where the data begins with a letter such as a,
    // which would otherwise be read as another digit of the hex escape.
    std::string file;
  } cases[] = {
      {"width 81", XbinHeader(81, 1, 16, 0) + Cells(81, 'a', 7)},
      {"height 301", XbinHeader(80, 301, 16, 0) + Cells(80 * 301, 'a', 7)},
      {"width 65535", XbinHeader(65535, 1, 16, 0)},
      {"bad magic", "XBIM\x1A" + XbinHeader(80, 1, 16, 0).substr(5) + Cells(80, 'a', 7)},
      {"no 1Ah after XBIN", "XBIN " + XbinHeader(80, 1, 16, 0).substr(5) + Cells(80, 'a', 7)},
      {"empty", ""},
      {"truncated header", XbinHeader(80, 1, 16, 0).substr(0, 10)},
      {"truncated palette", XbinHeader(80, 1, 16, 1) + std::string(47, '\0')},
      {"truncated font", XbinHeader(80, 1, 8, 2) + std::string(8 * 256 - 1, '\0')},
      {"truncated 512-character font",
       XbinHeader(1, 1, 8, 0x12) + std::string(8 * 256, '\0') + Cells(1, 'a', 7)},
      {"truncated plain cells", XbinHeader(80, 2, 16, 0) + Cells(159, 'a', 7) + "a"},
      {"no runs at all", XbinHeader(80, 1, 16, 4)},
      {"truncated raw run", XbinHeader(4, 1, 16, 4) + "\x03" + Cells(3, 'a', 7) + "a"},
      {"truncated character run", XbinHeader(4, 1, 16, 4) + "\x43" + "a\x01\x02\x03"},
      {"truncated attribute run", XbinHeader(4, 1, 16, 4) + "\x83" + "\x07" + "abc"},
      {"truncated pair run", XbinHeader(4, 1, 16, 4) + "\xC3" + "a"},
      {"runs short of the last cell", XbinHeader(4, 2, 16, 4) + "\xC6" + "a\x07"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto cells = MarkedPicture();
    const char* error = nullptr;
    EXPECT_FALSE(ReadXbinPicture(B(c.file), *cells, error));
    ASSERT_NE(error, nullptr);
    EXPECT_GT(std::string(error).size(), 10u);
    EXPECT_EQ(PictureHeight(*cells), kPictureRows);
    EXPECT_EQ((*cells)[0][0], kMarker);
  }
}

TEST(XbinReaderTest, ReadsEveryKindOfRunAcrossRowsAndSkipsPaletteAndFont) {
  // A picture 6 wide and 4 high, its 24 cells in runs that cross the row ends.
  const std::string runs = std::string("\x01") + "A\x01" + "B\x02"  // raw: 2 cells
                           + "\x44" + "C" + "\x10\x20\x30\x40\x50"  // one character, 5 cells
                           + "\x86" + "\x1E" + "abcdefg"            // one attribute, 7 cells
                           + "\xC9" + "\xB0\x8F";                   // one pair, 10 cells
  // The last case replaces the final run of 10 with FFh, a run of 64, of which only the 10 cells
  // still missing may be stored. Flags 1Eh announce a font of 512 characters, 1,024 bytes at
  // height 2. If a palette or font were skipped by the wrong length, its filler would be read as
  // runs.
  const struct {
    const char* what;
    std::string file;
  } cases[] = {
      {"compressed", XbinHeader(6, 4, 16, 0x04) + runs},
      {"palette and font skipped",
       XbinHeader(6, 4, 8, 0x07) + std::string(48, '\x3F') + std::string(8 * 256, '\xFF') + runs},
      {"font height 0 means 16", XbinHeader(6, 4, 0, 0x06) + std::string(16 * 256, 'x') + runs},
      {"512 characters", XbinHeader(6, 4, 2, 0x1E) + std::string(2 * 512, 'x') + runs},
      {"trailing bytes ignored", XbinHeader(6, 4, 16, 0x04) + runs + "\xC0junk"},
      {"a run past the last cell is cut",
       XbinHeader(6, 4, 16, 0x04) + runs.substr(0, runs.size() - 3) + "\xFF\xB0\x8F"},
  };
  // The attribute is the high byte and the character the low one, so 1043h is C in attribute 10h.
  std::vector<Cell> expected = {0x0141, 0x0242, 0x1043, 0x2043, 0x3043, 0x4043, 0x5043};
  for (char c : std::string("abcdefg")) expected.push_back(MakeScreenCell(c, 0x1E));
  for (int i = 0; i < 10; ++i) expected.push_back(0x8FB0);
  // Stops a miscounted table here, before the loops below index it by row and column.
  ASSERT_EQ(expected.size(), 24u);

  // The same cells without compression, so both ways of storing must lead to an identical picture.
  std::string plain = XbinHeader(6, 4, 16, 0);
  for (Cell cell : expected)
    plain += {static_cast<char>(cell & 0xFF), static_cast<char>(cell >> 8)};

  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    for (const std::string& file : {c.file, plain}) {
      auto cells = MarkedPicture();
      const char* error = "unset";
      ASSERT_TRUE(ReadXbinPicture(B(file), *cells, error)) << error;
      EXPECT_EQ(error, nullptr);
      for (int row = 0; row < kPictureRows; ++row) {
        for (int column = 0; column < kCanvasColumns; ++column) {
          // Width 6 is the step from row to row in the file, not the canvas's 80: column 2 of row
          // 1 is cell 8. Outside the 6 by 4 cells the marker must have given way to 0.
          const Cell want = column < 6 && row < 4 ? expected[row * 6 + column] : Cell{0};
          ASSERT_EQ((*cells)[column][row], want) << column << "," << row;
        }
      }
      ExpectUntouchedOutside(*cells);
    }
  }
}

TEST(XbinReaderTest, TakesTheLargestPictureAndAnEmptyOne) {
  auto dense = format_test::DensePicture();
  // 11 bytes of header and 48,000 of cells, the greatest width and height that are accepted.
  std::string plain = XbinHeader(80, 300, 16, 0);
  for (int row = 0; row < 300; ++row)
    for (int column = 0; column < 80; ++column)
      plain += {static_cast<char>((*dense)[column][row] & 0xFF),
                static_cast<char>((*dense)[column][row] >> 8)};
  auto cells = MarkedPicture();
  const char* error = nullptr;
  ASSERT_TRUE(ReadXbinPicture(B(plain), *cells, error)) << error;
  for (int column = 0; column < 80; ++column)
    for (int row = 0; row < 300; ++row) ASSERT_EQ((*cells)[column][row], (*dense)[column][row]);

  // A width or height of 0 is valid and needs no data after the header, even with the compression
  // flag set. The refused case without runs differs in that its 80 cells are missing.
  for (const std::string& empty : {XbinHeader(0, 5, 16, 4), XbinHeader(80, 0, 16, 0)}) {
    cells = MarkedPicture();
    ASSERT_TRUE(ReadXbinPicture(B(empty), *cells, error)) << error;
    // The cells began as markers, so a height of 0 shows that an empty picture clears the canvas.
    EXPECT_EQ(PictureHeight(*cells), 0);
    ExpectUntouchedOutside(*cells);
  }
}

TEST(XbinWriterTest, WritesItsHeaderAndShortRuns) {
  auto cells = format_test::EmptyPicture();
  // The four rows are made so that a different kind of run is the shortest in each. In row 3
  // character and attribute both change from cell to cell, which leaves nothing to share.
  for (int column = 0; column < 80; ++column) {
    (*cells)[column][0] = 0x1EB0;  // one pair
    (*cells)[column][1] =
        MakeScreenCell(static_cast<std::uint8_t>('A' + column % 26), 0x1E);        // one attribute
    (*cells)[column][2] = MakeScreenCell('#', static_cast<std::uint8_t>(column));  // one character
    (*cells)[column][3] = MakeScreenCell(static_cast<std::uint8_t>(column),
                                         static_cast<std::uint8_t>(column));  // raw
  }
  const auto no_record = std::make_unique<SauceRecord>();
  const auto written = WriteWith([&](ByteSink& sink, WriteReport& report) {
    WriteXbinPicture(*cells, *no_record, sink, report);
  });
  const std::string text = format_test::AsText(written.bytes);
  // Compression is the only flag: neither palette nor font is written, though the font height is
  // still given as 16.
  EXPECT_EQ(text.substr(0, 11), XbinHeader(80, 4, 16, 0x04));
  // Row 0: pair runs of 64 and 16 (6 bytes). Row 1: one attribute, 64 + 16 characters (84 bytes).
  // Row 2: one character, 64 + 16 attributes (84 bytes). Row 3: raw, 64 + 16 pairs (162 bytes).
  EXPECT_EQ(text.substr(11, 6), "\xFF\xB0\x1E\xCF\xB0\x1E");
  // The first byte of row 1: 80h for a shared attribute plus 63 for 64 characters.
  EXPECT_EQ(static_cast<std::uint8_t>(text[17]), 0xBF);
  // A run holds at most 64 cells, so a row of 80 takes two. Rows 1 and 2 need 2 + 64 and 2 + 16
  // bytes each, row 3 needs 1 + 128 and 1 + 32.
  EXPECT_EQ(written.bytes.size(), 11u + 6 + 84 + 84 + 162);
  auto sauce = std::make_unique<SauceRecord>();
  SplitSauce(written.bytes, *sauce);
  EXPECT_FALSE(sauce->present);  // a new picture gets none
}

TEST(XbinWriterTest, KeepsTheRecordItOpenedWithAndWritesAtLeastOneRow) {
  auto cells = format_test::EmptyPicture();
  auto opened = std::make_unique<SauceRecord>(NewSauceRecord("19990101"));
  opened->comment_lines = 1;
  opened->comments.fill('z');
  const auto written = WriteWith([&](ByteSink& sink, WriteReport& report) {
    WriteXbinPicture(*cells, *opened, sink, report);
  });
  auto sauce = std::make_unique<SauceRecord>();
  const auto picture = SplitSauce(written.bytes, *sauce);
  ASSERT_TRUE(sauce->present);
  EXPECT_EQ(sauce->comment_lines, 1);
  // Data type 6 is XBin, which has no file types of its own, so that field is 0.
  EXPECT_EQ(sauce->record[kSauceDataTypeAt], 6);
  EXPECT_EQ(sauce->record[kSauceFileTypeAt], 0);
  EXPECT_EQ(SauceWord(*sauce, kSauceTInfo1At), 80);
  EXPECT_EQ(SauceWord(*sauce, kSauceTInfo2At), 1);
  EXPECT_EQ(SauceWord(*sauce, kSauceFileSizeAt), picture.size());
  // The header gives a height of 1 although nothing is drawn, in step with TInfo2 above.
  EXPECT_EQ(format_test::AsText({picture.begin(), picture.begin() + 11}), XbinHeader(80, 1, 16, 4));
  auto read = MarkedPicture();
  const char* error = nullptr;
  ASSERT_TRUE(ReadXbinPicture(picture, *read, error)) << error;
  // The row written for an empty picture holds empty cells, so after reading it back over the
  // markers the height is 0 again and not 1.
  EXPECT_EQ(PictureHeight(*read), 0);
}

}  // namespace

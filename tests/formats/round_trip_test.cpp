// Every writer against the reader the editor opens its files with, over a table of pictures: .bin
// and .xb through their own readers, .ans and .asc through our ANSI reader, .idf through our IDF
// reader. Each format's cells come back equal but for the exceptions it names, and the report
// counts exactly the cells that differ. Also the largest picture every writer can be asked for.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "formats/ansi_reader.h"
#include "formats/ansi_writer.h"
#include "formats/bin_format.h"
#include "formats/idf_reader.h"
#include "formats/idf_writer.h"
#include "formats/xbin_format.h"
#include "platform/headless/headless.h"
#include "tests/formats/format_pictures.h"
#include "tests/support/headless_fixture.h"

namespace {

using format_test::WriteWith;
using format_test::Written;

constexpr IdfViewLimits kLimits{1, 2, 78, 20};

enum class Format { kAnsi, kAscii, kBin, kXbin, kIdf };

const char* NameOf(Format format) {
  switch (format) {
    case Format::kAnsi: return ".ans";
    case Format::kAscii: return ".asc";
    case Format::kBin: return ".bin";
    case Format::kXbin: return ".xb";
    case Format::kIdf: return ".idf";
  }
  return "?";
}

constexpr Format kFormats[] = {Format::kAnsi, Format::kAscii, Format::kBin, Format::kXbin,
                               Format::kIdf};

Written Write(Format format, const PictureCells& cells, const SauceRecord& sauce) {
  return WriteWith([&](ByteSink& sink, WriteReport& report) {
    switch (format) {
      case Format::kAnsi: WriteAnsiPicture(cells, sauce, sink, report); break;
      case Format::kAscii: WriteAsciiPicture(cells, sauce, sink, report); break;
      case Format::kBin: WriteBinPicture(cells, sauce, sink, report); break;
      case Format::kXbin: WriteXbinPicture(cells, sauce, sink, report); break;
      case Format::kIdf: WriteIdfPicture(cells, kLimits, sauce, sink, report); break;
    }
  });
}

// The file read back as the editor reads it (SAUCE split off first), into empty cells.
std::unique_ptr<PictureCells> ReadBack(Format format, const std::vector<std::uint8_t>& file) {
  auto sauce = std::make_unique<SauceRecord>();
  const auto picture = SplitSauce(file, *sauce);
  auto cells = format_test::EmptyPicture();
  const char* error = nullptr;
  switch (format) {
    case Format::kAnsi:
    case Format::kAscii: ReadAnsiPicture(picture, AnsiStop::kAtRow300, *cells); break;
    case Format::kIdf: {
      const IdfReading reading = ReadIdfPicture(picture, *cells);
      EXPECT_TRUE(reading.header_read);
      EXPECT_EQ(reading.limits.first_column, kLimits.first_column);
      EXPECT_EQ(reading.limits.first_view_row, kLimits.first_view_row);
      EXPECT_EQ(reading.limits.last_column, kLimits.last_column);
      EXPECT_EQ(reading.limits.last_view_row, kLimits.last_view_row);
      break;
    }
    case Format::kBin: EXPECT_TRUE(ReadBinPicture(picture, *sauce, *cells, error)) << error; break;
    case Format::kXbin: EXPECT_TRUE(ReadXbinPicture(picture, *cells, error)) << error; break;
  }
  return cells;
}

// The cells that came back different, sorted by what the format says it cannot keep; a cell
// changed in any other way is a failure.
struct Differences {
  int controls = 0, blinks = 0, black_spaces = 0, colours = 0, trailing_spaces = 0, past_end = 0;
};

bool IsSpaceOrEmpty(Cell cell) {
  return CellCharacter(cell) <= 0x20;
}

Differences Compare(Format format, const PictureCells& wrote, const PictureCells& read) {
  Differences d;
  for (int row = 0; row < kPictureRows; ++row) {
    for (int column = 0; column < kCanvasColumns; ++column) {
      const Cell o = wrote[column][row], b = read[column][row];
      if (o == b) continue;
      const std::uint8_t oc = CellCharacter(o), oa = CellAttribute(o);
      const std::uint8_t printable = oc < 0x20 ? std::uint8_t{' '} : oc;
      bool explained = false;
      if (format == Format::kAnsi) {
        if (o == 0 && column == 78 && wrote[79][row] != 0 && b == MakeScreenCell(' ', 0)) {
          ++d.black_spaces;
          explained = true;
        } else if (o != 0 && CellCharacter(b) == printable && CellAttribute(b) == (oa & 0x7F)) {
          d.controls += oc < 0x20;
          d.blinks += (oa & 0x80) != 0;
          explained = true;
        }
      } else if (format == Format::kAscii) {
        bool trailing = true;
        for (int c = column; c < kCanvasColumns; ++c)
          trailing = trailing && IsSpaceOrEmpty(wrote[c][row]);
        if (b == 0 && trailing) {
          ++d.trailing_spaces;
          explained = true;
        } else if (b == MakeScreenCell(printable, 0x07)) {
          ++d.colours;
          explained = true;
        }
      } else if (format == Format::kIdf) {
        if (b == 0 && row * kCanvasColumns + column >= 23839) {
          ++d.past_end;
          explained = true;
        }
      }
      if (!explained) {
        ADD_FAILURE() << NameOf(format) << ": cell " << column << "," << row << " written as "
                      << std::hex << o << ", read back as " << b;
        return d;
      }
    }
  }
  return d;
}

class RoundTripTest : public HeadlessTest {};

TEST_F(RoundTripTest, EveryFormatGivesBackItsCellsButForWhatItCounts) {
  headless::Reset();
  ResetEditorState();
  struct Picture {
    const char* name;
    std::unique_ptr<PictureCells> cells;
  };
  std::vector<Picture> pictures;
  pictures.push_back({"typed", format_test::TypedPicture()});
  pictures.push_back({"dense", format_test::DensePicture()});
  pictures.push_back({"loaded from .idf", format_test::IdfLoadedPicture()});
  const auto no_record = std::make_unique<SauceRecord>();
  Differences totals;

  for (const Picture& picture : pictures) {
    for (Format format : kFormats) {
      SCOPED_TRACE(std::string(picture.name) + " as " + NameOf(format));
      const Written written = Write(format, *picture.cells, *no_record);
      ASSERT_FALSE(written.overflow);
      const auto read = ReadBack(format, written.bytes);
      const Differences d = Compare(format, *picture.cells, *read);
      const WriteReport& r = written.report;
      EXPECT_EQ(r.control_cells, d.controls);
      EXPECT_EQ(r.blink_cells, d.blinks);
      EXPECT_EQ(r.black_space_cells, d.black_spaces);
      EXPECT_EQ(r.cells_past_end, d.past_end);
      EXPECT_EQ(r.colours_dropped, format == Format::kAscii);
      EXPECT_FALSE(r.comments_dropped);
      totals.controls += d.controls;
      totals.blinks += d.blinks;
      totals.black_spaces += d.black_spaces;
      totals.colours += d.colours;
      totals.trailing_spaces += d.trailing_spaces;
      totals.past_end += d.past_end;
    }
  }
  // The pictures reach every exception somewhere, or the counts above prove nothing.
  EXPECT_GT(totals.controls, 0);
  EXPECT_GT(totals.blinks, 0);
  EXPECT_GT(totals.black_spaces, 0);
  EXPECT_GT(totals.colours, 0);
  EXPECT_GT(totals.trailing_spaces, 0);
  EXPECT_GT(totals.past_end, 0);
}

// The most any writer needs: every cell's colours differing from its neighbours' in all four ways,
// each change one that needs a reset and three more parameters (blink on and bold off, then bold
// on and blink off: ESC[0;5;32;44m, 12 bytes, and the character: the most a cell can cost), and a
// full comment block.
TEST(LargestPictureTest, FitsEveryWriter) {
  auto cells = format_test::EmptyPicture();
  for (int k = 0; k < kCanvasColumns * kPictureRows; ++k) {
    const std::uint8_t attribute =
        k % 2 == 0 ? 0x92 : 0x3C;  // blink green on blue, light red on cyan
    (*cells)[k % kCanvasColumns][k / kCanvasColumns] = MakeScreenCell(
        static_cast<std::uint8_t>(k % 2 == 0 ? 1 + k % 250 : 0x40 + k % 190), attribute);
  }
  auto sauce = std::make_unique<SauceRecord>(NewSauceRecord("20240101"));
  sauce->comment_lines = kMostCommentLines;
  sauce->comments.fill('c');
  for (Format format : kFormats) {
    SCOPED_TRACE(NameOf(format));
    const Written written = Write(format, *cells, *sauce);
    EXPECT_FALSE(written.overflow);
    EXPECT_LT(written.bytes.size(), kMostPictureBytes);
    if (format == Format::kAnsi) {
      const std::size_t record = 1 + 5 + 64 * kMostCommentLines + kSauceRecordBytes;
      // The first cell needs no reset: ESC[5;32;44m.
      EXPECT_EQ(written.bytes.size(), 4 + 13 * kCanvasColumns * kPictureRows - 2 + 6 + record);
    }
  }
}

// Cells can spell a record: "SAUCE00" as seven characters, or as the bytes of four cells starting
// at a cell's character or at its attribute, anywhere in two rows of other cells. A file written
// without a record must never be read back as having one, wherever the spelling lands.
TEST_F(RoundTripTest, APictureThatSpellsARecordIsNotTakenForOne) {
  const std::vector<std::vector<Cell>> spellings = {
      {0x0753, 0x0741, 0x0755, 0x0743, 0x0745, 0x0730, 0x0730},
      {0x4153, 0x4355, 0x3045, 0x0730},
      {0x5361, 0x5541, 0x4543, 0x3030},
  };
  const auto no_record = std::make_unique<SauceRecord>();
  for (Format format : {Format::kAnsi, Format::kAscii, Format::kXbin, Format::kIdf}) {
    SCOPED_TRACE(NameOf(format));
    int guarded = 0;
    for (const auto& spelling : spellings) {
      for (int at = 0; at + static_cast<int>(spelling.size()) <= 2 * kCanvasColumns; ++at) {
        auto cells = format_test::EmptyPicture();
        for (int k = 0; k < 2 * kCanvasColumns; ++k) {
          // Around the characters, more characters in one colour: the text's bytes stand alone.
          const auto& s = spelling;
          const auto attribute = static_cast<std::uint8_t>(s.size() == 7 ? 0x07 : 0x10 + k % 7);
          const Cell cell =
              k >= at && k < at + static_cast<int>(s.size())
                  ? s[k - at]
                  : MakeScreenCell(static_cast<std::uint8_t>('a' + k % 26), attribute);
          (*cells)[k % kCanvasColumns][k / kCanvasColumns] = cell;
        }
        const Written written = Write(format, *cells, *no_record);
        auto sauce = std::make_unique<SauceRecord>();
        SplitSauce(written.bytes, *sauce);
        ASSERT_FALSE(sauce->present) << "spelled at " << at;
        const std::vector<std::uint8_t> unguarded(written.bytes.begin(), written.bytes.end() - 1);
        if (written.bytes.back() == 0x1A)
          guarded += SplitSauce(unguarded, *sauce).size() < unguarded.size();
      }
    }
    EXPECT_GT(guarded, 0) << "no spelling landed on the record's place";
  }
}

// An empty canvas stays empty in every format (an .asc of it is no bytes at all).
class EmptyPictureTest : public HeadlessTest {};

TEST_F(EmptyPictureTest, ReadsBackEmptyFromEveryFormat) {
  const auto empty = format_test::EmptyPicture();
  const auto no_record = std::make_unique<SauceRecord>();
  for (Format format : kFormats) {
    SCOPED_TRACE(NameOf(format));
    const Written written = Write(format, *empty, *no_record);
    EXPECT_EQ(written.bytes.empty(), format == Format::kAscii);
    EXPECT_EQ(PictureHeight(*ReadBack(format, written.bytes)), 0);
  }
}

}  // namespace

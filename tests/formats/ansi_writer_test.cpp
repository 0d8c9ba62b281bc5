// The .ans and .asc writers byte by byte: the shortest colour change (changes only, or a reset and
// what differs from light grey on black), bold and blink turned off by a reset, cursor-forward over
// empty cells but never to the last column, the row ends after full rows, characters below 20h.
// Then every pair of attributes in turn, read by a model of a renderer that wraps at column 80,
// acts on LF and adds 8 for every SGR 1: each cell comes out as written, blink included, and no
// sequence is longer than such renderers take.
#include "formats/ansi_writer.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "tests/formats/format_pictures.h"

namespace {

using format_test::AsText;
using format_test::WriteWith;

// A macro, not a constant, so the compiler joins it with the literals beside it. The hex escape
// ends with its own literal, so what follows in the next one cannot be read as more hex digits.
#define ESC "\x1B"

// One run of text in a single attribute, starting at a column and row counted from 0. The text is
// a std::string with its own length, so a case can place a NUL character in the middle of it.
struct Placed {
  int column, row;
  std::string text;
  std::uint8_t attribute;
};

// Builds a picture from a list of runs laid over an empty one, so a case names just the cells it
// cares about and the rest stay holes.
std::unique_ptr<PictureCells> Picture(const std::vector<Placed>& placed) {
  auto cells = format_test::EmptyPicture();
  for (const Placed& p : placed) format_test::PutText(*cells, p.column, p.row, p.text, p.attribute);
  return cells;
}

// Writes with a default record, which counts as absent: the bytes then end with the picture, and
// the tables below can compare the whole output.
format_test::Written Ansi(const PictureCells& cells) {
  const auto no_record = std::make_unique<SauceRecord>();
  return WriteWith([&](ByteSink& sink, WriteReport& report) {
    WriteAnsiPicture(cells, *no_record, sink, report);
  });
}

// Attributes hold the foreground in bits 0-2, bold in bit 3, the background in bits 4-6 and blink
// in bit 7, while SGR numbers its colours in another order. 1Eh is bold, foreground 6 and
// background 1, written as 1;33;44. Bold and blink go off by a reset alone, so after 0Fh the
// attribute C2h needs 0;5;32;41. From 43h to 07h the reset takes one digit where changes would
// take 37;40; from 1Eh to 0Eh the single change 40 beats 0;1;33.
TEST(AnsiWriterTest, WritesTheFewestBytesEveryReaderReadsAlike) {
  const std::string full(80, 'x');
  // The skip counts start from the cursor, which already stands one past the last drawn cell:
  // after A in column 0, B in column 2 needs a move of 1, and C in column 40 a move of 37. With Z
  // in column 79 the move stops at 78, and that cell is drawn as a black space. A full row has no
  // line feed after it, because the wrap has already moved the cursor down.
  const struct {
    const char* what;
    std::vector<Placed> placed;
    std::string bytes;
    // Cells the report must count; a case leaves out the ones that are zero. The control count
    // includes a NUL with a colour, since 0E00h is a drawn cell and not a hole: two cells in 0Eh
    // and four in 07h make the 6 of that case.
    int controls = 0, blinks = 0, black_spaces = 0;
  } cases[] = {
      {"empty picture", {}, ESC "[0m" ESC "[0m\r\n"},
      {"light grey needs no colour", {{0, 0, "Ab", 0x07}}, ESC "[0mAb" ESC "[0m\r\n"},
      {"bright white on blue by changes",
       {{0, 0, "A", 0x1F}},
       ESC "[0m" ESC "[1;44mA" ESC "[0m\r\n"},
      {"bright green: bold and the colour",
       {{0, 0, "A", 0x0A}},
       ESC "[0m" ESC "[1;32mA" ESC "[0m\r\n"},
      {"dark grey", {{0, 0, "A", 0x08}}, ESC "[0m" ESC "[1;30mA" ESC "[0m\r\n"},
      {"bold off by a reset",
       {{0, 0, "A", 0x0F}, {1, 0, "B", 0x07}},
       ESC "[0m" ESC "[1mA" ESC "[0mB" ESC "[0m\r\n"},
      {"bold off, the rest set again",
       {{0, 0, "A", 0x1F}, {1, 0, "B", 0x14}},
       ESC "[0m" ESC "[1;44mA" ESC "[0;31;44mB" ESC "[0m\r\n"},
      {"bold kept: only the colour changes",
       {{0, 0, "A", 0x1F}, {1, 0, "B", 0x1C}},
       ESC "[0m" ESC "[1;44mA" ESC "[31mB" ESC "[0m\r\n"},
      {"a reset when it is shorter",
       {{0, 0, "A", 0x43}, {1, 0, "B", 0x07}},
       ESC "[0m" ESC "[36;41mA" ESC "[0mB" ESC "[0m\r\n"},
      {"changes when they are shorter",
       {{0, 0, "A", 0x1E}, {1, 0, "B", 0x0E}},
       ESC "[0m" ESC "[1;33;44mA" ESC "[40mB" ESC "[0m\r\n"},
      {"blink on, and off by a reset",
       {{0, 0, "A", 0x87}, {1, 0, "B", 0x07}},
       ESC "[0m" ESC "[5mA" ESC "[0mB" ESC "[0m\r\n",
       0,
       1},
      {"the longest change",
       {{0, 0, "A", 0x0F}, {1, 0, "B", 0xC2}, {2, 0, "C", 0x03}, {3, 0, "D", 0x9A}},
       ESC "[0m" ESC "[1mA" ESC "[0;5;32;41mB" ESC "[0;36mC" ESC "[1;5;32;44mD" ESC "[0m\r\n",
       0,
       2},
      {"empty cells skipped with their count",
       {{0, 0, "A", 0x07}, {2, 0, "B", 0x07}, {40, 0, "C", 0x07}},
       ESC "[0mA" ESC "[1CB" ESC "[37CC" ESC "[0m\r\n"},
      {"leading empty cells skipped", {{78, 0, "C", 0x07}}, ESC "[0m" ESC "[78CC" ESC "[0m\r\n"},
      {"never forward to the last column",
       {{0, 0, "A", 0x07}, {79, 0, "Z", 0x07}},
       ESC "[0mA" ESC "[77C" ESC "[30m " ESC "[0mZ" ESC "[0m\r\n",
       0,
       0,
       1},
      {"a lone empty cell at 78",
       {{0, 0, full.substr(0, 78), 0x07}, {79, 0, "Z", 0x07}},
       ESC "[0m" + full.substr(0, 78) + ESC "[30m " ESC "[0mZ" ESC "[0m\r\n",
       0,
       0,
       1},
      {"characters below 20h as spaces in their colours",
       {{0, 0, std::string("\x01\x00", 2), 0x0E}, {2, 0, "\x1B\x1A\x0D\x0A", 0x07}},
       ESC "[0m" ESC "[1;33m  " ESC "[0m    " ESC "[0m\r\n",
       6},
      {"rows: full then drawn first cell, full then empty first cell, short, empty, last",
       {{0, 0, full, 0x07}, {0, 1, full, 0x07}, {2, 2, "y", 0x07}, {0, 4, "z", 0x07}},
       ESC "[0m" + full + full + "\r" ESC "[2Cy\r\n\r\nz" ESC "[0m\r\n"},
      {"a full row before an empty row",
       {{0, 0, full, 0x07}, {0, 2, "z", 0x07}},
       ESC "[0m" + full + "\r\r\nz" ESC "[0m\r\n"},
      {"a full last row", {{0, 0, full, 0x07}}, ESC "[0m" + full + ESC "[0m\r\n"},
      {"trailing empty rows and cells dropped, blank rows kept",
       {{3, 3, "q", 0x07}},
       ESC "[0m\r\n\r\n\r\n" ESC "[3Cq" ESC "[0m\r\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // The temporary picture lives until the end of this statement, long enough for the writer to
    // read it through the reference.
    const auto written = Ansi(*Picture(c.placed));
    EXPECT_EQ(AsText(written.bytes), c.bytes);
    // The counts are compared in every case, so a writer that reports a control, blink or black
    // space where there is none fails too.
    EXPECT_EQ(written.report.control_cells, c.controls);
    EXPECT_EQ(written.report.blink_cells, c.blinks);
    EXPECT_EQ(written.report.black_space_cells, c.black_spaces);
    EXPECT_EQ(written.report.cells_past_end, 0);
    EXPECT_FALSE(written.report.colours_dropped);
  }
}

// The same picture is written twice, with an absent record and with a present one, to show that
// the record changes nothing in the picture bytes before it.
TEST(AnsiWriterTest, KeepsTheRecordItOpenedWithAndAddsNoneToANewPicture) {
  const auto cells = Picture({{0, 0, "hi", 0x07}, {0, 6, "there", 0x1E}});
  const auto written_new = Ansi(*cells);
  auto sauce = std::make_unique<SauceRecord>();
  SplitSauce(written_new.bytes, *sauce);
  EXPECT_FALSE(sauce->present);
  // The last byte is the line feed after the closing reset, so neither 1Ah nor a record follows
  // it.
  EXPECT_EQ(written_new.bytes.back(), '\n');

  auto opened = std::make_unique<SauceRecord>(NewSauceRecord("20000101"));
  // Two comment lines go in to show that this format carries them over, which the .bin writer does
  // not do.
  opened->comment_lines = 2;
  opened->comments.fill('c');
  const auto written = WriteWith([&](ByteSink& sink, WriteReport& report) {
    WriteAnsiPicture(*cells, *opened, sink, report);
  });
  const auto picture = SplitSauce(written.bytes, *sauce);
  ASSERT_TRUE(sauce->present);
  EXPECT_EQ(AsText({picture.begin(), picture.end()}), AsText(written_new.bytes));
  // The 1Ah stands between picture and record, so that a reader that stops at end-of-file does not
  // print the comments and the record as text.
  EXPECT_EQ(written.bytes[picture.size()], 0x1A);
  EXPECT_EQ(sauce->comment_lines, 2);
  // Data type 1 with file type 1 is ANSi in the SAUCE standard. TInfo1 is the width and TInfo2 the
  // number of rows: the lowest text stands in row 6, so the picture has 7. The file size covers
  // the picture alone, without the 1Ah and what follows it.
  EXPECT_EQ(sauce->record[kSauceDataTypeAt], 1);
  EXPECT_EQ(sauce->record[kSauceFileTypeAt], 1);
  EXPECT_EQ(SauceWord(*sauce, kSauceTInfo1At), 80);
  EXPECT_EQ(SauceWord(*sauce, kSauceTInfo2At), 7);
  EXPECT_EQ(SauceWord(*sauce, kSauceFileSizeAt), picture.size());
}

// How a renderer that wraps by itself reads our files: LF moves down, CR does nothing, a drawn
// 80th cell moves to the next row, SGR 1 adds 8 however often it comes, SGR 5 sets the blink bit.
// Fails the test on anything outside the set such renderers know.
std::unique_ptr<PictureCells> ReadAsWrappingRenderer(const std::vector<std::uint8_t>& bytes) {
  // Indexed by the last digit of an SGR colour, giving the VGA colour: SGR 31 is red and VGA 4,
  // SGR 34 is blue and VGA 1. Red and blue change places, and so do yellow and cyan.
  constexpr std::uint8_t kVga[8] = {0, 4, 2, 6, 1, 5, 3, 7};
  auto cells = format_test::EmptyPicture();
  // Reading starts at the top left in light grey on black, the same state SGR 0 restores.
  int column = 0, row = 0, foreground = 7, background = 0;
  bool bold = false, blink = false;
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    const std::uint8_t b = bytes[i];
    // A line feed also returns to column 0 here, which is why the carriage return can be ignored.
    // A lone carriage return after a full row finds the column at 0 already, through the wrap
    // below.
    if (b == '\n') {
      ++row;
      column = 0;
    } else if (b == '\r') {
    } else if (b == 0x1B) {
      // at() throws when the bytes end right after an escape, so a cut sequence fails the test
      // instead of reading past the end.
      EXPECT_EQ(bytes.at(i + 1), '[');
      std::size_t end = i + 2;
      // Takes digits and semicolons and stops at the final letter: ESC[1;44m gives the parameters
      // 1;44 and the letter m.
      while (end < bytes.size() && (bytes[end] == ';' || (bytes[end] >= '0' && bytes[end] <= '9')))
        ++end;
      const std::string parameters(bytes.begin() + static_cast<std::ptrdiff_t>(i + 2),
                                   bytes.begin() + static_cast<std::ptrdiff_t>(end));
      const char final = static_cast<char>(bytes.at(end));
      // Counts the parameters and the final letter, but not the escape and the bracket. A change
      // that sets everything, such as 0;1;5;32;44m, comes to 12 and passes.
      EXPECT_LE(parameters.size() + 1, 13u) << "printed as text by some renderers";
      if (final == 'C') {
        EXPECT_FALSE(parameters.empty()) << "ESC[C moves 0 in our reader";
        column += std::stoi(parameters);
        // Column 78 is the furthest a move may reach: ESC[78C from column 0 passes, ESC[79C fails.
        EXPECT_LT(column, 79) << "cursor-forward to the last column";
      } else {
        EXPECT_EQ(final, 'm');
        std::size_t at = 0;
        // The comparison includes the size so that the last parameter is taken too. For 1;44 the
        // positions are 0 and 2, then 5, which is past the size of 4 and ends the loop. An empty
        // list would enter once and make stoi throw, so a reset has to be spelled out as 0.
        while (at <= parameters.size()) {
          std::size_t semicolon = parameters.find(';', at);
          if (semicolon == std::string::npos) semicolon = parameters.size();
          const int v = std::stoi(parameters.substr(at, semicolon - at));
          at = semicolon + 1;
          if (v == 0) {
            foreground = 7, background = 0, bold = false, blink = false;
          } else if (v == 1) {
            // A second SGR 1 would lift light grey from 15 to 23, which no longer fits in four
            // bits and would spill into the background when the cell is put together.
            EXPECT_FALSE(bold) << "SGR 1 twice without a reset";
            foreground += 8;
            bold = true;
          } else if (v == 5) {
            blink = true;
          } else if (v >= 30 && v <= 37) {
            // A colour replaces the foreground, so the 8 from bold has to be added again. For 1;32
            // the foreground goes from 7 to 15 and then to 2 + 8 = 10.
            foreground = kVga[v - 30] + (bold ? 8 : 0);
          } else if (v >= 40 && v <= 47) {
            background = kVga[v - 40];
          } else {
            // This also catches the codes that turn bold or blink off singly, 22 and 25, which
            // leaves the reset as the one way to do it.
            ADD_FAILURE() << "SGR " << v << " is outside the common set";
          }
        }
      }
      // Leaves the index on the final letter; the loop's own increment then steps past it.
      i = end;
    } else {
      EXPECT_GE(b, 0x20) << "a control byte in the picture";
      EXPECT_TRUE(row < kPictureRows && column < kCanvasColumns);
      // The expectation above records a failure but goes on, so this check has to stop the loop
      // before a cell outside the picture is written.
      if (row >= kPictureRows || column >= kCanvasColumns) break;
      (*cells)[column][row] = MakeScreenCell(
          b, static_cast<std::uint8_t>((blink ? 0x80 : 0) | background << 4 | foreground));
      // Wrapping happens as the 80th cell is drawn, not when the next one arrives. A line feed
      // after a full row would therefore leave an empty row in between, and the comparison would
      // show every later row one too low.
      if (++column == kCanvasColumns) {
        column = 0;
        ++row;
      }
    }
  }
  return cells;
}

// The cells as written: what a file can carry of them, blink included.
std::unique_ptr<PictureCells> AsCarried(const PictureCells& cells) {
  auto carried = format_test::EmptyPicture();
  for (int row = 0; row < kPictureRows; ++row) {
    for (int column = 0; column < kCanvasColumns; ++column) {
      Cell cell = cells[column][row];
      // The writer may not skip to column 79, so a hole at 78 before a drawn last cell comes back
      // as a black space, 0020h. With column 79 empty too, the hole stays a hole.
      if (cell == 0 && column == 78 && cells[79][row] != 0) cell = MakeScreenCell(' ', 0);
      // Holes are left out of this rule: 0000h stays empty, while 0E00h becomes a space in
      // attribute 0Eh. A space put in by the line above is 20h and passes unchanged.
      if (cell != 0 && CellCharacter(cell) < 0x20) cell = MakeScreenCell(' ', CellAttribute(cell));
      (*carried)[column][row] = cell;
    }
  }
  return carried;
}

// The assertion leaves this function at the first difference, so a shifted picture gives one
// message and not thousands; the caller then goes on with its next picture.
void ExpectSameCells(const PictureCells& want, const PictureCells& got) {
  for (int row = 0; row < kPictureRows; ++row) {
    for (int column = 0; column < kCanvasColumns; ++column) {
      ASSERT_EQ(got[column][row], want[column][row]) << "cell " << column << "," << row;
    }
  }
}

// Every ordered pair of attributes stands side by side once: the 65,537 cells of a de Bruijn
// sequence of order 2 over 256 symbols, cut into whole pictures that overlap by one cell.
std::vector<std::unique_ptr<PictureCells>> EveryAttributePair() {
  std::vector<std::uint8_t> sequence;
  // With three symbols the loops give 0, 01, 02, 1, 12, 2, that is 001021122; followed by the
  // first symbol again, it holds each of the nine pairs once. With 256 symbols the length is 256 +
  // 2 * 32,640 = 65,536.
  for (int a = 0; a < 256; ++a) {
    sequence.push_back(static_cast<std::uint8_t>(a));
    for (int b = a + 1; b < 256; ++b) {
      sequence.push_back(static_cast<std::uint8_t>(a));
      sequence.push_back(static_cast<std::uint8_t>(b));
    }
  }
  // Closes the ring: without it the pair of 255 followed by 0 would be missing.
  sequence.push_back(sequence.front());
  std::vector<bool> seen(65536);
  for (std::size_t i = 0; i + 1 < sequence.size(); ++i)
    seen[sequence[i] << 8 | sequence[i + 1]] = true;
  // There are exactly 65,536 neighbouring pairs in the sequence, so finding as many different ones
  // proves that none is missing and none comes twice.
  EXPECT_EQ(std::count(seen.begin(), seen.end(), true), 65536);

  constexpr int kCells = kCanvasColumns * kPictureRows;
  std::vector<std::unique_ptr<PictureCells>> pictures;
  // The step is one less than a picture's 24,000 cells, so the last cell of one picture is the
  // first of the next and the pair across the cut is still written in one file. The starts are 0,
  // 23,999 and 47,998, which gives three pictures, the last one partly empty.
  for (std::size_t start = 0; start + 1 < sequence.size(); start += kCells - 1) {
    auto cells = format_test::EmptyPicture();
    // The characters run from 21h to 7Ah, so none is a space or a control character and any
    // difference read back comes from the attributes.
    for (int k = 0; k < kCells && start + k < sequence.size(); ++k) {
      (*cells)[k % kCanvasColumns][k / kCanvasColumns] =
          MakeScreenCell(static_cast<std::uint8_t>('!' + k % 90), sequence[start + k]);
    }
    pictures.push_back(std::move(cells));
  }
  return pictures;
}

TEST(AnsiWriterTest, EveryAttributePairReadsBackInAWrappingRenderer) {
  const auto pictures = EveryAttributePair();
  EXPECT_EQ(pictures.size(), 3u);
  for (const auto& cells : pictures) {
    const auto written = Ansi(*cells);
    ASSERT_FALSE(written.overflow);
    ExpectSameCells(*AsCarried(*cells), *ReadAsWrappingRenderer(written.bytes));
  }
}

TEST(AnsiWriterTest, EveryKindOfPictureReadsBackInAWrappingRenderer) {
  std::vector<std::unique_ptr<PictureCells>> pictures;
  pictures.push_back(format_test::TypedPicture());
  pictures.push_back(format_test::DensePicture());
  // Rows of every shape: full ones followed by rows that start empty, drawn, or are empty; holes
  // of every length; empty cells at 78 before a drawn 79.
  auto shapes = format_test::EmptyPicture();
  for (int row = 0; row < 120; ++row) {
    for (int column = 0; column < kCanvasColumns; ++column) {
      // Every third row is full. In the others the divisor runs from 2 to 12 with the row, so the
      // drawn cells stand that far apart: row 1 draws columns 2, 5, 8 and so on. With divisor 7
      // the column drops out and the whole row is empty or full, as rows 5 and 49 are.
      const bool drawn = row % 3 == 0 || (column * 7 + row * 13) % (row % 11 + 2) == 0;
      if (drawn)
        (*shapes)[column][row] =
            MakeScreenCell('A' + row % 26, static_cast<std::uint8_t>(row * 3 + column));
    }
  }
  pictures.push_back(std::move(shapes));
  for (const auto& cells : pictures) {
    const auto written = Ansi(*cells);
    ExpectSameCells(*AsCarried(*cells), *ReadAsWrappingRenderer(written.bytes));
  }
}

TEST(AsciiWriterTest, WritesTheCharactersOnly) {
  const std::string full(80, 'x');
  // Rows are cut after their last character above a space, yet the picture's height still counts
  // drawn spaces: three spaces in row 2 leave an empty third line. A full row gets its line end
  // here, unlike in the .ans writer, since this text does not count on wrapping.
  const struct {
    const char* what;
    std::vector<Placed> placed;
    std::string bytes;
  } cases[] = {
      {"empty picture", {}, ""},
      {"colours dropped, holes as spaces", {{0, 0, "Ab", 0x1E}, {4, 0, "c", 0xCF}}, "Ab  c\r\n"},
      {"control characters as spaces",
       {{0, 0, std::string("a\x01\x1B\x1A\x0D\x00z", 7), 0x07}},
       "a     z\r\n"},
      {"trailing spaces and controls dropped",
       {{0, 0, "ab  ", 0x07}, {10, 0, "\x02 ", 0x4F}},
       "ab\r\n"},
      {"a full row", {{0, 0, full, 0x07}}, full + "\r\n"},
      {"a last row of spaces stays", {{0, 0, "a", 0x07}, {5, 2, "   ", 0x70}}, "a\r\n\r\n\r\n"},
      {"high characters kept", {{0, 1, "\x7F\xB0\xFF", 0x07}}, "\r\n\x7F\xB0\xFF\r\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const auto cells = Picture(c.placed);
    const auto no_record = std::make_unique<SauceRecord>();
    const auto written = WriteWith([&](ByteSink& sink, WriteReport& report) {
      WriteAsciiPicture(*cells, *no_record, sink, report);
    });
    EXPECT_EQ(AsText(written.bytes), c.bytes);
    // Set in every case, even for the empty picture and for plain light grey: the report speaks of
    // the format, not of the colours found.
    EXPECT_TRUE(written.report.colours_dropped);
  }
}

// File type 0 under data type 1 marks plain text, where the .ans writer puts 1. The text stands in
// row 3, so three bare line ends come before it and TInfo2 is 4.
TEST(AsciiWriterTest, KeepsTheRecordItOpenedWith) {
  const auto cells = Picture({{0, 3, "asc", 0x07}});
  auto opened = std::make_unique<SauceRecord>(NewSauceRecord("20000101"));
  const auto written = WriteWith([&](ByteSink& sink, WriteReport& report) {
    WriteAsciiPicture(*cells, *opened, sink, report);
  });
  auto sauce = std::make_unique<SauceRecord>();
  const auto picture = SplitSauce(written.bytes, *sauce);
  EXPECT_EQ(AsText({picture.begin(), picture.end()}), "\r\n\r\n\r\nasc\r\n");
  ASSERT_TRUE(sauce->present);
  EXPECT_EQ(sauce->record[kSauceDataTypeAt], 1);
  EXPECT_EQ(sauce->record[kSauceFileTypeAt], 0);
  EXPECT_EQ(SauceWord(*sauce, kSauceTInfo1At), 80);
  EXPECT_EQ(SauceWord(*sauce, kSauceTInfo2At), 4);
  EXPECT_EQ(SauceWord(*sauce, kSauceFileSizeAt), picture.size());
}

}  // namespace

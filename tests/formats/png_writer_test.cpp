// The PNG export decoded again and held to the window's renderer pixel for pixel: one screen of
// every character and attribute, a picture taller than a screen band by band, the height from the
// picture's last drawn row, each scale against the unscaled picture, and the default colours
// whatever the emulated DAC holds.
#include "formats/png_writer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "platform/pc/vga_dac.h"
#include "platform/raster/vga_renderer.h"
#include "tests/support/palette_checks.h"
#include "tests/support/png_image.h"

namespace {

// Every glyph different, the eighth column both set and clear (the ninth column's rule shows),
// DBh a full block and 20h blank.
ConsoleFont TestFont() {
  ConsoleFont font;
  for (int g = 0; g < 256; ++g) {
    for (int r = 0; r < 16; ++r)
      font.glyphs[g][r] = static_cast<std::uint8_t>(g * 37 + r * 11 + (r & 1));
  }
  font.glyphs[0xDB].fill(0xFF);
  font.glyphs[0x20].fill(0x00);
  return font;
}

std::unique_ptr<PictureCells> EmptyPicture() {
  auto cells = std::make_unique<PictureCells>();
  for (auto& column : *cells) column.fill(0);
  return cells;
}

PngImage Exported(const PictureCells& cells, const ConsoleFont& font, int scale = 1) {
  std::vector<std::uint8_t> png;
  std::string error;
  PngImage image;
  EXPECT_TRUE(WritePngPicture(cells, font, scale, png, error)) << error;
  EXPECT_TRUE(DecodePngImage(png, image, error)) << error;
  return image;
}

// What the window shows of canvas rows top..top+24 at the DAC's power-on colours: blinking cells
// in their on phase, the cursor hidden.
std::unique_ptr<VgaFrame> WindowFrame(const PictureCells& cells, const ConsoleFont& font, int top) {
  ResetDac();
  const std::array<Rgb8, 16> colours = CurrentAttributeColours();
  std::array<Cell, kScreenCells> screen{};
  for (int row = 0; row < kScreenRows && top + row < kPictureRows; ++row) {
    for (int column = 0; column < kScreenColumns; ++column)
      screen[row * kScreenColumns + column] = cells[column][top + row];
  }
  auto frame = std::make_unique<VgaFrame>();
  RenderVgaFrame({screen, colours, true, true, 0, 0, 0x20, 0}, font, *frame);
  return frame;
}

// The image's lines top_line.. against the frame's first lines (as many as the image has left,
// up to 400); the first mismatch is reported.
void ExpectBandIsFrame(const PngImage& image, int top_line, const VgaFrame& frame,
                       const std::string& what) {
  const int lines = std::min(kFrameHeight, image.height - top_line);
  for (int y = 0; y < lines; ++y) {
    for (int x = 0; x < kFrameWidth; ++x) {
      const Pixel got = image.pixels[static_cast<std::size_t>(top_line + y) * image.width + x];
      const Pixel expected = frame[static_cast<std::size_t>(y) * kFrameWidth + x];
      if (got != expected) {
        ADD_FAILURE() << what << ": pixel " << x << "," << top_line + y << " is " << std::hex << got
                      << ", the window draws " << expected;
        return;
      }
    }
  }
}

// Random cells of every attribute and character, none of them empty.
void FillRows(PictureCells& cells, int rows, unsigned seed) {
  std::mt19937 random(seed);
  for (int row = 0; row < rows; ++row) {
    for (int column = 0; column < kCanvasColumns; ++column)
      cells[column][row] = static_cast<Cell>(random() % 0xFFFF + 1);
  }
}

TEST(PngWriter, AScreenOfEveryCharacterAndAttributeIsTheWindowsFramePixelForPixel) {
  const ConsoleFont font = TestFont();
  auto cells = EmptyPicture();
  // Cell i has character i % 256 and attribute (i / 256 * 37 + i) % 256: all 256 characters
  // (line drawing C0h..DFh among them) and all 256 attributes (blinking ones among them) appear,
  // and in many pairings.
  for (int i = 0; i < kScreenCells; ++i) {
    const auto code = static_cast<std::uint8_t>(i % 256);
    const auto attribute = static_cast<std::uint8_t>((i / 256 * 37 + i) % 256);
    (*cells)[i % kScreenColumns][i / kScreenColumns] = MakeScreenCell(code, attribute);
  }
  (*cells)[79][24] = MakeScreenCell(0xC4, 0x9E);  // the last cell a blinking line-drawing one
  const PngImage image = Exported(*cells, font);
  ASSERT_EQ(image.width, 720);
  ASSERT_EQ(image.height, 400);
  ExpectBandIsFrame(image, 0, *WindowFrame(*cells, font, 0), "one screen");
}

TEST(PngWriter, APictureTallerThanAScreenIsTheWindowsFramesOf25RowsEach) {
  const ConsoleFont font = TestFont();
  auto cells = EmptyPicture();
  FillRows(*cells, 60, 60);
  const PngImage image = Exported(*cells, font);
  ASSERT_EQ(image.width, 720);
  ASSERT_EQ(image.height, 60 * 16);
  for (int top : {0, 25, 50})
    ExpectBandIsFrame(image, top * 16, *WindowFrame(*cells, font, top),
                      "rows from " + std::to_string(top));
}

TEST(PngWriter, TheImageEndsWithThePicturesLastDrawnRow) {
  const ConsoleFont font = TestFont();
  struct Case {
    int column, row;  // the one drawn cell, or row -1 for an empty picture
    int height;
  };
  const Case cases[] = {{0, -1, 16}, {0, 0, 16}, {79, 24, 400}, {0, 25, 416}, {40, 299, 4800}};
  for (const Case& c : cases) {
    auto cells = EmptyPicture();
    if (c.row >= 0) (*cells)[c.column][c.row] = MakeScreenCell(0xDB, 0x0C);
    const PngImage image = Exported(*cells, font);
    EXPECT_EQ(image.width, 720) << "cell at row " << c.row;
    ASSERT_EQ(image.height, c.height) << "cell at row " << c.row;
    if (c.row < 0) {
      EXPECT_EQ(std::count(image.pixels.begin(), image.pixels.end(), Pixel{0}),
                static_cast<std::ptrdiff_t>(image.pixels.size()))
          << "an empty picture is one black row";
    } else {
      const int x = c.column * 9 + 4, y = c.row * 16 + 15;
      EXPECT_EQ(image.pixels[static_cast<std::size_t>(y) * 720 + x], 0xFF5555u)
          << "the drawn cell, bright red, in the image's last line";
    }
  }
}

// The mismatches between a scaled image and the unscaled one it should repeat.
int ScaledMismatches(const PngImage& image, const PngImage& unscaled, int scale) {
  int mismatches = 0;
  for (int y = 0; y < image.height; ++y) {
    for (int x = 0; x < image.width; ++x) {
      mismatches +=
          image.pixels[static_cast<std::size_t>(y) * image.width + x] !=
          unscaled.pixels[static_cast<std::size_t>(y / scale) * unscaled.width + x / scale];
    }
  }
  return mismatches;
}

// Every scale on a picture of two rows; scale 3 also across a band boundary (rows 24 and 25).
TEST(PngWriter, EachScaleRepeatsEveryPixelScaleTimesEachWay) {
  const ConsoleFont font = TestFont();
  for (int rows : {2, 27}) {
    auto cells = EmptyPicture();
    FillRows(*cells, rows, static_cast<unsigned>(rows));
    const PngImage unscaled = Exported(*cells, font);
    ASSERT_EQ(unscaled.height, rows * 16);
    const std::vector<int> scales = rows == 2 ? std::vector{2, 3, 4, 5, 6, 7, 8} : std::vector{3};
    for (int scale : scales) {
      const PngImage image = Exported(*cells, font, scale);
      ASSERT_EQ(image.width, 720 * scale);
      ASSERT_EQ(image.height, rows * 16 * scale);
      EXPECT_EQ(ScaledMismatches(image, unscaled, scale), 0) << rows << " rows, scale " << scale;
    }
  }
  auto cells = EmptyPicture();
  EXPECT_EQ(Exported(*cells, font, 3).width, 2160);
}

TEST(PngWriter, RefusesAScaleOutsideOneToEight) {
  const ConsoleFont font = TestFont();
  auto cells = EmptyPicture();
  for (int scale : {0, 9, -1, 1000}) {
    std::vector<std::uint8_t> png = {1, 2, 3};
    std::string error;
    EXPECT_FALSE(WritePngPicture(*cells, font, scale, png, error)) << scale;
    EXPECT_EQ(error, "the scale must be 1 to 8") << scale;
    EXPECT_TRUE(png.empty()) << "nothing is left of an earlier picture";
  }
}

// The image has the standard 16 colours even when the emulated DAC holds others (a fade, a
// picture's own palette), and the DAC is left as it was.
TEST(PngWriter, TheDefaultColoursWhateverTheDacHoldsAndTheDacLeftAlone) {
  const ConsoleFont font = TestFont();
  auto cells = EmptyPicture();
  for (int k = 0; k < 16; ++k) {
    (*cells)[k][0] = MakeScreenCell(0xDB, static_cast<std::uint8_t>(k));             // foreground
    (*cells)[k][1] = MakeScreenCell(0x20, static_cast<std::uint8_t>((k & 7) << 4));  // background
  }
  for (auto& entry : DacRegisters) entry = {0x3F, 0x00, 0x11};
  const std::array<DacColour, 256> registers = DacRegisters;
  const std::uint32_t change_count = DacChangeCount;
  const PngImage image = Exported(*cells, font);
  for (int k = 0; k < 16; ++k) {
    EXPECT_EQ(image.pixels[static_cast<std::size_t>(5) * 720 + k * 9 + 3], kMode3Colours[k])
        << "foreground " << k;
    EXPECT_EQ(image.pixels[static_cast<std::size_t>(16 + 5) * 720 + k * 9 + 3],
              kMode3Colours[k & 7])
        << "background " << k;
  }
  EXPECT_EQ(DacChangeCount, change_count);
  EXPECT_TRUE(DacHolds(registers));
  ResetDac();
}

TEST(PngWriter, TheFileIsAFourBitPalettePng) {
  auto cells = EmptyPicture();
  std::vector<std::uint8_t> png;
  std::string error;
  ASSERT_TRUE(WritePngPicture(*cells, TestFont(), 2, png, error)) << error;
  ASSERT_GT(png.size(), 33u);
  const std::vector<std::uint8_t> signature = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  EXPECT_TRUE(std::equal(signature.begin(), signature.end(), png.begin()));
  EXPECT_EQ(std::string(png.begin() + 12, png.begin() + 16), "IHDR");
  EXPECT_EQ(png[24], 4) << "bit depth: 16 colours";
  EXPECT_EQ(png[25], 3) << "colour type palette";
}

}  // namespace

// The VGA's mode 3 picture: every attribute in both blink phases, the ninth column of every
// character code, the cursor's shapes, and whole editor screens of the example pictures compared
// with an image built here from the console font file and the cells alone.
#include "platform/raster/vga_renderer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "canvas/canvas.h"
#include "canvas/editor_screen.h"
#include "loading/picture_loading.h"
#include "platform/pc/short_string.h"
#include "tests/support/headless_fixture.h"
#include "tests/support/palette_checks.h"

namespace {

// Colours unlike each other and unlike the default palette, so that a mixed-up index shows.
std::array<Rgb8, 16> TestColours() {
  std::array<Rgb8, 16> colours{};
  for (int k = 0; k < 16; ++k) {
    colours[k] = {static_cast<std::uint8_t>(k * 16 + 3), static_cast<std::uint8_t>(250 - k * 13),
                  static_cast<std::uint8_t>(k * 5 + 100)};
  }
  return colours;
}

// Glyph rows with the eighth column both set and clear, and the first column both ways.
ConsoleFont TestFont() {
  ConsoleFont font;
  for (int g = 0; g < 256; ++g) {
    for (int r = 0; r < 16; ++r)
      font.glyphs[g][r] = static_cast<std::uint8_t>(g * 37 + r * 11 + (r & 1));
  }
  return font;
}

Pixel At(const VgaFrame& frame, int x, int y) {
  return frame[static_cast<std::size_t>(y * kFrameWidth + x)];
}

struct Screen {
  std::array<Cell, kScreenCells> cells{};
  std::array<Rgb8, 16> colours = TestColours();
  bool blink_on = true, cursor_on = true;
  int column = 0, row = 0;
  std::uint8_t first = 0x20, last = 0;  // hidden unless a test shows it

  TextFrame View() const { return {cells, colours, blink_on, cursor_on, column, row, first, last}; }
};

std::unique_ptr<VgaFrame> Render(const Screen& screen, const ConsoleFont& font) {
  auto frame = std::make_unique<VgaFrame>();
  RenderVgaFrame(screen.View(), font, *frame);
  return frame;
}

TEST(VgaRenderer, EveryAttributeInBothBlinkPhases) {
  const ConsoleFont font = TestFont();
  Screen screen;
  // Cell i carries attribute i on the same glyph, so the 256 attributes are all on one screen.
  const std::uint8_t code = 0x5A;
  for (int i = 0; i < 256; ++i)
    screen.cells[i] = MakeScreenCell(code, static_cast<std::uint8_t>(i));
  for (bool blink_on : {true, false}) {
    screen.blink_on = blink_on;
    const auto frame = Render(screen, font);
    for (int i = 0; i < 256; ++i) {
      const int x0 = i % 80 * 9, y0 = i / 80 * 16;
      const Pixel fg = PackedRgb(screen.colours[i & 0x0F]);
      const Pixel bg = PackedRgb(screen.colours[i >> 4 & 0x07]);
      const bool shows_glyph = !(i & 0x80) || blink_on;
      for (int y = 0; y < 16; ++y) {
        for (int x = 0; x < 8; ++x) {
          const bool set = font.glyphs[code][y] >> (7 - x) & 1;
          ASSERT_EQ(At(*frame, x0 + x, y0 + y), set && shows_glyph ? fg : bg)
              << "attribute " << i << " blink " << blink_on << " at " << x << "," << y;
        }
        ASSERT_EQ(At(*frame, x0 + 8, y0 + y), bg) << "5Ah's ninth column is background";
      }
    }
  }
}

TEST(VgaRenderer, TheNinthColumnRepeatsTheEighthOnlyForC0hToDFh) {
  const ConsoleFont font = TestFont();
  Screen screen;
  for (int code = 0; code < 256; ++code)
    screen.cells[code] = MakeScreenCell(static_cast<std::uint8_t>(code), 0x1E);
  const auto frame = Render(screen, font);
  const Pixel fg = PackedRgb(screen.colours[0x0E]), bg = PackedRgb(screen.colours[0x01]);
  for (int code = 0; code < 256; ++code) {
    const int x0 = code % 80 * 9, y0 = code / 80 * 16;
    const bool repeats = code >= 0xC0 && code <= 0xDF;
    for (int y = 0; y < 16; ++y) {
      const bool eighth = font.glyphs[code][y] & 1;
      ASSERT_EQ(At(*frame, x0 + 7, y0 + y), eighth ? fg : bg);
      ASSERT_EQ(At(*frame, x0 + 8, y0 + y), repeats && eighth ? fg : bg)
          << "code " << code << " row " << y;
    }
  }
}

TEST(VgaRenderer, TheCursorCoversItsScanLinesInTheCellsForeground) {
  const ConsoleFont font = TestFont();
  struct Case {
    std::uint8_t first, last;
    bool phase_on;
    int from, to;  // the lines covered, from > to for none
  };
  const Case cases[] = {
      {13, 14, true, 13, 14},  // mode 3's underline
      {0, 15, true, 0, 15},    // a full block
      {14, 31, true, 14, 15},  // lines past the cell are not drawn
      {7, 7, true, 7, 7},      // a single line
      {13, 14, false, 1, 0},   // the off phase
      {0x2D, 14, true, 1, 0},  // bit 5 hides it
      {14, 13, true, 1, 0},    // first after last hides it
      {16, 20, true, 1, 0},    // below the cell
  };
  for (const Case& c : cases) {
    for (auto [column, row] : {std::pair{0, 0}, {79, 24}, {33, 12}}) {
      Screen screen;
      for (int i = 0; i < kScreenCells; ++i)
        screen.cells[i] =
            MakeScreenCell(static_cast<std::uint8_t>(i), static_cast<std::uint8_t>(i * 3));
      const auto without = Render(screen, font);
      screen.first = c.first;
      screen.last = c.last;
      screen.cursor_on = c.phase_on;
      screen.column = column;
      screen.row = row;
      const auto with = Render(screen, font);
      const Pixel fg =
          PackedRgb(screen.colours[CellAttribute(screen.cells[row * 80 + column]) & 0x0F]);
      int changed_elsewhere = 0;
      for (int y = 0; y < kFrameHeight; ++y) {
        for (int x = 0; x < kFrameWidth; ++x) {
          const bool in_cursor =
              x / 9 == column && y / 16 == row && y % 16 >= c.from && y % 16 <= c.to;
          if (in_cursor) {
            ASSERT_EQ(At(*with, x, y), fg) << int{c.first} << ".." << int{c.last};
          } else if (At(*with, x, y) != At(*without, x, y)) {
            ++changed_elsewhere;
          }
        }
      }
      EXPECT_EQ(changed_elsewhere, 0)
          << int{c.first} << ".." << int{c.last} << " at " << column << "," << row;
    }
  }
}

TEST(VgaRenderer, BlinkPhasesComeAtTheVgaRatesFromTheOneClock) {
  const std::int64_t frame = kFramePeriodUs;
  struct Case {
    std::int64_t now_us;
    bool cursor_on, characters_on;
  };
  const Case cases[] = {{0, true, true},           {8 * frame - 1, true, true},
                        {8 * frame, false, true},  {16 * frame - 1, false, true},
                        {16 * frame, true, false}, {24 * frame, false, false},
                        {32 * frame, true, true}};
  for (const Case& c : cases) {
    EXPECT_EQ(CursorBlinkOn(c.now_us), c.cursor_on) << c.now_us;
    EXPECT_EQ(BlinkPhaseOn(c.now_us), c.characters_on) << c.now_us;
  }
}

TEST(VgaRenderer, BlinkingPixelsOnlyWhereTheTwoPhasesDiffer) {
  ConsoleFont font = TestFont();
  font.glyphs[0x20].fill(0);
  struct Case {
    Cell cell;
    bool blinks;
  };
  const Case cases[] = {{MakeScreenCell('A', 0x9E), true},
                        {MakeScreenCell('A', 0x1E), false},   // no blink bit
                        {MakeScreenCell(' ', 0x9E), false},   // nothing drawn in the glyph
                        {MakeScreenCell('A', 0xC4), false}};  // foreground colour = background
  for (const Case& c : cases) {
    Screen screen;
    screen.cells.fill(MakeScreenCell(' ', 0x07));
    screen.cells[500] = c.cell;
    screen.colours[12] = screen.colours[4];
    EXPECT_EQ(HasBlinkingPixels(screen.View(), font), c.blinks) << std::hex << c.cell;
  }
}

TEST(VgaRenderer, TheFrameTakesTheLargestFourByThreeAreaCentred) {
  struct Case {
    int width, height;
    FrameRect expected;
  };
  const Case cases[] = {{720, 540, {0, 0, 720, 540}},
                        {1440, 1080, {0, 0, 1440, 1080}},
                        {2880, 2160, {0, 0, 2880, 2160}},
                        {1920, 1040, {267, 0, 1386, 1040}},
                        {640, 480, {0, 0, 640, 480}},
                        {1439, 1079, {0, 0, 1438, 1079}},
                        {1600, 1080, {80, 0, 1440, 1080}},
                        {1440, 1200, {0, 60, 1440, 1080}},
                        {3000, 1100, {767, 0, 1466, 1100}},
                        {1000, 5000, {0, 2125, 1000, 750}},
                        {720, 400, {93, 0, 533, 400}},
                        {400, 720, {0, 210, 400, 300}},
                        {1, 1, {0, 0, 1, 0}},
                        {0, 0, {0, 0, 0, 0}}};
  for (const Case& c : cases) {
    const FrameRect got = FitFrameToWindow(c.width, c.height);
    EXPECT_EQ(std::tie(got.x, got.y, got.width, got.height),
              std::tie(c.expected.x, c.expected.y, c.expected.width, c.expected.height))
        << c.width << "x" << c.height;
  }
}

// An area a whole multiple of 720x540 wide and high: each window pixel shows the frame pixel
// under its centre, unblended, only the rows of the lines asked for are written, and the span
// returned is exactly those rows.
TEST(VgaRenderer, AWholeMultipleDrawsEachWindowPixelFromTheFramePixelUnderItsCentre) {
  auto frame = std::make_unique<VgaFrame>();
  for (std::size_t i = 0; i < frame->size(); ++i) (*frame)[i] = static_cast<Pixel>(i + 1);
  const FrameRect fits[] = {{0, 0, 720, 540}, {3, 5, 1440, 1080}, {0, 0, 2880, 2160}};
  for (const FrameRect& fit : fits) {
    const int pitch = fit.x + fit.width + 4;
    std::vector<Pixel> window(static_cast<std::size_t>(pitch) * (fit.y + fit.height + 2), 0);
    for (const auto& [first_line, last_line] :
         {std::pair{0, kFrameHeight - 1}, std::pair{16, 31}, std::pair{399, 399}}) {
      std::fill(window.begin(), window.end(), Pixel{0});
      const RowSpan span =
          ScaleFrameLines(*frame, fit, first_line, last_line, window.data(), pitch);
      int mismatches = 0, drawn_rows = 0, outside = 0;
      for (int y = 0; y < fit.y + fit.height + 2; ++y) {
        // The frame line under this row's centre, worked out in floating point.
        const int line = static_cast<int>((y - fit.y + 0.5) * kFrameHeight / fit.height);
        const bool wanted =
            y >= fit.y && y < fit.y + fit.height && line >= first_line && line <= last_line;
        drawn_rows += wanted;
        for (int x = 0; x < pitch; ++x) {
          const Pixel got = window[static_cast<std::size_t>(y) * pitch + x];
          if (!wanted || x < fit.x || x >= fit.x + fit.width) {
            outside += got != 0;
            continue;
          }
          const int column = static_cast<int>((x - fit.x + 0.5) * kFrameWidth / fit.width);
          mismatches += got != (*frame)[static_cast<std::size_t>(line * kFrameWidth + column)];
        }
        if (wanted) {
          EXPECT_TRUE(y >= span.first && y <= span.last) << y;
        }
      }
      EXPECT_EQ(span.last - span.first + 1, drawn_rows) << fit.width << " " << first_line;
      EXPECT_EQ(mismatches, 0) << fit.width << "x" << fit.height << " lines " << first_line;
      EXPECT_EQ(outside, 0) << "written outside the rows asked for";
    }
  }
}

constexpr Pixel kWhite = 0xFFFFFF;

// The whole frame scaled into a window just as large as the area, at 0,0.
std::vector<Pixel> Scaled(const VgaFrame& frame, int width, int height) {
  std::vector<Pixel> window(static_cast<std::size_t>(width) * height, 0);
  ScaleFrameLines(frame, {0, 0, width, height}, 0, kFrameHeight - 1, window.data(), width);
  return window;
}

// White 1-pixel strokes on black, 3 pixels apart, starting at `phase`: columns in the top half of
// the frame, lines in the bottom half.
std::unique_ptr<VgaFrame> Strokes(int phase) {
  auto frame = std::make_unique<VgaFrame>();
  for (int y = 0; y < kFrameHeight; ++y) {
    for (int x = 0; x < kFrameWidth; ++x) {
      const bool lit = y < kFrameHeight / 2 ? x % 3 == phase : y % 3 == phase;
      (*frame)[static_cast<std::size_t>(y * kFrameWidth + x)] = lit ? kWhite : 0;
    }
  }
  return frame;
}

// The window pixels a frame pixel's area overlaps, along one axis.
std::pair<int, int> Footprint(int pixel, int frame_size, int size) {
  return {pixel * size / frame_size, ((pixel + 1) * size + frame_size - 1) / frame_size - 1};
}

// Smaller, larger, not a whole multiple or one: every 1-pixel stroke leaves a clear trace (some
// window pixel within its area at least 64 of 255 brighter than the black around it), and where
// the picture grows only the window pixels on a boundary between two frame pixels are blends.
TEST(VgaRenderer, EveryOnePixelStrokeShowsAtAnySizeAndOnlyItsEdgesBlend) {
  constexpr int kMargin = 64;
  const std::pair<int, int> sizes[] = {{640, 480},  {480, 360},   {1386, 1040},
                                       {1000, 750}, {1440, 1080}, {2880, 2160}};
  for (const auto& [width, height] : sizes) {
    for (int phase = 0; phase < 3; ++phase) {
      SCOPED_TRACE(std::to_string(width) + "x" + std::to_string(height) + " phase " +
                   std::to_string(phase));
      const std::vector<Pixel> window = Scaled(*Strokes(phase), width, height);
      auto green = [&](int x, int y) {
        return static_cast<int>(window[static_cast<std::size_t>(y) * width + x] >> 8 & 0xFF);
      };
      const int column_row = height / 4, line_column = width / 2;  // inside each half
      int lost = 0;
      for (int column = phase; column < kFrameWidth; column += 3) {
        const auto [from, to] = Footprint(column, kFrameWidth, width);
        int brightest = 0;
        for (int x = from; x <= to; ++x) brightest = std::max(brightest, green(x, column_row));
        lost += brightest < kMargin;
      }
      for (int line = kFrameHeight / 2 + (phase + 1) % 3; line < kFrameHeight; line += 3) {
        const auto [from, to] = Footprint(line, kFrameHeight, height);
        int brightest = 0;
        for (int y = from; y <= to; ++y) brightest = std::max(brightest, green(line_column, y));
        lost += brightest < kMargin;
      }
      EXPECT_EQ(lost, 0) << "strokes without a trace";

      // Each stroke has two edges; growing, each edge may blend one window pixel, no more.
      if (width < kFrameWidth) continue;
      int blended_across = 0, blended_down = 0;
      for (int x = 0; x < width; ++x) {
        const Pixel p = window[static_cast<std::size_t>(column_row) * width + x];
        blended_across += p != 0 && p != kWhite;
      }
      for (int y = height / 2 + 2; y < height; ++y) {
        const Pixel p = window[static_cast<std::size_t>(y) * width + line_column];
        blended_down += p != 0 && p != kWhite;
      }
      const bool whole = width % kFrameWidth == 0;
      EXPECT_LE(blended_across, whole ? 0 : 2 * kFrameWidth / 3);
      EXPECT_LE(blended_down, whole ? 0 : 2 * (kFrameHeight / 2) / 3 + 1);
    }
  }
}

// A changed span of lines, drawn over the window of the frame before, gives the window a full
// draw of the new frame gives, blends with the lines beside it included; it writes exactly the
// rows it returns. At the top, in the middle and at the bottom; growing, shrinking, a whole
// multiple, and so small that a window pixel takes many frame pixels.
TEST(VgaRenderer, RedrawingChangedLinesGivesWhatAFullDrawGives) {
  auto before = std::make_unique<VgaFrame>();
  std::uint32_t seed = 12345;
  auto random = [&] { return seed = seed * 1664525u + 1013904223u; };
  for (Pixel& p : *before) p = random() >> 8;
  const FrameRect fits[] = {
      {267, 0, 1386, 1040}, {0, 0, 640, 480}, {3, 5, 1440, 1080}, {1, 2, 300, 225}, {0, 0, 40, 30}};
  for (const FrameRect& fit : fits) {
    const int pitch = fit.x + fit.width + 3, rows = fit.y + fit.height + 2;
    auto draw_whole = [&](const VgaFrame& frame) {
      std::vector<Pixel> window(static_cast<std::size_t>(pitch) * rows, 0);
      ScaleFrameLines(frame, fit, 0, kFrameHeight - 1, window.data(), pitch);
      return window;
    };
    for (int text_row : {0, 12, kScreenRows - 1}) {
      SCOPED_TRACE(std::to_string(fit.width) + "x" + std::to_string(fit.height) + " row " +
                   std::to_string(text_row));
      auto after = std::make_unique<VgaFrame>(*before);
      const int first_line = text_row * kCellHeight, last_line = first_line + kCellHeight - 1;
      for (int i = first_line * kFrameWidth; i < (last_line + 1) * kFrameWidth; ++i)
        (*after)[static_cast<std::size_t>(i)] = random() >> 8;

      std::vector<Pixel> window = draw_whole(*before);
      const RowSpan span =
          ScaleFrameLines(*after, fit, first_line, last_line, window.data(), pitch);
      EXPECT_TRUE(window == draw_whole(*after));

      // A pixel no drawing makes (the top byte set) shows what was written.
      std::vector<Pixel> marked(window.size(), 0xFF000000u);
      const RowSpan again =
          ScaleFrameLines(*after, fit, first_line, last_line, marked.data(), pitch);
      EXPECT_EQ(std::tie(again.first, again.last), std::tie(span.first, span.last));
      for (int y = 0; y < rows; ++y) {
        int written = 0;
        for (int x = 0; x < pitch; ++x)
          written += marked[static_cast<std::size_t>(y) * pitch + x] != 0xFF000000u;
        const bool in_span = y >= span.first && y <= span.last;
        EXPECT_EQ(written, in_span ? fit.width : 0) << "row " << y;
      }
    }
  }
}

// The system's console font read without the code under test: gzip's own unpacking, then the
// 256 glyphs after a PSF1 header of 4 bytes.
std::vector<std::uint8_t> SystemGlyphs() {
  std::vector<std::uint8_t> bytes;
  const std::string command = std::string("gzip -dc ") + kDefaultConsoleFont;
  if (std::FILE* pipe = ::popen(command.c_str(), "r")) {
    int c = 0;
    while ((c = std::fgetc(pipe)) != EOF) bytes.push_back(static_cast<std::uint8_t>(c));
    ::pclose(pipe);
  }
  if (bytes.size() < 4 + 256 * 16 || bytes[0] != 0x36 || bytes[1] != 0x04 || bytes[3] != 16)
    return {};
  return {bytes.begin() + 4, bytes.begin() + 4 + 256 * 16};
}

using VgaExamplesTest = HeadlessTest;

TEST_F(VgaExamplesTest, EditorScreensOfTheExamplesArePixelForPixelTheFontAndTheCells) {
  if (!std::filesystem::exists(kDefaultConsoleFont))
    GTEST_SKIP() << kDefaultConsoleFont << " is not installed";
  const std::vector<std::uint8_t> glyphs = SystemGlyphs();
  ASSERT_FALSE(glyphs.empty()) << "the system font is not an 8x16 PSF1 font";
  ConsoleFont font;
  std::string error;
  ASSERT_TRUE(LoadConsoleFont(kDefaultConsoleFont, font, error)) << error;

  const std::filesystem::path examples = std::filesystem::path(TESSERAE_SOURCE_DIR) / "examples";
  for (const char* name : {"WELCOME.ANS", "PLAIN.ASC", "TILES.IDF"}) {
    InitCanvas();
    const std::string path = (examples / name).string();
    if (std::string_view(name).ends_with(".IDF")) {
      LoadIdfFile(MakeShortString(path));
    } else {
      LoadAnsiFile(MakeShortString(path));
    }
    DrawEditorScreen();
    const std::array<Rgb8, 16> colours = CurrentAttributeColours();
    for (bool blink_on : {true, false}) {
      auto frame = std::make_unique<VgaFrame>();
      RenderVgaFrame({TextScreen, colours, blink_on, false, 0, 0, 13, 14}, font, *frame);
      for (int y = 0; y < 400; ++y) {
        for (int x = 0; x < 720; ++x) {
          const Cell cell = TextScreen[y / 16 * 80 + x / 9];
          const int code = cell & 0xFF, attribute = cell >> 8;
          const int column = x % 9 == 8 ? (code >= 0xC0 && code <= 0xDF ? 7 : -1) : x % 9;
          const bool lit = column >= 0 && (glyphs[code * 16 + y % 16] << column & 0x80) &&
                           (blink_on || attribute < 0x80);
          const Pixel expected = kMode3Colours[lit ? attribute & 15 : attribute >> 4 & 7];
          ASSERT_EQ(At(*frame, x, y), expected) << name << " at " << x << "," << y;
        }
      }
    }
  }
}

}  // namespace

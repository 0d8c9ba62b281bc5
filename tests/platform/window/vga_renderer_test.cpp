// The VGA's mode 3 picture: every attribute in both blink phases, the ninth column of every
// character code, the cursor's shapes, and whole editor screens of the example pictures compared
// with an image built here from the console font file and the cells alone.
#include "platform/window/vga_renderer.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "canvas/canvas.h"
#include "canvas/editor_screen.h"
#include "loading/ansi_reader.h"
#include "loading/idf_reader.h"
#include "platform/short_string.h"
#include "tests/support/headless_fixture.h"
#include "tests/support/palette_checks.h"

namespace {

// Colours unlike each other and unlike the default palette, so that a mixed-up index shows.
std::array<Rgb8, 16> TestColours() {
  std::array<Rgb8, 16> colours{};
  for (int k = 0; k < 16; ++k) {
    // No two entries share a channel value: red runs from 3 to 243, green from 250 down to 55 and
    // blue from 100 to 175, so the casts lose nothing.
    colours[k] = {static_cast<std::uint8_t>(k * 16 + 3), static_cast<std::uint8_t>(250 - k * 13),
                  static_cast<std::uint8_t>(k * 5 + 100)};
  }
  return colours;
}

// Glyph rows with the eighth column both set and clear, and the first column both ways.
ConsoleFont TestFont() {
  ConsoleFont font;
  for (int g = 0; g < 256; ++g) {
    // The cast keeps the sum modulo 256. r * 11 and (r & 1) have the same parity, so bit 0 of a
    // row follows g alone: an odd code has its eighth column set in all 16 rows, an even code in
    // none.
    for (int r = 0; r < 16; ++r)
      font.glyphs[g][r] = static_cast<std::uint8_t>(g * 37 + r * 11 + (r & 1));
  }
  return font;
}

// Pixels lie row by row from the top left. Nothing here checks the range, so callers keep x and y
// inside the frame.
Pixel At(const VgaFrame& frame, int x, int y) {
  return frame[static_cast<std::size_t>(y * kFrameWidth + x)];
}

// One renderer input that a test can change field by field between renders. The column and row of
// the cursor count from 0, so the last cell is 79, 24.
struct Screen {
  std::array<Cell, kScreenCells> cells{};
  std::array<Rgb8, 16> colours = TestColours();
  bool blink_on = true, cursor_on = true;
  int column = 0, row = 0;
  std::uint8_t first = 0x20, last = 0;  // hidden unless a test shows it

  // The values are matched by position, so the order here has to follow TextFrame's.
  TextFrame View() const { return {cells, colours, blink_on, cursor_on, column, row, first, last}; }
};

// Each call gives a frame of its own, so a test can hold two renders of the same screen and
// compare them.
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
      // Cells are 9 pixels wide and 16 high, 80 to a row: attribute 9Eh is cell 158, in column 78
      // of row 1, so its corner is at 702, 16.
      const int x0 = i % 80 * 9, y0 = i / 80 * 16;
      const Pixel fg = PackedRgb(screen.colours[i & 0x0F]);
      // Only three bits pick the background, since bit 7 means blink: 9Eh is colour 14 on colour
      // 1, not on colour 9.
      const Pixel bg = PackedRgb(screen.colours[i >> 4 & 0x07]);
      // In the off phase a blinking cell keeps its background and its glyph is painted in that
      // same colour.
      const bool shows_glyph = !(i & 0x80) || blink_on;
      for (int y = 0; y < 16; ++y) {
        for (int x = 0; x < 8; ++x) {
          // Bit 7 is the leftmost pixel. Row 0 of 5Ah is 90 * 37 modulo 256 = 2, so only x = 6 is
          // set there.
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
  // Code and cell number are the same, so the 256 codes fill rows 0 to 2 and the first 16 cells of
  // row 3.
  for (int code = 0; code < 256; ++code)
    screen.cells[code] = MakeScreenCell(static_cast<std::uint8_t>(code), 0x1E);
  const auto frame = Render(screen, font);
  const Pixel fg = PackedRgb(screen.colours[0x0E]), bg = PackedRgb(screen.colours[0x01]);
  for (int code = 0; code < 256; ++code) {
    const int x0 = code % 80 * 9, y0 = code / 80 * 16;
    // These codes hold line and block characters that must join their right-hand neighbour across
    // the ninth column.
    const bool repeats = code >= 0xC0 && code <= 0xDF;
    for (int y = 0; y < 16; ++y) {
      const bool eighth = font.glyphs[code][y] & 1;
      ASSERT_EQ(At(*frame, x0 + 7, y0 + y), eighth ? fg : bg);
      // With this font C1h fills its ninth column and C0h, whose eighth is clear, does not; E1h
      // has the eighth set but lies outside the range, so its ninth stays background.
      ASSERT_EQ(At(*frame, x0 + 8, y0 + y), repeats && eighth ? fg : bg)
          << "code " << code << " row " << y;
    }
  }
}

// Each case renders the same cells without and with the cursor. Covered pixels must have the
// foreground colour and the rest must be equal in both frames.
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
    // The first cell, the last cell and one in the middle, so that a swapped column and row or a
    // slip at the screen's edge shows.
    for (auto [column, row] : {std::pair{0, 0}, {79, 24}, {33, 12}}) {
      Screen screen;
      for (int i = 0; i < kScreenCells; ++i)
        screen.cells[i] =
            MakeScreenCell(static_cast<std::uint8_t>(i), static_cast<std::uint8_t>(i * 3));
      // The new Screen still has first = 20h, whose bit 5 hides the cursor, so this is the picture
      // to compare against.
      const auto without = Render(screen, font);
      screen.first = c.first;
      screen.last = c.last;
      screen.cursor_on = c.phase_on;
      screen.column = column;
      screen.row = row;
      const auto with = Render(screen, font);
      // The low four bits of the cell's own attribute choose the colour. At 33, 12 the cell is
      // 993, its attribute 993 * 3 modulo 256 = A3h, and the cursor has colour 3.
      const Pixel fg =
          PackedRgb(screen.colours[CellAttribute(screen.cells[row * 80 + column]) & 0x0F]);
      int changed_elsewhere = 0;
      for (int y = 0; y < kFrameHeight; ++y) {
        for (int x = 0; x < kFrameWidth; ++x) {
          // x / 9 takes in the ninth column, so the cursor spans the full cell width. For a case
          // with from > to this is false everywhere, and the two frames must then match
          // completely.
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
  // The cursor changes phase every 8 frames and the characters every 16, both starting on. At 24
  // frames, 24 / 8 = 3 and 24 / 16 = 1 are both odd, so both are off. The times ending in - 1 pin
  // the change to the exact microsecond.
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
  // The test font gives the space a pattern like any other code (row 0 would be A0h), so it has to
  // be emptied before it can stand for a glyph with nothing to blink.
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
    // The filler has neither a blink bit nor a set pixel, so the answer depends on cell 500 alone.
    screen.cells.fill(MakeScreenCell(' ', 0x07));
    screen.cells[500] = c.cell;
    // C4h is colour 4 on colour 4 once bit 7 is taken as blink. With colour 12 made equal to it,
    // the two sides also match if the background is read as all four bits.
    screen.colours[12] = screen.colours[4];
    EXPECT_EQ(HasBlinkingPixels(screen.View(), font), c.blinks) << std::hex << c.cell;
  }
}

TEST(VgaRenderer, TheFrameTakesAWholeMultipleOf720WhereOneFitsElseTheLargestFourByThree) {
  struct Case {
    int width, height;
    FrameRect expected;
  };
  // From 720x540 up, the scale is the smaller of width / 720 and height / 540, rounded down, and
  // the rest is split with the odd pixel going right or below: 3000x1100 gives min(4, 2) = 2, so
  // 1440x1080 at 780, 10. Below that the tighter side decides: 720x400 gives 400 * 4 / 3 = 533
  // wide at x = 93. A 1x1 window ends with height 0.
  const Case cases[] = {{720, 540, {0, 0, 720, 540}},
                        {1440, 1080, {0, 0, 1440, 1080}},
                        {2160, 1620, {0, 0, 2160, 1620}},
                        {1439, 1079, {359, 269, 720, 540}},
                        {1600, 1080, {80, 0, 1440, 1080}},
                        {1440, 1200, {0, 60, 1440, 1080}},
                        {3000, 1100, {780, 10, 1440, 1080}},
                        {1000, 5000, {140, 2230, 720, 540}},
                        {719, 540, {0, 0, 719, 539}},
                        {720, 539, {1, 0, 718, 539}},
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

// Each window pixel shows the frame pixel under its centre, only the rows of the lines asked for
// are written, and the span returned is exactly those rows.
TEST(VgaRenderer, ScalingDrawsEachWindowPixelFromTheFramePixelUnderItsCentre) {
  auto frame = std::make_unique<VgaFrame>();
  // Numbering starts at 1, so a zero in the window means that nothing was written there.
  for (std::size_t i = 0; i < frame->size(); ++i) (*frame)[i] = static_cast<Pixel>(i + 1);
  const FrameRect fits[] = {{0, 0, 720, 540}, {3, 5, 1440, 1080}, {2, 1, 533, 400}};
  for (const FrameRect& fit : fits) {
    // Four spare columns on the right and two spare rows below, besides the fit's own offset,
    // catch writes that overrun the rectangle.
    const int pitch = fit.x + fit.width + 4;
    std::vector<Pixel> window(static_cast<std::size_t>(pitch) * (fit.y + fit.height + 2), 0);
    // The whole frame, the 16 lines of one text row, and the last line alone.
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
          // A narrower fit skips columns: at 533 wide, x = 0 takes frame column 0 and x = 1 takes
          // 1.5 * 720 / 533 = 2.03, column 2.
          const int column = static_cast<int>((x - fit.x + 0.5) * kFrameWidth / fit.width);
          mismatches += got != (*frame)[static_cast<std::size_t>(line * kFrameWidth + column)];
        }
        if (wanted) {
          EXPECT_TRUE(y >= span.first && y <= span.last) << y;
        }
      }
      // Every wanted row lies within the span, so an equal count leaves no room for an extra row
      // at either end.
      EXPECT_EQ(span.last - span.first + 1, drawn_rows) << fit.width << " " << first_line;
      EXPECT_EQ(mismatches, 0) << fit.width << "x" << fit.height << " lines " << first_line;
      EXPECT_EQ(outside, 0) << "written outside the rows asked for";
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
  // The first two bytes are the PSF1 magic and the fourth is the glyph height. A command that
  // fails delivers too few bytes and ends here as well, so an empty result covers every failure.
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
      ReadIdfFile(MakeShortString(path));
    } else {
      ReadAnsiFile(MakeShortString(path));
    }
    DrawEditorScreen();
    // The renderer gets the colours in force, while the expected pixels come from kMode3Colours,
    // so the test also requires that the two agree after each picture is loaded.
    const std::array<Rgb8, 16> colours = CurrentAttributeColours();
    for (bool blink_on : {true, false}) {
      auto frame = std::make_unique<VgaFrame>();
      RenderVgaFrame({TextScreen, colours, blink_on, false, 0, 0, 13, 14}, font, *frame);
      for (int y = 0; y < 400; ++y) {
        for (int x = 0; x < 720; ++x) {
          const Cell cell = TextScreen[y / 16 * 80 + x / 9];
          const int code = cell & 0xFF, attribute = cell >> 8;
          // -1 stands for a ninth column that stays background; for C0h to DFh it reads glyph
          // column 7 again.
          const int column = x % 9 == 8 ? (code >= 0xC0 && code <= 0xDF ? 7 : -1) : x % 9;
          // The shift binds tighter than the mask, so the wanted pixel is moved up to bit 7 and
          // tested there: column 7 moves bit 0 to 80h.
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

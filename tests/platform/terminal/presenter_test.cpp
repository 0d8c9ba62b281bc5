// The presenter, replayed through libvterm: every cell's glyph and colours must arrive as the
// emulated screen and the DAC say, in all three colour depths, through palette changes, blink
// phases and long runs of random frames; and a small change must cost few bytes.
#include "platform/terminal/presenter.h"

#include <gtest/gtest.h>

#include <cctype>
#include <random>
#include <regex>
#include <string>

#include "platform/pc/cp437.h"
#include "platform/pc/vga_dac.h"
#include "platform/raster/terminal_colours.h"
#include "tests/support/palette_checks.h"
#include "tests/support/readable.h"
#include "tests/support/screen_emulator.h"

namespace {

TerminalKind KindOf(ColourDepth depth, bool bright_backgrounds = true) {
  TerminalKind kind;
  kind.depth = depth;
  kind.bright_backgrounds = bright_backgrounds;
  return kind;
}

// The colour libvterm holds for a cell, in the presenter's terms for that depth.
std::uint32_t Held(std::uint32_t colour, ColourDepth depth) {
  const bool indexed = colour >= kHeldIndexed && colour < kHeldIndexed + 256;
  if (depth == ColourDepth::kTrueColour) return colour < kHeldIndexed ? colour : 0xDEADBEEF;
  return indexed ? colour - kHeldIndexed : 0xDEADBEEF;
}

// Every cell of the emulator against the emulated screen: glyph, background, and the foreground
// of every cell that is not blank. Returns the first difference, or "".
std::string Compare(const ScreenEmulator& emulator, const std::array<Cell, kScreenCells>& cells,
                    const std::array<Rgb8, 16>& colours, bool blink_on, const TerminalKind& kind) {
  std::array<std::uint32_t, 16> fg_codes{}, bg_codes{};
  for (int k = 0; k < 16; ++k) {
    fg_codes[k] = TerminalColour(colours[k], kind.depth);
    bg_codes[k] = TerminalColour(colours[k], kind.depth, !kind.bright_backgrounds);
  }
  for (int row = 0; row < kScreenRows; ++row) {
    for (int column = 0; column < kScreenColumns; ++column) {
      const Cell cell = cells[static_cast<std::size_t>(row * kScreenColumns + column)];
      const std::uint8_t attribute = CellAttribute(cell);
      const bool hidden = (attribute & 0x80) && !blink_on;
      const char32_t glyph = hidden ? U' ' : Cp437ToUnicode(CellCharacter(cell));
      const HeldCell shown = emulator.HeldCellAt(column, row);
      auto where = [&] {
        return "row " + std::to_string(row) + " column " + std::to_string(column);
      };
      if (emulator.GlyphAt(column, row) != glyph) return where() + ": glyph";
      if (Held(shown.bg, kind.depth) != bg_codes[attribute >> 4 & 7])
        return where() + ": background";
      if (glyph != U' ' && Held(shown.fg, kind.depth) != fg_codes[attribute & 15]) {
        return where() + ": foreground";
      }
    }
  }
  return "";
}

// A screen of every character in every attribute, in some order.
std::array<Cell, kScreenCells> RandomScreen(std::mt19937& random) {
  std::array<Cell, kScreenCells> cells{};
  for (Cell& cell : cells) cell = static_cast<Cell>(random() & 0xFFFF);
  return cells;
}

std::array<Rgb8, 16> DefaultColours() {
  ResetDac();
  return CurrentAttributeColours();
}

struct Frame {
  const std::array<Cell, kScreenCells>& cells;
  const std::array<Rgb8, 16>& colours;
  bool blink_on = true;
  int column = 0, row = 0;
  bool cursor = false;  // in mode 3's underline shape, else hidden by bit 5 of its first line
  TextFrame Source() const {
    return {cells,
            colours,
            blink_on,
            true,
            column,
            row,
            static_cast<std::uint8_t>(cursor ? 13 : 0x20),
            static_cast<std::uint8_t>(cursor ? 14 : 0)};
  }
};

TEST(Presenter, EveryGlyphAndColourArrivesInEachColourDepth) {
  std::mt19937 random(7);
  const std::array<Rgb8, 16> colours = DefaultColours();
  for (ColourDepth depth : {ColourDepth::kTrueColour, ColourDepth::k256, ColourDepth::k16}) {
    SCOPED_TRACE(testing::PrintToString(depth));
    const std::array<Cell, kScreenCells> cells = RandomScreen(random);
    Presenter presenter(KindOf(depth));
    ScreenEmulator emulator(kScreenColumns, kScreenRows);
    emulator.Write(presenter.Render(Frame{cells, colours}.Source()));
    EXPECT_EQ(Compare(emulator, cells, colours, true, KindOf(depth)), "");
  }
}

TEST(Presenter, ASecondFrameSendsOnlyWhatChangedAndColoursOnlyWhenTheyChange) {
  std::array<Cell, kScreenCells> cells{};
  cells.fill(MakeScreenCell(' ', 0x07));
  const std::array<Rgb8, 16> colours = DefaultColours();
  Presenter presenter(KindOf(ColourDepth::kTrueColour));
  ScreenEmulator emulator(kScreenColumns, kScreenRows);
  emulator.Write(presenter.Render(Frame{cells, colours}.Source()));
  EXPECT_EQ(presenter.Render(Frame{cells, colours}.Source()), "")
      << "nothing changed, nothing sent";

  cells[11 * 80 + 39] = MakeScreenCell('A', 0x1E);
  const std::string one = presenter.Render(Frame{cells, colours}.Source());
  emulator.Write(one);
  EXPECT_EQ(Compare(emulator, cells, colours, true, KindOf(ColourDepth::kTrueColour)), "");
  EXPECT_LE(one.size(), 64u) << ReadableBytes(one);

  // Ten cells of one colour in a row: one colour change, no cursor moves between them.
  for (int c = 10; c < 20; ++c) cells[5 * 80 + c] = MakeScreenCell('x', 0x4F);
  const std::string run = presenter.Render(Frame{cells, colours}.Source());
  emulator.Write(run);
  EXPECT_EQ(Compare(emulator, cells, colours, true, KindOf(ColourDepth::kTrueColour)), "");
  std::size_t colour_changes = 0;
  for (std::size_t at = run.find("38;2;"); at != std::string::npos; at = run.find("38;2;", at + 1))
    ++colour_changes;
  EXPECT_EQ(colour_changes, 1u) << ReadableBytes(run);
  EXPECT_LE(run.size(), 16u + 8u + 40u + 10u) << ReadableBytes(run);
}

TEST(Presenter, APaletteChangeRecoloursTheCellsOfThatColourAtTheNextFrame) {
  std::mt19937 random(11);
  std::array<Cell, kScreenCells> cells = RandomScreen(random);
  for (Cell& cell : cells) cell &= 0x77FF;  // no colour 8..15 in the foreground, no blink
  for (ColourDepth depth : {ColourDepth::kTrueColour, ColourDepth::k256, ColourDepth::k16}) {
    SCOPED_TRACE(testing::PrintToString(depth));
    ResetDac();
    Presenter presenter(KindOf(depth));
    ScreenEmulator emulator(kScreenColumns, kScreenRows);
    emulator.Write(presenter.Render(Frame{cells, CurrentAttributeColours()}.Source()));

    Port3C8Write(AttributePaletteRegisters[1]);  // colour 1 (blue) becomes bright yellow
    for (std::uint8_t v : {63, 63, 21}) Port3C9Write(v);
    const std::array<Rgb8, 16> changed = CurrentAttributeColours();
    emulator.Write(presenter.Render(Frame{cells, changed}.Source()));
    EXPECT_EQ(Compare(emulator, cells, changed, true, KindOf(depth)), "");

    Port3C8Write(AttributePaletteRegisters[12]);  // a colour no cell uses
    for (std::uint8_t v : {0, 0, 0}) Port3C9Write(v);
    EXPECT_EQ(presenter.Render(Frame{cells, CurrentAttributeColours()}.Source()), "");
  }
  ResetDac();
}

TEST(Presenter, BlinkingCellsShowOnlyTheirBackgroundInTheOffPhase) {
  std::array<Cell, kScreenCells> cells{};
  cells.fill(MakeScreenCell(' ', 0x07));
  cells[0] = MakeScreenCell('A', 0x9E);  // blinking yellow on blue
  cells[1] = MakeScreenCell('B', 0xF4);  // blinking red on light grey: the background is 7, not 15
  cells[2] = MakeScreenCell('C', 0x1E);  // not blinking
  const std::array<Rgb8, 16> colours = DefaultColours();
  const TerminalKind kind = KindOf(ColourDepth::kTrueColour);
  Presenter presenter(kind);
  ScreenEmulator emulator(kScreenColumns, kScreenRows);
  for (bool on : {true, false, true, false}) {
    SCOPED_TRACE(on);
    Frame frame{cells, colours};
    frame.blink_on = on;
    emulator.Write(presenter.Render(frame.Source()));
    EXPECT_EQ(Compare(emulator, cells, colours, on, kind), "");
    EXPECT_EQ(emulator.GlyphAt(0, 0), on ? U'A' : U' ');
    EXPECT_EQ(Held(emulator.HeldCellAt(1, 0).bg, kind.depth), kMode3Colours[7]);
    EXPECT_EQ(emulator.GlyphAt(2, 0), U'C');
  }
  EXPECT_TRUE(HasVisibleBlink(cells, colours));
  cells[0] = MakeScreenCell(' ', 0x9E);  // a blinking blank looks the same in both phases
  cells[1] = MakeScreenCell('B', 0xC4);  // so does red on red
  EXPECT_FALSE(HasVisibleBlink(cells, colours));
}

TEST(Presenter, TheCursorStandsAtTheHardwareCursorAndHidesWhenTheShapeSaysSo) {
  std::array<Cell, kScreenCells> cells{};
  const std::array<Rgb8, 16> colours = DefaultColours();
  Presenter presenter(KindOf(ColourDepth::k256));
  ScreenEmulator emulator(kScreenColumns, kScreenRows);
  Frame frame{cells, colours};
  frame.cursor = true;
  frame.column = 70;
  frame.row = 24;
  emulator.Write(presenter.Render(frame.Source()));
  EXPECT_EQ(emulator.CursorRow(), 24);
  EXPECT_EQ(emulator.CursorColumn(), 70);
  EXPECT_TRUE(emulator.CursorVisible());

  frame.column = 79;  // the last cell: writing it must not wrap or scroll
  cells[24 * 80 + 79] = MakeScreenCell('Z', 0x0F);
  emulator.Write(presenter.Render(frame.Source()));
  EXPECT_EQ(emulator.CursorColumn(), 79);
  EXPECT_EQ(emulator.GlyphAt(79, 24), U'Z');
  EXPECT_EQ(emulator.GlyphAt(0, 0), U' ') << "the screen did not scroll";

  frame.cursor = false;
  emulator.Write(presenter.Render(frame.Source()));
  EXPECT_FALSE(emulator.CursorVisible());
}

// Random screens changed a little at a time, as the editor changes them, in every depth: the
// shortest-move logic (relative moves, rewritten cells, the last column) must never go astray.
TEST(Presenter, LongRunsOfRandomSmallChangesKeepTheTerminalExactlyInStep) {
  std::mt19937 random(3);
  for (ColourDepth depth : {ColourDepth::kTrueColour, ColourDepth::k256, ColourDepth::k16}) {
    const TerminalKind kind = KindOf(depth, depth != ColourDepth::k16);
    std::array<Cell, kScreenCells> cells = RandomScreen(random);
    const std::array<Rgb8, 16> colours = DefaultColours();
    Presenter presenter(kind);
    ScreenEmulator emulator(kScreenColumns, kScreenRows);
    for (int frame_number = 0; frame_number < 300; ++frame_number) {
      const int changes = static_cast<int>(random() % 12);
      for (int i = 0; i < changes; ++i) {
        const auto at = static_cast<std::size_t>(random() % kScreenCells);
        // Mostly glyph changes in the colours around, sometimes a new colour, sometimes a run.
        const int run = random() % 4 == 0 ? static_cast<int>(random() % 20) : 1;
        const std::uint8_t attribute =
            random() % 3 == 0 ? static_cast<std::uint8_t>(random()) : CellAttribute(cells[at]);
        for (int k = 0; k < run && at + static_cast<std::size_t>(k) < kScreenCells; ++k) {
          cells[at + static_cast<std::size_t>(k)] =
              MakeScreenCell(static_cast<std::uint8_t>(random()), attribute);
        }
      }
      Frame frame{cells, colours};
      frame.blink_on = (frame_number / 7) % 2 == 0;
      frame.cursor = random() % 2 == 0;
      frame.column = static_cast<int>(random() % kScreenColumns);
      frame.row = static_cast<int>(random() % kScreenRows);
      emulator.Write(presenter.Render(frame.Source()));
      const std::string difference = Compare(emulator, cells, colours, frame.blink_on, kind);
      ASSERT_EQ(difference, "") << testing::PrintToString(depth) << ", frame " << frame_number;
      if (frame.cursor) {
        ASSERT_EQ(emulator.CursorRow(), frame.row);
        ASSERT_EQ(emulator.CursorColumn(), frame.column);
      }
      if (frame_number % 100 == 99) presenter.Invalidate();  // as after a resize: all again
    }
  }
}

// Rows top..bottom of cells moved up by shift (down when negative), the rows that come in taken
// from fresh: as the view scrolls or a line is inserted or deleted.
std::array<Cell, kScreenCells> Moved(const std::array<Cell, kScreenCells>& cells, int top,
                                     int bottom, int shift,
                                     const std::array<Cell, kScreenCells>& fresh) {
  std::array<Cell, kScreenCells> moved = cells;
  for (int row = top; row <= bottom; ++row) {
    const int source = row + shift;
    const bool kept = source >= top && source <= bottom;
    for (int column = 0; column < kScreenColumns; ++column) {
      moved[static_cast<std::size_t>(row * kScreenColumns + column)] =
          kept ? cells[static_cast<std::size_t>(source * kScreenColumns + column)]
               : fresh[static_cast<std::size_t>(row * kScreenColumns + column)];
    }
  }
  return moved;
}

TerminalKind ScrollingKind(ColourDepth depth, bool background_erase, bool bright = true) {
  TerminalKind kind = KindOf(depth, bright);
  kind.scroll_regions = true;
  kind.background_erase = background_erase;
  return kind;
}

bool HasScrollRegion(const std::string& bytes) {
  for (std::size_t at = bytes.find("\x1b["); at != std::string::npos;
       at = bytes.find("\x1b[", at + 1)) {
    std::size_t end = at + 2;
    while (end < bytes.size() &&
           (std::isdigit(static_cast<unsigned char>(bytes[end])) || bytes[end] == ';'))
      ++end;
    if (end < bytes.size() && (bytes[end] == 'r' || bytes[end] == 'L' || bytes[end] == 'M'))
      return true;
  }
  return false;
}

// Every scroll region set (ESC [ top ; bottom r) is reset (ESC [ r) before the next is set and
// before the update ends.
bool RegionResetAfterEachSet(const std::string& bytes) {
  static const std::regex region("\x1b\\[(\\d+;\\d+)?r");
  bool set = false;
  for (auto it = std::sregex_iterator(bytes.begin(), bytes.end(), region);
       it != std::sregex_iterator(); ++it) {
    const bool resets = (*it)[1].length() == 0;
    if (resets != set) return false;
    set = !resets;
  }
  return !set;
}

// The editor's scrolls over a dense picture: the rows that moved are scrolled by the terminal and
// only the new rows are sent; the replayed screen equals the frame in every cell, in every depth,
// with bce and without. The status line changes and the cursor's highlight moves with them.
TEST(Presenter, RowsThatMovedAreScrolledAndOnlyTheNewRowsSent) {
  struct Case {
    const char* what;
    int top, bottom, shift;
    bool fresh_blank;  // the new row is a blank line, as Alt-I inserts
    int percent;       // at most this share of the bytes of the same frame without scrolling
  };
  const Case cases[] = {
      {"PgDn", 0, 21, 5, false, 25},
      {"PgUp", 0, 21, -5, false, 25},
      {"Down at the bottom", 0, 21, 1, false, 6},
      {"Up at the top", 0, 21, -1, false, 6},
      {"Alt-I on row 6", 6, 21, -1, true, 2},
      {"Alt-Y on row 6", 6, 21, 1, false, 8},
  };
  std::mt19937 random(5);
  const std::array<Rgb8, 16> colours = DefaultColours();
  for (const Case& c : cases) {
    for (ColourDepth depth : {ColourDepth::kTrueColour, ColourDepth::k256, ColourDepth::k16}) {
      for (bool bce : {true, false}) {
        SCOPED_TRACE(std::string(c.what) + ", " + testing::PrintToString(depth) +
                     (bce ? ", bce" : ", no bce"));
        const TerminalKind kind = ScrollingKind(depth, bce, depth != ColourDepth::k16);
        const std::array<Cell, kScreenCells> before = RandomScreen(random);
        std::array<Cell, kScreenCells> fresh = RandomScreen(random);
        if (c.fresh_blank) fresh.fill(MakeScreenCell(' ', 0x07));
        std::array<Cell, kScreenCells> after = Moved(before, c.top, c.bottom, c.shift, fresh);
        for (int column = 60; column < 70; ++column)
          after[static_cast<std::size_t>(24 * 80 + column)] =
              MakeScreenCell('0' + column % 10, 0x1F);
        after[static_cast<std::size_t>(12 * 80 + 33)] = MakeScreenCell('@', 0x70);  // the highlight

        Presenter presenter(kind), plain(KindOf(depth, depth != ColourDepth::k16));
        ScreenEmulator emulator(kScreenColumns, kScreenRows);
        Frame first{before, colours};
        emulator.Write(presenter.Render(first.Source()));
        plain.Render(first.Source());
        Frame second{after, colours};
        second.cursor = true;
        second.column = 33;
        second.row = 12;
        const std::string scrolled = presenter.Render(second.Source());
        const std::string full = plain.Render(second.Source());
        emulator.Write(scrolled);
        EXPECT_EQ(Compare(emulator, after, colours, true, kind), "");
        EXPECT_EQ(emulator.CursorRow(), 12);
        EXPECT_EQ(emulator.CursorColumn(), 33);
        EXPECT_TRUE(HasScrollRegion(scrolled));
        EXPECT_FALSE(HasScrollRegion(full)) << "a terminal without scroll regions never gets one";
        EXPECT_LE(scrolled.size() * 100, full.size() * static_cast<std::size_t>(c.percent))
            << scrolled.size() << " bytes scrolled, " << full.size() << " without";
        EXPECT_TRUE(RegionResetAfterEachSet(scrolled)) << ReadableBytes(scrolled);
      }
    }
  }
}

// Scrolls mixed with a palette change and both blink phases: the rows the terminal moved carry
// their old colours and glyphs, which the frame then corrects cell for cell.
TEST(Presenter, ScrollsStayExactThroughPaletteChangesAndBlinkPhases) {
  std::mt19937 random(9);
  for (ColourDepth depth : {ColourDepth::kTrueColour, ColourDepth::k256, ColourDepth::k16}) {
    SCOPED_TRACE(testing::PrintToString(depth));
    ResetDac();
    const TerminalKind kind = ScrollingKind(depth, true);
    Presenter presenter(kind), plain(KindOf(depth));
    ScreenEmulator emulator(kScreenColumns, kScreenRows);
    std::array<Cell, kScreenCells> cells = RandomScreen(random);
    std::array<Rgb8, 16> colours = CurrentAttributeColours();
    emulator.Write(presenter.Render(Frame{cells, colours}.Source()));
    plain.Render(Frame{cells, colours}.Source());
    struct Step {
      int shift;
      bool blink_on;
      bool dac_change;
    };
    for (const Step& step : {Step{5, true, true}, Step{5, false, false}, Step{-1, false, true},
                             Step{1, true, false}}) {
      cells = Moved(cells, 0, 21, step.shift, RandomScreen(random));
      if (step.dac_change) {
        Port3C8Write(AttributePaletteRegisters[static_cast<std::size_t>(random() % 16)]);
        for (int component = 0; component < 3; ++component)
          Port3C9Write(static_cast<std::uint8_t>(random() % 64));
        colours = CurrentAttributeColours();
      }
      Frame frame{cells, colours};
      frame.blink_on = step.blink_on;
      const std::string bytes = presenter.Render(frame.Source());
      emulator.Write(bytes);
      ASSERT_EQ(Compare(emulator, cells, colours, step.blink_on, kind), "")
          << "shift " << step.shift;
      EXPECT_LE(bytes.size(), plain.Render(frame.Source()).size());
    }
  }
  ResetDac();
}

// The window beyond the 80x25 screen is black after every repaint and stays black through
// scrolls: by an erase in black where the terminal has bce, by blanks written where it has not.
TEST(Presenter, TheWindowOutsideTheScreenIsBlack) {
  std::mt19937 random(13);
  const std::array<Rgb8, 16> colours = DefaultColours();
  for (bool bce : {true, false}) {
    for (ColourDepth depth : {ColourDepth::kTrueColour, ColourDepth::k16}) {
      SCOPED_TRACE(testing::PrintToString(depth) + (bce ? ", bce" : ", no bce"));
      const TerminalKind kind = ScrollingKind(depth, bce);
      const std::uint32_t black = TerminalColour({0, 0, 0}, depth);
      constexpr int kWindowColumns = 110, kWindowRows = 28;
      ScreenEmulator emulator(kWindowColumns, kWindowRows);
      emulator.Write("\x1b[47m\x1b[2Jthe shell's own text in its own colours");
      Presenter presenter(kind);
      presenter.SetWindowSize(kWindowColumns, kWindowRows);
      auto surround_black = [&] {
        for (int row = 0; row < kWindowRows; ++row) {
          for (int column = row < kScreenRows ? kScreenColumns : 0; column < kWindowColumns;
               ++column) {
            const HeldCell cell = emulator.HeldCellAt(column, row);
            if (cell.glyph != U' ' || Held(cell.bg, depth) != black)
              return "row " + std::to_string(row) + " column " + std::to_string(column);
          }
        }
        return std::string();
      };
      std::array<Cell, kScreenCells> cells = RandomScreen(random);
      emulator.Write(presenter.Render(Frame{cells, colours}.Source()));
      EXPECT_EQ(surround_black(), "");
      for (int shift : {5, -5, 1}) {
        cells = Moved(cells, 0, 21, shift, RandomScreen(random));
        const std::string bytes = presenter.Render(Frame{cells, colours}.Source());
        ASSERT_TRUE(HasScrollRegion(bytes));
        emulator.Write(bytes);
        EXPECT_EQ(surround_black(), "") << "after a scroll by " << shift;
        EXPECT_EQ(Compare(emulator, cells, colours, true, kind), "");
      }
      emulator.Write("\x1b[0m\x1b[2J");  // as a stop and the shell leave it
      presenter.Invalidate();
      emulator.Write(presenter.Render(Frame{cells, colours}.Source()));
      EXPECT_EQ(surround_black(), "") << "after the screen was lost";
      EXPECT_EQ(Compare(emulator, cells, colours, true, kind), "");
    }
  }
}

TEST(Presenter, NoControlCodeOfTheScreenReachesTheTerminal) {
  std::array<Cell, kScreenCells> cells{};
  for (int i = 0; i < kScreenCells; ++i)
    cells[static_cast<std::size_t>(i)] = MakeScreenCell(static_cast<std::uint8_t>(i), 0x07);
  const std::array<Rgb8, 16> colours = DefaultColours();
  Presenter presenter(KindOf(ColourDepth::k16));
  const std::string bytes = presenter.Render(Frame{cells, colours}.Source());
  for (char c : bytes) {
    const auto b = static_cast<unsigned char>(c);
    const bool allowed = b >= 0x20 || b == 0x1B || b == '\r' || b == '\n' || b == '\b';
    ASSERT_TRUE(allowed && b != 0x7F) << "byte " << int(b);
  }
}

}  // namespace

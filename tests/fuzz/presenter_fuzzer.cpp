// The presenter on any screens: each frame is one synchronized update of only its own sequences
// and glyphs, which a strict terminal model replays to show exactly the screen, colours, blink
// and cursor; no scroll goes to a terminal without regions; the main screen's text is text.
#include <fuzzer/FuzzedDataProvider.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "platform/pc/cp437.h"
#include "platform/pc/text_frame.h"
#include "platform/pc/text_memory.h"
#include "platform/pc/vga_dac.h"
#include "platform/raster/terminal_colours.h"
#include "platform/terminal/presenter.h"
#include "platform/terminal/terminal_kind.h"
#include "tests/fuzz/fuzz_support.h"
#include "tests/support/strict_terminal.h"

// The checking code is left out of the coverage that guides the fuzzer: its branches say nothing
// about the code under test and would only slow every run down.
#define NOT_COVERED __attribute__((no_sanitize("coverage")))

namespace {

using fuzz::Fail;

using Token = StrictTerminal::Token;
constexpr int kRows = StrictTerminal::kRows, kColumns = StrictTerminal::kColumns;

NOT_COVERED void CheckShows(const StrictTerminal& terminal, const TextFrame& frame,
                            const TerminalKind& kind, std::string_view out) {
  std::array<std::uint32_t, 16> fg_codes{}, bg_codes{};
  for (std::size_t k = 0; k < 16; ++k) {
    fg_codes[k] = TerminalColour(frame.colours[k], kind.depth);
    bg_codes[k] = TerminalColour(frame.colours[k], kind.depth, !kind.bright_backgrounds);
  }
  for (int row = 0; row < kRows; ++row) {
    for (int column = 0; column < kColumns; ++column) {
      const Cell cell = frame.cells[static_cast<std::size_t>(row * kColumns + column)];
      const std::uint8_t attribute = CellAttribute(cell);
      const bool hidden = (attribute & 0x80) != 0 && !frame.blink_on;
      const char32_t glyph = hidden ? U' ' : Cp437ToUnicode(CellCharacter(cell));
      const StrictTerminal::Cell8& shown = terminal.At(row, column);
      if (shown.glyph != glyph) Fail("the terminal shows another glyph than the screen", out);
      const std::uint32_t bg = bg_codes[attribute >> 4 & 0x07];
      if (shown.bg != bg) Fail("the terminal shows another background than the screen", out);
      const std::uint32_t fg = fg_codes[attribute & 0x0F];
      if (glyph != U' ' && shown.fg != fg)
        Fail("the terminal shows another foreground than the screen", out);
    }
  }
  const bool cursor_on = CursorShows(frame);
  if (terminal.cursor_shown() != (cursor_on ? 1 : 0))
    Fail("the cursor is shown where it is hidden, or not", out);
  if (terminal.region_set()) Fail("a scroll region left set after the frame", out);
  if (cursor_on && !terminal.position_known()) Fail("the cursor stands where nobody knows", out);
  if (cursor_on && (terminal.row() != frame.cursor_row ||
                    terminal.column() != frame.cursor_column || terminal.pending_wrap())) {
    Fail("the cursor stands elsewhere than the screen's", out);
  }
}

void FuzzPresenter(FuzzedDataProvider& input) {
  TerminalKind kind;
  kind.depth = static_cast<ColourDepth>(input.ConsumeIntegralInRange(0, 2));
  kind.bright_backgrounds = input.ConsumeBool();
  kind.scroll_regions = input.ConsumeBool();
  kind.background_erase = input.ConsumeBool();
  Presenter presenter(kind);
  StrictTerminal terminal(kind.depth, kind.background_erase);

  static std::array<Cell, kScreenCells> cells;
  cells.fill(0x0720);
  ResetDac();
  std::array<Rgb8, 16> colours = CurrentAttributeColours();
  const int frames = input.ConsumeIntegralInRange(1, 12);
  for (int f = 0; f < frames && input.remaining_bytes() > 0; ++f) {
    const int changes = input.ConsumeIntegralInRange(0, 6);
    for (int c = 0; c < changes; ++c) {
      switch (input.ConsumeIntegralInRange(0, 5)) {
        case 0: {  // a stretch of cells from the input's bytes
          const auto from = input.ConsumeIntegralInRange<std::size_t>(0, kScreenCells - 1);
          const std::string bytes = input.ConsumeRandomLengthString(2 * kScreenCells);
          for (std::size_t i = 0; i + 1 < bytes.size() && from + i / 2 < kScreenCells; i += 2) {
            cells[from + i / 2] = MakeScreenCell(static_cast<std::uint8_t>(bytes[i]),
                                                 static_cast<std::uint8_t>(bytes[i + 1]));
          }
          break;
        }
        case 1: {  // one cell, once or over a run
          const auto from = input.ConsumeIntegralInRange<std::size_t>(0, kScreenCells - 1);
          const auto count = input.ConsumeIntegralInRange<std::size_t>(1, kScreenCells);
          const Cell cell = input.ConsumeIntegral<Cell>();
          for (std::size_t i = from; i < from + count && i < kScreenCells; ++i) cells[i] = cell;
          break;
        }
        case 2: {  // DAC registers through the ports, as a fade writes them
          const int k = input.ConsumeIntegralInRange(0, 15);
          Port3C8Write(AttributePaletteRegisters[static_cast<std::size_t>(k)]);
          for (int component = 0; component < 3; ++component)
            Port3C9Write(input.ConsumeIntegral<std::uint8_t>());
          colours = CurrentAttributeColours();
          break;
        }
        case 3: {  // any RGB at all
          const int k = input.ConsumeIntegralInRange(0, 15);
          colours[static_cast<std::size_t>(k)] = {input.ConsumeIntegral<std::uint8_t>(),
                                                  input.ConsumeIntegral<std::uint8_t>(),
                                                  input.ConsumeIntegral<std::uint8_t>()};
          break;
        }
        case 4: {  // rows moved up or down inside a band, as the view scrolls; new rows of one cell
          const int top = input.ConsumeIntegralInRange(0, kRows - 2);
          const int bottom = input.ConsumeIntegralInRange(top + 1, kRows - 1);
          const int shift = input.ConsumeIntegralInRange(top - bottom, bottom - top);
          const Cell fresh = input.ConsumeIntegral<Cell>();
          std::array<Cell, kScreenCells> moved = cells;
          for (int row = top; row <= bottom; ++row) {
            const int source = row + shift;
            for (int column = 0; column < kColumns; ++column) {
              moved[static_cast<std::size_t>(row * kColumns + column)] =
                  source >= top && source <= bottom
                      ? cells[static_cast<std::size_t>(source * kColumns + column)]
                      : fresh;
            }
          }
          cells = moved;
          break;
        }
        default:  // the terminal's screen lost, as after a resize
          presenter.Invalidate();
          break;
      }
    }
    const bool blink_on = input.ConsumeBool();
    const int cursor_column = input.ConsumeIntegralInRange(-2, kColumns + 1);
    const int cursor_row = input.ConsumeIntegralInRange(-2, kRows + 1);
    const bool cursor_shape_shows = input.ConsumeBool();  // mode 3's underline, or hidden by bit 5
    const TextFrame frame{cells,
                          colours,
                          blink_on,
                          true,
                          cursor_column,
                          cursor_row,
                          static_cast<std::uint8_t>(cursor_shape_shows ? 13 : 0x20),
                          static_cast<std::uint8_t>(cursor_shape_shows ? 14 : 0)};
    const std::string out = presenter.Render(frame);
    if (f == 0 && out.empty()) Fail("the first frame sent nothing");
    if (!out.empty() && (!out.starts_with("\x1b[?2026h") || !out.ends_with("\x1b[?2026l"))) {
      Fail("a frame outside a synchronized update", out);
    }
    if (!kind.scroll_regions) {
      for (const Token& token : StrictTerminal::Tokenize(out)) {
        if (token.kind == Token::Kind::kCsi &&
            std::string_view("rLM").find(token.final) != std::string_view::npos)
          Fail("a scroll sent to a terminal without scroll regions", out);
      }
    }
    terminal.Replay(out);
    CheckShows(terminal, frame, kind, out);

    // What stays on the main screen at the end: glyphs, colours and line ends only.
    if (f == frames - 1) {
      const std::string text = MainScreenText(frame, input.ConsumeIntegralInRange(-2, kRows + 2),
                                              {kind.depth, kind.bright_backgrounds});
      for (const Token& token : StrictTerminal::Tokenize(text)) {
        const bool allowed =
            token.kind == Token::Kind::kGlyph || token.kind == Token::Kind::kCarriageReturn ||
            token.kind == Token::Kind::kLineFeed ||
            (token.kind == Token::Kind::kCsi && token.final == 'm' && !token.private_mode);
        if (!allowed) Fail("the main screen's text holds a move or a mode", text);
      }
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider input(data, size);
  try {
    FuzzPresenter(input);
  } catch (const StrictTerminal::Refusal& refusal) {
    Fail(refusal.what, refusal.bytes, refusal.at);
  }
  return 0;
}

#include "platform/terminal/terminal_colours.h"

#include <algorithm>
#include <cstdlib>

#include "platform/pc/cell_look.h"
#include "platform/pc/cp437.h"

namespace {

// The RGB values assumed for the 16 ANSI colours when picking the nearest: the VGA's own, in
// ANSI order (black, red, green, yellow/brown, blue, magenta, cyan, white, then bright).
const std::array<Rgb8, 16> kAnsiColours = {{
    {0, 0, 0},
    {170, 0, 0},
    {0, 170, 0},
    {170, 85, 0},
    {0, 0, 170},
    {170, 0, 170},
    {0, 170, 170},
    {170, 170, 170},
    {85, 85, 85},
    {255, 85, 85},
    {85, 255, 85},
    {255, 255, 85},
    {85, 85, 255},
    {255, 85, 255},
    {85, 255, 255},
    {255, 255, 255},
}};

int colour_distance(Rgb8 a, Rgb8 b) {
  const int dr = a.red - b.red, dg = a.green - b.green, db = a.blue - b.blue;
  return dr * dr + dg * dg + db * db;
}

// xterm's 256 colours: 16 + 36r + 6g + b on the levels below, then 24 greys 8 + 10k.
constexpr std::array<int, 6> kCubeLevels = {0, 95, 135, 175, 215, 255};

int nearest_cube_level(int value) {
  int best = 0;
  for (int i = 1; i < 6; ++i) {
    if (std::abs(kCubeLevels[i] - value) < std::abs(kCubeLevels[best] - value)) best = i;
  }
  return best;
}

std::uint32_t nearest_256(Rgb8 rgb) {
  const int r = nearest_cube_level(rgb.red), g = nearest_cube_level(rgb.green),
            b = nearest_cube_level(rgb.blue);
  const Rgb8 cube{static_cast<std::uint8_t>(kCubeLevels[r]),
                  static_cast<std::uint8_t>(kCubeLevels[g]),
                  static_cast<std::uint8_t>(kCubeLevels[b])};
  std::uint32_t best = static_cast<std::uint32_t>(16 + 36 * r + 6 * g + b);
  int best_distance = colour_distance(rgb, cube);
  for (int k = 0; k < 24; ++k) {
    const auto level = static_cast<std::uint8_t>(8 + 10 * k);
    const int distance = colour_distance(rgb, {level, level, level});
    if (distance < best_distance) {
      best_distance = distance;
      best = static_cast<std::uint32_t>(232 + k);
    }
  }
  return best;
}

std::uint32_t nearest_ansi(Rgb8 rgb, int count) {
  std::uint32_t best = 0;
  for (int i = 1; i < count; ++i) {
    if (colour_distance(rgb, kAnsiColours[i]) < colour_distance(rgb, kAnsiColours[best]))
      best = static_cast<std::uint32_t>(i);
  }
  return best;
}

void append_number(std::string& out, std::uint32_t n) {
  out += std::to_string(n);
}

}  // namespace

std::uint32_t TerminalColour(Rgb8 rgb, ColourDepth depth, bool only_eight) {
  switch (depth) {
    case ColourDepth::kTrueColour: return PackedRgb(rgb);
    case ColourDepth::k256: return nearest_256(rgb);
    case ColourDepth::k16: return nearest_ansi(rgb, only_eight ? 8 : 16);
  }
  return 0;
}

void AppendSgrColour(std::string& out, std::uint32_t colour, ColourDepth depth, bool background) {
  switch (depth) {
    case ColourDepth::kTrueColour:
      out += background ? "48;2;" : "38;2;";
      append_number(out, colour >> 16 & 0xFF);
      out += ';';
      append_number(out, colour >> 8 & 0xFF);
      out += ';';
      append_number(out, colour & 0xFF);
      return;
    case ColourDepth::k256:
      out += background ? "48;5;" : "38;5;";
      append_number(out, colour);
      return;
    case ColourDepth::k16:
      append_number(
          out, (colour < 8 ? (background ? 40 : 30) : (background ? 100 - 8 : 90 - 8)) + colour);
      return;
  }
}

std::string MainScreenText(const TextFrame& frame, int last_row, const TerminalKind& kind,
                           MainScreenColours colours) {
  const bool plain = colours == MainScreenColours::kPlainText;
  std::string out;
  const int rows = std::min(last_row, kScreenRows - 1);
  for (int row = 0; row <= rows; ++row) {
    const Cell* cells = &frame.cells[static_cast<std::size_t>(row * kScreenColumns)];
    int end = kScreenColumns;
    auto blank_on_black = [&](Cell cell) {
      const char32_t glyph = Cp437ToUnicode(CellCharacter(cell));
      return (glyph == U' ' || glyph == U'\u00A0') &&
             frame.colours[LookOfAttribute(CellAttribute(cell)).background] == Rgb8{0, 0, 0};
    };
    while (end > 0 && blank_on_black(cells[end - 1])) --end;
    std::uint32_t fg = 0xFFFFFFFF, bg = 0xFFFFFFFF;
    for (int c = 0; c < end; ++c) {
      const CellLook look = LookOfAttribute(CellAttribute(cells[c]));
      const char32_t glyph = Cp437ToUnicode(CellCharacter(cells[c]));
      const std::uint32_t cell_fg = TerminalColour(frame.colours[look.foreground], kind.depth);
      const std::uint32_t cell_bg =
          TerminalColour(frame.colours[look.background], kind.depth, !kind.bright_backgrounds);
      const bool set_fg = glyph != U' ' && cell_fg != fg;
      const bool set_bg = cell_bg != bg;
      if (!plain && (set_fg || set_bg)) {
        out += "\x1b[";
        if (set_fg) AppendSgrColour(out, cell_fg, kind.depth, false);
        if (set_fg && set_bg) out += ';';
        if (set_bg) AppendSgrColour(out, cell_bg, kind.depth, true);
        out += 'm';
        if (set_fg) fg = cell_fg;
        bg = cell_bg;
      }
      char utf8[4];
      out.append(utf8, static_cast<std::size_t>(AppendUtf8(glyph, utf8)));
    }
    out += plain ? "\n" : "\x1b[0m\r\n";
  }
  return out;
}

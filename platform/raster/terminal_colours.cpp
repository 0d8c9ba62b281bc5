// The environment can lie (ssh and sudo drop COLORTERM, tmux may call itself "screen"), so a
// terminal that names itself in its answers is believed over TERM.
#include "platform/raster/terminal_colours.h"

#include <algorithm>
#include <cstdlib>
#include <string_view>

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

// The squared distance is enough for comparing, and its largest value, 3 * 255 * 255 = 195075,
// fits an int.
int colour_distance(Rgb8 a, Rgb8 b) {
  const int dr = a.red - b.red, dg = a.green - b.green, db = a.blue - b.blue;
  return dr * dr + dg * dg + db * db;
}

// xterm's 256 colours: 16 + 36r + 6g + b on the levels below, then 24 greys 8 + 10k.
constexpr std::array<int, 6> kCubeLevels = {0, 95, 135, 175, 215, 255};

// Returns the index of the level, not its value. A tie keeps the lower one: 115 is 20 away from
// both 95 and 135 and gives index 1.
int nearest_cube_level(int value) {
  int best = 0;
  for (int i = 1; i < 6; ++i) {
    if (std::abs(kCubeLevels[i] - value) < std::abs(kCubeLevels[best] - value)) best = i;
  }
  return best;
}

// Takes the nearest cube colour channel by channel, then lets a grey replace it only if strictly
// closer. For 85,85,85 the cube offers 95,95,95 (index 59, distance 300), but grey k = 8 is
// 88,88,88 at distance 27, so the result is 240. Indices 0 to 15 are never returned.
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

// Searches the first count entries of kAnsiColours; a tie keeps the lower index. Bright yellow
// 255,255,85 is index 11 among 16, but among 8 it becomes 7, the light grey, which is nearer
// (21675) than the brown (43350).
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

bool starts_with(std::string_view text, std::string_view prefix) {
  return text.starts_with(prefix);
}

}  // namespace

// An unset variable becomes an empty string, since a std::string must not be built from a null
// pointer. The fields that hold the terminal's answers keep their defaults.
TerminalFacts FactsFromEnvironment() {
  auto environment = [](const char* name) {
    const char* value = std::getenv(name);
    return std::string(value ? value : "");
  };
  TerminalFacts facts;
  facts.term = environment("TERM");
  facts.colorterm = environment("COLORTERM");
  facts.vte_version = environment("VTE_VERSION");
  return facts;
}

TerminalColours ColoursOfTerminal(const TerminalFacts& facts) {
  const std::string_view term = facts.term;
  const std::string_view version = facts.version;
  // Either source is enough, so TERM "screen-256color" with the answer "tmux 3.3a" counts as tmux
  // and not as GNU screen.
  const bool tmux = starts_with(term, "tmux") || starts_with(version, "tmux");
  const bool screen = !tmux && starts_with(term, "screen");
  const bool linux_console = term == "linux" || starts_with(term, "linux-");
  const bool vte = !facts.vte_version.empty() || starts_with(facts.secondary, "65;");

  TerminalColours colours;
  // GNU screen turns RGB into grey and the Linux console into eight colours: the 16 colours are
  // what they really show.
  // Named by the terminal, its answers or its TERM: st and rxvt-unicode show RGB exactly, though
  // neither says so in COLORTERM nor answers the probe.
  const bool says_truecolour =
      facts.reports_direct_colour || facts.colorterm == "truecolor" || facts.colorterm == "24bit" ||
      term == "xterm-kitty" || term == "alacritty" || starts_with(term, "st-") || term == "st" ||
      starts_with(term, "rxvt-unicode") || term.ends_with("-direct") ||
      starts_with(version, "XTerm(") || starts_with(version, "kitty(") || tmux || vte;
  // The order of the branches decides. This one comes before the true colour test, so a COLORTERM
  // of "truecolor" inherited inside GNU screen still gives 16 colours. The next one catches tmux
  // under a "screen" TERM before tmux alone would count as true colour.
  if (screen || linux_console) {
    colours.depth = ColourDepth::k16;
  } else if (starts_with(term, "screen")) {
    colours.depth = ColourDepth::k256;  // tmux under screen's name: a real screen may sit outside
  } else if (says_truecolour) {
    colours.depth = ColourDepth::kTrueColour;
  } else if (term.find("256color") != std::string_view::npos || starts_with(term, "xterm")) {
    colours.depth = ColourDepth::k256;
  } else {
    colours.depth = ColourDepth::k16;
  }
  colours.bright_backgrounds = !linux_console;
  return colours;
}

std::uint32_t TerminalColour(Rgb8 rgb, ColourDepth depth, bool only_eight) {
  switch (depth) {
    case ColourDepth::kTrueColour: return PackedRgb(rgb);
    case ColourDepth::k256: return nearest_256(rgb);
    case ColourDepth::k16: return nearest_ansi(rgb, only_eight ? 8 : 16);
  }
  // Reached only by a depth outside the enumerators.
  return 0;
}

// Appends bare parameters: the caller writes the opening escape and the closing m, and a semicolon
// between two colours. The colour must come from TerminalColour at the same depth, or its number
// is read in the wrong terms.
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
      // Colours 8 to 15 have codes of their own, and the 8 taken off the base makes up for the
      // index starting there: foreground 1 gives 30 + 1 = 31, background 12 gives 92 + 12 = 104.
      append_number(
          out, (colour < 8 ? (background ? 40 : 30) : (background ? 100 - 8 : 90 - 8)) + colour);
      return;
  }
}

std::string MainScreenText(const TextFrame& frame, int last_row, const TerminalColours& terminal,
                           MainScreenColours colours) {
  const bool plain = colours == MainScreenColours::kPlainText;
  std::string out;
  // A last_row past the screen is cut to its last row; a negative one gives an empty string.
  const int rows = std::min(last_row, kScreenRows - 1);
  for (int row = 0; row <= rows; ++row) {
    const Cell* cells = &frame.cells[static_cast<std::size_t>(row * kScreenColumns)];
    int end = kScreenColumns;
    // Tests the background's current RGB value, not its attribute number, so a colour faded to
    // black counts as black. Trailing spaces on any other background stay, in plain text too.
    auto blank_on_black = [&](Cell cell) {
      const char32_t glyph = Cp437ToUnicode(CellCharacter(cell));
      return (glyph == U' ' || glyph == U'\u00A0') &&
             frame.colours[LookOfAttribute(CellAttribute(cell)).background] == Rgb8{0, 0, 0};
    };
    while (end > 0 && blank_on_black(cells[end - 1])) --end;
    // No TerminalColour result has this value, so the first cell of a row always sets its
    // background, and the first glyph other than a space its foreground. Both start over in each
    // row because the SGR 0 at the row's end resets the terminal's colours.
    std::uint32_t fg = 0xFFFFFFFF, bg = 0xFFFFFFFF;
    for (int c = 0; c < end; ++c) {
      const CellLook look = LookOfAttribute(CellAttribute(cells[c]));
      const char32_t glyph = Cp437ToUnicode(CellCharacter(cells[c]));
      const std::uint32_t cell_fg = TerminalColour(frame.colours[look.foreground], terminal.depth);
      const std::uint32_t cell_bg = TerminalColour(frame.colours[look.background], terminal.depth,
                                                   !terminal.bright_backgrounds);
      // A space shows no foreground, so a change of it waits for the next visible glyph; fg keeps
      // what the terminal was last told, not what the cell asked for.
      const bool set_fg = glyph != U' ' && cell_fg != fg;
      const bool set_bg = cell_bg != bg;
      if (!plain && (set_fg || set_bg)) {
        out += "\x1b[";
        if (set_fg) AppendSgrColour(out, cell_fg, terminal.depth, false);
        if (set_fg && set_bg) out += ';';
        if (set_bg) AppendSgrColour(out, cell_bg, terminal.depth, true);
        out += 'm';
        if (set_fg) fg = cell_fg;
        bg = cell_bg;
      }
      // Four bytes hold any UTF-8 character. There is no terminating zero, so the returned length
      // bounds the append.
      char utf8[4];
      out.append(utf8, static_cast<std::size_t>(AppendUtf8(glyph, utf8)));
    }
    // The reset comes before the line break, so that a coloured background does not run on into
    // the next line.
    out += plain ? "\n" : "\x1b[0m\r\n";
  }
  return out;
}

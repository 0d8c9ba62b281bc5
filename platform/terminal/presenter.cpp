// The emulated screen's bytes only ever reach the terminal as glyphs chosen from the CP437 table,
// so no picture can send a control sequence.
#include "platform/terminal/presenter.h"

#include <algorithm>
#include <cstdlib>

#include "platform/cp437.h"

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

namespace {

constexpr int kLastColumn = kScreenColumns - 1;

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

// The SGR parameters that select colour c as foreground (or background).
void append_colour(std::string& out, std::uint32_t c, ColourDepth depth, bool background) {
  switch (depth) {
    case ColourDepth::kTrueColour:
      out += background ? "48;2;" : "38;2;";
      append_number(out, c >> 16 & 0xFF);
      out += ';';
      append_number(out, c >> 8 & 0xFF);
      out += ';';
      append_number(out, c & 0xFF);
      return;
    case ColourDepth::k256:
      out += background ? "48;5;" : "38;5;";
      append_number(out, c);
      return;
    case ColourDepth::k16:
      append_number(out, (c < 8 ? (background ? 40 : 30) : (background ? 100 - 8 : 90 - 8)) + c);
      return;
  }
}

void append_glyph(std::string& out, char32_t glyph) {
  char utf8[4];
  out.append(utf8, static_cast<std::size_t>(AppendUtf8(glyph, utf8)));
}

std::size_t glyph_length(char32_t glyph) {
  char utf8[4];
  return static_cast<std::size_t>(AppendUtf8(glyph, utf8));
}

std::string cup(int row, int column) {
  if (row == 0 && column == 0) return "\x1b[H";
  std::string out = "\x1b[" + std::to_string(row + 1);
  if (column != 0) out += ";" + std::to_string(column + 1);
  return out + "H";
}

std::string repeated(const char* text, int times) {
  std::string out;
  for (int i = 0; i < times; ++i) out += text;
  return out;
}

std::string csi(int n, char final) {
  return n == 1 ? std::string("\x1b[") + final : "\x1b[" + std::to_string(n) + final;
}

void keep_shorter(std::string& best, std::string candidate) {
  if (candidate.size() < best.size()) best = std::move(candidate);
}

}  // namespace

std::array<Rgb8, 16> CurrentAttributeColours() {
  std::array<Rgb8, 16> colours{};
  for (int k = 0; k < 16; ++k) colours[k] = AttributeColourRgb(k);
  return colours;
}

std::uint32_t TerminalColour(Rgb8 rgb, ColourDepth depth, bool only_eight) {
  switch (depth) {
    case ColourDepth::kTrueColour:
      return static_cast<std::uint32_t>(rgb.red << 16 | rgb.green << 8 | rgb.blue);
    case ColourDepth::k256: return nearest_256(rgb);
    case ColourDepth::k16: return nearest_ansi(rgb, only_eight ? 8 : 16);
  }
  return 0;
}

Presenter::Presenter(const TerminalKind& kind)
    : depth_(kind.depth), only_eight_backgrounds_(!kind.bright_backgrounds) {}

void Presenter::Invalidate() {
  screen_known_ = false;
  position_known_ = false;
  fg_ = bg_ = kUnknownColour;
  cursor_shown_ = -1;
}

std::string Presenter::Render(const FrameSource& frame) {
  std::array<std::uint32_t, 16> fg_codes{}, bg_codes{};
  for (int k = 0; k < 16; ++k) {
    fg_codes[k] = TerminalColour(frame.colours[k], depth_);
    bg_codes[k] = TerminalColour(frame.colours[k], depth_, only_eight_backgrounds_);
  }
  std::array<Shown, kScreenCells> next;
  for (int i = 0; i < kScreenCells; ++i) {
    const std::uint8_t attribute = CellAttribute(frame.cells[i]);
    const bool hidden_by_blink = (attribute & 0x80) != 0 && !frame.blink_on;
    const char32_t glyph = hidden_by_blink ? U' ' : Cp437ToUnicode(CellCharacter(frame.cells[i]));
    next[i] = {glyph, glyph == U' ' ? kAnyColour : fg_codes[attribute & 0x0F],
               bg_codes[attribute >> 4 & 0x07]};
  }

  std::string body;
  const bool repaint = !screen_known_;
  if (repaint) {
    body = "\x1b[0m\x1b[H\x1b[2J";
    position_known_ = true;
    pending_wrap_ = false;
    row_ = column_ = 0;
    fg_ = bg_ = kUnknownColour;
  }
  for (int i = 0; i < kScreenCells; ++i) {
    if (!repaint && next[i] == shown_[i]) continue;
    MoveTo(body, next, i / kScreenColumns, i % kScreenColumns);
    PutCell(body, next[i]);
  }
  shown_ = next;
  screen_known_ = true;

  const bool cursor_on = frame.cursor_visible && frame.cursor_column >= 0 &&
                         frame.cursor_column < kScreenColumns && frame.cursor_row >= 0 &&
                         frame.cursor_row < kScreenRows;
  if (cursor_on) {
    MoveTo(body, shown_, frame.cursor_row, frame.cursor_column);
    if (cursor_shown_ != 1) body += "\x1b[?25h";
    cursor_shown_ = 1;
  } else {
    if (cursor_shown_ != 0) body += "\x1b[?25l";
    cursor_shown_ = 0;
  }
  if (body.empty()) return body;
  return "\x1b[?2026h" + body + "\x1b[?2026l";
}

void Presenter::MoveTo(std::string& out, const std::array<Shown, kScreenCells>& next, int row,
                       int column) {
  if (position_known_ && !pending_wrap_ && row_ == row && column_ == column) return;

  // Along the row from column `from` to `column`: a relative move, an absolute one, or the row's
  // own cells written again when they are few and need no colour change.
  auto horizontal = [&](int from) {
    if (from == column) return std::string();
    std::string best = csi(column + 1, 'G');
    if (column > from) {
      keep_shorter(best, csi(column - from, 'C'));
      if (column - from <= 12) {
        std::string cells;
        bool possible = true;
        for (int c = from; c < column && possible; ++c) {
          const Shown& cell = next[row * kScreenColumns + c];
          possible = cell.bg == bg_ && (cell.fg == kAnyColour || cell.fg == fg_);
          if (possible && cells.size() + glyph_length(cell.glyph) < best.size()) {
            append_glyph(cells, cell.glyph);
          } else {
            possible = false;
          }
        }
        if (possible) keep_shorter(best, std::move(cells));
      }
    } else {
      keep_shorter(best, csi(from - column, 'D'));
      if (from - column <= 3) keep_shorter(best, repeated("\b", from - column));
    }
    return best;
  };

  std::string best = cup(row, column);
  if (position_known_ && pending_wrap_) {
    // Past the last column, relative moves are unreliable; a carriage return is not.
    if (row == row_) keep_shorter(best, "\r" + horizontal(0));
    if (row == row_ + 1) keep_shorter(best, "\r\n" + horizontal(0));
  } else if (position_known_) {
    if (row == row_) {
      keep_shorter(best, horizontal(column_));
      keep_shorter(best, "\r" + horizontal(0));
    } else {
      const int down = row - row_;
      std::string vertical = "\x1b[" + std::to_string(row + 1) + "d";
      keep_shorter(vertical, down > 0 ? csi(down, 'B') : csi(-down, 'A'));
      if (down > 0 && down <= 3) {
        keep_shorter(vertical, repeated("\n", down));
        keep_shorter(best, "\r" + repeated("\n", down) + horizontal(0));
      }
      keep_shorter(best, vertical + horizontal(column_));
    }
  }
  out += best;
  position_known_ = true;
  pending_wrap_ = false;
  row_ = row;
  column_ = column;
}

void Presenter::PutCell(std::string& out, const Shown& cell) {
  const bool set_fg = cell.fg != kAnyColour && cell.fg != fg_;
  const bool set_bg = cell.bg != bg_;
  if (set_fg || set_bg) {
    out += "\x1b[";
    if (set_fg) append_colour(out, cell.fg, depth_, false);
    if (set_fg && set_bg) out += ';';
    if (set_bg) append_colour(out, cell.bg, depth_, true);
    out += 'm';
    if (set_fg) fg_ = cell.fg;
    bg_ = cell.bg;
  }
  append_glyph(out, cell.glyph);
  if (column_ == kLastColumn) {
    pending_wrap_ = true;
  } else {
    ++column_;
  }
}

bool HasVisibleBlink(const std::array<Cell, kScreenCells>& cells,
                     const std::array<Rgb8, 16>& colours) {
  for (Cell cell : cells) {
    const std::uint8_t attribute = CellAttribute(cell);
    if ((attribute & 0x80) == 0) continue;
    const char32_t glyph = Cp437ToUnicode(CellCharacter(cell));
    if (glyph == U' ' || glyph == U'\u00A0') continue;
    const Rgb8 fg = colours[attribute & 0x0F], bg = colours[attribute >> 4 & 0x07];
    if (fg.red != bg.red || fg.green != bg.green || fg.blue != bg.blue) return true;
  }
  return false;
}

std::string MainScreenText(const FrameSource& frame, int last_row, const TerminalKind& kind) {
  std::string out;
  const int rows = std::min(last_row, kScreenRows - 1);
  for (int row = 0; row <= rows; ++row) {
    const Cell* cells = &frame.cells[static_cast<std::size_t>(row * kScreenColumns)];
    int end = kScreenColumns;
    auto blank_on_black = [&](Cell cell) {
      const char32_t glyph = Cp437ToUnicode(CellCharacter(cell));
      const Rgb8 bg = frame.colours[CellAttribute(cell) >> 4 & 0x07];
      return (glyph == U' ' || glyph == U'\u00A0') && bg.red == 0 && bg.green == 0 && bg.blue == 0;
    };
    while (end > 0 && blank_on_black(cells[end - 1])) --end;
    std::uint32_t fg = 0xFFFFFFFF, bg = 0xFFFFFFFF;
    for (int c = 0; c < end; ++c) {
      const std::uint8_t attribute = CellAttribute(cells[c]);
      const char32_t glyph = Cp437ToUnicode(CellCharacter(cells[c]));
      const std::uint32_t cell_fg = TerminalColour(frame.colours[attribute & 0x0F], kind.depth);
      const std::uint32_t cell_bg = TerminalColour(frame.colours[attribute >> 4 & 0x07], kind.depth,
                                                   !kind.bright_backgrounds);
      const bool set_fg = glyph != U' ' && cell_fg != fg;
      const bool set_bg = cell_bg != bg;
      if (set_fg || set_bg) {
        out += "\x1b[";
        if (set_fg) append_colour(out, cell_fg, kind.depth, false);
        if (set_fg && set_bg) out += ';';
        if (set_bg) append_colour(out, cell_bg, kind.depth, true);
        out += 'm';
        if (set_fg) fg = cell_fg;
        bg = cell_bg;
      }
      append_glyph(out, glyph);
    }
    out += "\x1b[0m\r\n";
  }
  return out;
}

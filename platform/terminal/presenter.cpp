// The emulated screen's bytes only ever reach the terminal as glyphs chosen from the CP437 table,
// so no picture can send a control sequence.
#include "platform/terminal/presenter.h"

#include <algorithm>
#include <cstdlib>

#include "platform/pc/cell_look.h"
#include "platform/pc/cp437.h"
#include "platform/raster/terminal_colours.h"
#include "platform/terminal/synchronized_update.h"

namespace {

constexpr int kLastColumn = kScreenColumns - 1;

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

Presenter::Presenter(const TerminalKind& kind)
    : depth_(kind.depth),
      only_eight_backgrounds_(!kind.bright_backgrounds),
      scroll_regions_(kind.scroll_regions),
      background_erase_(kind.background_erase),
      black_(TerminalColour({0, 0, 0}, kind.depth, !kind.bright_backgrounds)) {}

void Presenter::Invalidate() {
  screen_known_ = false;
  pen_ = Pen{};
}

void Presenter::SetWindowSize(int columns, int rows) {
  window_columns_ = columns;
  window_rows_ = rows;
}

std::string Presenter::Render(const TextFrame& frame) {
  std::array<std::uint32_t, 16> fg_codes{}, bg_codes{};
  for (int k = 0; k < 16; ++k) {
    fg_codes[k] = TerminalColour(frame.colours[k], depth_);
    bg_codes[k] = TerminalColour(frame.colours[k], depth_, only_eight_backgrounds_);
  }
  Screen next;
  for (int i = 0; i < kScreenCells; ++i) {
    const CellLook look = LookOfAttribute(CellAttribute(frame.cells[i]));
    const char32_t glyph =
        look.GlyphShows(frame.blink_on) ? Cp437ToUnicode(CellCharacter(frame.cells[i])) : U' ';
    next[i] = {glyph, glyph == U' ' ? kAnyColour : fg_codes[look.foreground],
               bg_codes[look.background]};
  }

  std::string body;
  if (!screen_known_) {
    // With bce the erase blackens the whole window; without, the surround is written as blanks.
    pen_ = Pen{};
    body = "\x1b[0";
    if (background_erase_) {
      body += ';';
      AppendSgrColour(body, black_, depth_, true);
      pen_.bg = black_;
    }
    body += "m\x1b[H\x1b[2J";
    pen_.position_known = true;
    if (!background_erase_) PaintSurround(body, 0, window_rows_ - 1);
    for (int i = 0; i < kScreenCells; ++i) {
      MoveTo(body, next, i / kScreenColumns, i % kScreenColumns);
      PutCell(body, next[i]);
    }
    PlaceCursor(body, next, frame);
  } else {
    const Pen before = pen_;
    std::array<bool, kScreenRows> changed{};
    body = Update(next, Scroll{}, frame, &changed);
    const Scroll scroll = BestScroll(next, changed);
    if (scroll.shift != 0) {
      const Pen plain = pen_;
      pen_ = before;
      std::string scrolled = Update(next, scroll, frame);
      if (scrolled.size() < body.size()) {
        body = std::move(scrolled);
      } else {
        pen_ = plain;
      }
    }
  }
  shown_ = next;
  screen_known_ = true;
  if (body.empty()) return body;
  return std::string(kBeginUpdate) + body + std::string(kEndUpdate);
}

// The scroll that leaves the fewest cells to write, judged by whole rows of shown_ against next;
// none when no scroll saves a cell. Render then counts its bytes against the plain update.
Presenter::Scroll Presenter::BestScroll(const Screen& next,
                                        const std::array<bool, kScreenRows>& changed) const {
  Scroll best;
  if (!scroll_regions_) return best;
  auto differing = [&](int row, int from_row) {
    int count = 0;
    for (int c = 0; c < kScreenColumns; ++c) {
      if (!(next[row * kScreenColumns + c] == shown_[from_row * kScreenColumns + c])) ++count;
    }
    return count;
  };
  auto same_row = [&](int row, int from_row) {
    const auto first = next.begin() + row * kScreenColumns;
    return std::equal(first, first + kScreenColumns, shown_.begin() + from_row * kScreenColumns);
  };
  // One changed row alone never gains by a scroll.
  if (std::count(changed.begin(), changed.end(), true) < 2) return best;

  // Per row, counted once a shift is worth weighing: the cells that differ in place, and from a
  // new line (every cell without bce).
  std::array<int, kScreenRows + 1> in_place{}, from_new{};  // prefix sums
  bool counted = false;
  auto count_rows = [&] {
    const TerminalCell fill{U' ', kAnyColour, black_};
    for (int r = 0; r < kScreenRows; ++r) {
      int blank = 0;
      for (int c = 0; c < kScreenColumns; ++c) {
        if (!background_erase_ || !(next[r * kScreenColumns + c] == fill)) ++blank;
      }
      in_place[r + 1] = in_place[r] + (changed[r] ? differing(r, r) : 0);
      from_new[r + 1] = from_new[r] + blank;
    }
    counted = true;
  };
  int plain = 0, best_cost = 0;
  for (int shift = 1 - kScreenRows; shift < kScreenRows; ++shift) {
    if (shift == 0) continue;
    // Weighed only when it brings some changed row exactly, so that a frame that scrolls
    // nothing (a cursor move) costs a few row comparisons, most ending at the first cell.
    bool brings_a_row = false;
    for (int r = std::max(0, -shift); r < std::min(kScreenRows, kScreenRows - shift); ++r) {
      if (changed[r] && same_row(r, r + shift)) {
        brings_a_row = true;
        break;
      }
    }
    if (!brings_a_row) continue;
    if (!counted) {
      count_rows();
      plain = best_cost = in_place[kScreenRows];
    }
    const int lines = std::abs(shift);
    // moved[r]: the cells of row r that differ from the row the scroll brings there.
    std::array<int, kScreenRows + 1> moved{};
    for (int r = 0; r < kScreenRows; ++r) {
      const int source = r + shift;
      moved[r + 1] =
          moved[r] + (source >= 0 && source < kScreenRows ? differing(r, source) : kScreenColumns);
    }
    auto sum = [](const std::array<int, kScreenRows + 1>& prefix, int first, int last) {
      return prefix[last + 1] - prefix[first];
    };
    for (int top = 0; top + lines < kScreenRows; ++top) {
      for (int bottom = top + lines; bottom < kScreenRows; ++bottom) {
        const int kept =
            shift > 0 ? sum(moved, top, bottom - lines) : sum(moved, top + lines, bottom);
        const int fresh = shift > 0 ? sum(from_new, bottom - lines + 1, bottom)
                                    : sum(from_new, top, top + lines - 1);
        const int cost = plain - sum(in_place, top, bottom) + kept + fresh;
        if (cost < best_cost) {
          best_cost = cost;
          best = {top, bottom, shift};
        }
      }
    }
  }
  return best;
}

std::string Presenter::Update(const Screen& next, const Scroll& scroll, const TextFrame& frame,
                              std::array<bool, kScreenRows>* changed) {
  std::string out;
  Screen scrolled;
  const Screen* from = &shown_;
  if (scroll.shift != 0) {
    scrolled = shown_;
    ScrollRows(out, scrolled, scroll);
    from = &scrolled;
  }
  for (int i = 0; i < kScreenCells; ++i) {
    if (next[i] == (*from)[i]) continue;
    if (changed) (*changed)[i / kScreenColumns] = true;
    MoveTo(out, next, i / kScreenColumns, i % kScreenColumns);
    PutCell(out, next[i]);
  }
  PlaceCursor(out, next, frame);
  return out;
}

// Inside a scroll region over just those rows, DL or IL at its top row: the rows around it stay
// where they are, and IL/DL work on every terminal that has a region (the Linux console has no
// SU/SD). The region is reset at once, so no later byte can scroll part of the screen.
void Presenter::ScrollRows(std::string& out, Screen& model, const Scroll& scroll) {
  if (background_erase_) SetBackground(out, black_);
  out += "\x1b[" + std::to_string(scroll.top + 1) + ";" + std::to_string(scroll.bottom + 1) + "r";
  out += cup(scroll.top, 0);
  out += csi(std::abs(scroll.shift), scroll.shift > 0 ? 'M' : 'L');
  out += "\x1b[r";  // which also homes the cursor in most terminals: taken as unknown
  pen_.position_known = false;
  pen_.pending_wrap = false;

  const int lines = std::abs(scroll.shift);
  auto row_of = [&](int r) { return model.begin() + r * kScreenColumns; };
  if (scroll.shift > 0) {
    std::copy(row_of(scroll.top + lines), row_of(scroll.bottom + 1), row_of(scroll.top));
  } else {
    std::copy_backward(row_of(scroll.top), row_of(scroll.bottom + 1 - lines),
                       row_of(scroll.bottom + 1));
  }
  const int first_new = scroll.shift > 0 ? scroll.bottom + 1 - lines : scroll.top;
  // Without bce a new line shows the terminal's own background, which no cell matches.
  const TerminalCell fill{U' ', kAnyColour, background_erase_ ? black_ : kUnknownColour};
  std::fill(row_of(first_new), row_of(first_new + lines), fill);
  if (!background_erase_) PaintSurround(out, first_new, first_new + lines - 1);
}

// Blanks on black over the window's cells outside the screen on these rows, for a terminal
// without bce.
void Presenter::PaintSurround(std::string& out, int first_row, int last_row) {
  if (window_columns_ <= 0) return;
  for (int row = std::max(first_row, 0); row <= last_row; ++row) {
    const int from = row < kScreenRows ? kScreenColumns : 0;
    if (from >= window_columns_) continue;
    SetBackground(out, black_);
    out += cup(row, from);
    out.append(static_cast<std::size_t>(window_columns_ - from), ' ');
    pen_.position_known = false;
  }
}

void Presenter::PlaceCursor(std::string& out, const Screen& next, const TextFrame& frame) {
  if (CursorShows(frame)) {
    MoveTo(out, next, frame.cursor_row, frame.cursor_column);
    if (pen_.cursor_shown != 1) out += "\x1b[?25h";
    pen_.cursor_shown = 1;
  } else {
    if (pen_.cursor_shown != 0) out += "\x1b[?25l";
    pen_.cursor_shown = 0;
  }
}

void Presenter::MoveTo(std::string& out, const Screen& next, int row, int column) {
  if (pen_.position_known && !pen_.pending_wrap && pen_.row == row && pen_.column == column) return;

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
          const TerminalCell& cell = next[row * kScreenColumns + c];
          possible = cell.bg == pen_.bg && (cell.fg == kAnyColour || cell.fg == pen_.fg);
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
  if (pen_.position_known && pen_.pending_wrap) {
    // Past the last column, relative moves are unreliable; a carriage return is not.
    if (row == pen_.row) keep_shorter(best, "\r" + horizontal(0));
    if (row == pen_.row + 1) keep_shorter(best, "\r\n" + horizontal(0));
  } else if (pen_.position_known) {
    if (row == pen_.row) {
      keep_shorter(best, horizontal(pen_.column));
      keep_shorter(best, "\r" + horizontal(0));
    } else {
      const int down = row - pen_.row;
      std::string vertical = "\x1b[" + std::to_string(row + 1) + "d";
      keep_shorter(vertical, down > 0 ? csi(down, 'B') : csi(-down, 'A'));
      if (down > 0 && down <= 3) {
        keep_shorter(vertical, repeated("\n", down));
        keep_shorter(best, "\r" + repeated("\n", down) + horizontal(0));
      }
      keep_shorter(best, vertical + horizontal(pen_.column));
    }
  }
  out += best;
  pen_.position_known = true;
  pen_.pending_wrap = false;
  pen_.row = row;
  pen_.column = column;
}

void Presenter::SetBackground(std::string& out, std::uint32_t bg) {
  if (bg == pen_.bg) return;
  out += "\x1b[";
  AppendSgrColour(out, bg, depth_, true);
  out += 'm';
  pen_.bg = bg;
}

void Presenter::PutCell(std::string& out, const TerminalCell& cell) {
  const bool set_fg = cell.fg != kAnyColour && cell.fg != pen_.fg;
  const bool set_bg = cell.bg != pen_.bg;
  if (set_fg || set_bg) {
    out += "\x1b[";
    if (set_fg) AppendSgrColour(out, cell.fg, depth_, false);
    if (set_fg && set_bg) out += ';';
    if (set_bg) AppendSgrColour(out, cell.bg, depth_, true);
    out += 'm';
    if (set_fg) pen_.fg = cell.fg;
    pen_.bg = cell.bg;
  }
  append_glyph(out, cell.glyph);
  if (pen_.column == kLastColumn) {
    pen_.pending_wrap = true;
  } else {
    ++pen_.column;
  }
}

bool HasVisibleBlink(const std::array<Cell, kScreenCells>& cells,
                     const std::array<Rgb8, 16>& colours) {
  for (Cell cell : cells) {
    if (!BlinkChangesColour(LookOfAttribute(CellAttribute(cell)), colours)) continue;
    const char32_t glyph = Cp437ToUnicode(CellCharacter(cell));
    if (glyph != U' ' && glyph != U'\u00A0') return true;
  }
  return false;
}

#include "platform/raster/vga_renderer.h"

#include <algorithm>
#include <cstddef>
#include <vector>

#include "platform/pc/cell_look.h"

namespace {

// The 9 pixels of one glyph row, bit 8 the leftmost.
unsigned cell_row_bits(const ConsoleFont& font, std::uint8_t code, int row) {
  const unsigned eight = font.glyphs[code][static_cast<std::size_t>(row)];
  return eight << 1 | (NinthColumnRepeats(code) ? eight & 1 : 0);
}

}  // namespace

void RenderVgaFrame(const TextFrame& screen, const ConsoleFont& font, VgaFrame& frame) {
  RenderVgaRows(screen, font, 0, kScreenRows - 1, frame);
}

void RenderVgaRows(const TextFrame& screen, const ConsoleFont& font, int first_row, int last_row,
                   VgaFrame& frame) {
  first_row = std::max(first_row, 0);
  last_row = std::min(last_row, kScreenRows - 1);
  for (int row = first_row; row <= last_row; ++row) {
    for (int column = 0; column < kScreenColumns; ++column) {
      const Cell cell = screen.cells[static_cast<std::size_t>(row * kScreenColumns + column)];
      const std::uint8_t code = CellCharacter(cell);
      const CellLook look = LookOfAttribute(CellAttribute(cell));
      const Pixel fg = PackedRgb(screen.colours[look.foreground]);
      const Pixel bg = PackedRgb(screen.colours[look.background]);
      const bool glyph_shows = look.GlyphShows(screen.blink_on);
      Pixel* top_left = frame.data() + row * kCellHeight * kFrameWidth + column * kCellWidth;
      for (int line = 0; line < kCellHeight; ++line) {
        const unsigned bits = glyph_shows ? cell_row_bits(font, code, line) : 0;
        Pixel* out = top_left + line * kFrameWidth;
        for (int x = 0; x < kCellWidth; ++x) out[x] = (bits >> (8 - x) & 1) ? fg : bg;
      }
    }
  }
  if (!screen.cursor_on || !CursorShows(screen)) return;
  if (screen.cursor_row < first_row || screen.cursor_row > last_row) return;
  // The cursor's scan lines in the colour the cell under it gives it, all 9 columns wide.
  const Cell under = screen.cells[static_cast<std::size_t>(screen.cursor_row * kScreenColumns +
                                                           screen.cursor_column)];
  const Pixel fg = PackedRgb(screen.colours[LookOfAttribute(CellAttribute(under)).cursor]);
  const int last =
      screen.cursor_last_line < kCellHeight ? screen.cursor_last_line : kCellHeight - 1;
  for (int line = screen.cursor_first_line; line <= last; ++line) {
    Pixel* out = frame.data() + (screen.cursor_row * kCellHeight + line) * kFrameWidth +
                 screen.cursor_column * kCellWidth;
    for (int x = 0; x < kCellWidth; ++x) out[x] = fg;
  }
}

bool HasBlinkingPixels(const TextFrame& screen, const ConsoleFont& font) {
  for (Cell cell : screen.cells) {
    if (!BlinkChangesColour(LookOfAttribute(CellAttribute(cell)), screen.colours)) continue;
    for (int line = 0; line < kCellHeight; ++line) {
      if (cell_row_bits(font, CellCharacter(cell), line) != 0) return true;
    }
  }
  return false;
}

FrameRect FitFrameToWindow(int window_width, int window_height) {
  int width = 0, height = 0;
  if (window_width * 3 <= window_height * 4) {
    width = window_width;
    height = window_width * 3 / 4;
  } else {
    width = window_height * 4 / 3;
    height = window_height;
  }
  return {(window_width - width) / 2, (window_height - height) / 2, width, height};
}

namespace {

// The weights of one window pixel's frame pixels add up to this.
constexpr unsigned kWeightOne = 256;

// How one axis of the window's area is drawn from the frame's: for each window pixel, the frame
// pixels it takes (count of them from first) and where their weights start in weights.
struct AxisTaps {
  int size = -1;      // the window pixels
  int most_taps = 1;  // the most frame pixels one window pixel takes
  std::vector<int> first, count, weights_at;
  std::vector<std::uint16_t> weights;
};

// Window pixel i of size covers frame pixels [i * frame_size, (i + 1) * frame_size) / size: each
// frame pixel it overlaps weighs as much as it covers. Weights that round to nothing at either
// end are left out, so a window pixel just touching a boundary stays unblended.
void cover(AxisTaps& axis, int frame_size, int size) {
  axis = AxisTaps{};
  axis.size = size;
  for (int i = 0; i < size; ++i) {
    const std::int64_t begin = std::int64_t{i} * frame_size, end = begin + frame_size;
    int first = static_cast<int>(begin / size);
    const int last = static_cast<int>((end - 1) / size);
    const auto at = static_cast<int>(axis.weights.size());
    unsigned total = 0;
    int heaviest = 0;
    for (int p = first; p <= last; ++p) {
      const std::int64_t overlap =
          std::min(end, std::int64_t{p + 1} * size) - std::max(begin, std::int64_t{p} * size);
      const auto weight =
          static_cast<unsigned>((overlap * kWeightOne + frame_size / 2) / frame_size);
      axis.weights.push_back(static_cast<std::uint16_t>(weight));
      total += weight;
      if (weight > axis.weights[static_cast<std::size_t>(at + heaviest)]) heaviest = p - first;
    }
    // Rounding's difference goes to the heaviest, so that white stays white.
    axis.weights[static_cast<std::size_t>(at + heaviest)] = static_cast<std::uint16_t>(
        axis.weights[static_cast<std::size_t>(at + heaviest)] + kWeightOne - total);
    int count = last - first + 1;
    int from = at;
    while (count > 1 && axis.weights[static_cast<std::size_t>(from)] == 0) {
      ++first;
      ++from;
      --count;
    }
    while (count > 1 && axis.weights[static_cast<std::size_t>(from + count - 1)] == 0) --count;
    axis.first.push_back(first);
    axis.count.push_back(count);
    axis.weights_at.push_back(from);
    axis.most_taps = std::max(axis.most_taps, count);
  }
}

// Each window pixel takes the one frame pixel under its centre: (2i + 1) * frame_size / (2 size).
void nearest(AxisTaps& axis, int frame_size, int size) {
  axis = AxisTaps{};
  axis.size = size;
  axis.weights.push_back(kWeightOne);
  for (int i = 0; i < size; ++i) {
    axis.first.push_back((2 * i + 1) * frame_size / (2 * size));
    axis.count.push_back(1);
    axis.weights_at.push_back(0);
  }
}

// The weights for the last fit's size, and the frame lines scaled to its width that a call is
// blending (line % lines_kept is the slot of a line).
struct Scaling {
  int width = -1, height = -1;
  int repeat = 0;  // the width's whole multiple of 720, or 0
  AxisTaps columns, rows;
  // Where no window pixel takes more than two frame pixels (any width from 360 up): per column,
  // the two it takes and the first one's weight (all of it for one alone).
  struct Pair {
    std::uint16_t left, right, weight;
  };
  std::vector<Pair> pairs;
  int lines_kept = 0;
  std::vector<Pixel> kept;            // lines_kept lines of width pixels
  std::vector<const Pixel*> kept_at;  // per slot: where its line is, scaled, in this call
  std::vector<int> kept_line;         // per slot: the line it holds in this call, or -1
  std::vector<const Pixel*> taken;    // the lines one row blends
};
Scaling scaling;

void prepare_scaling(int width, int height) {
  if (scaling.width == width && scaling.height == height) return;
  scaling.width = width;
  scaling.height = height;
  scaling.repeat = width % kFrameWidth == 0 ? width / kFrameWidth : 0;
  cover(scaling.columns, kFrameWidth, width);
  scaling.pairs.clear();
  if (scaling.columns.most_taps <= 2) {
    for (std::size_t x = 0; x < static_cast<std::size_t>(width); ++x) {
      const int left = scaling.columns.first[x];
      const int right = scaling.columns.count[x] == 2 ? left + 1 : left;
      scaling.pairs.push_back(
          {static_cast<std::uint16_t>(left), static_cast<std::uint16_t>(right),
           scaling.columns.weights[static_cast<std::size_t>(scaling.columns.weights_at[x])]});
    }
  }
  if (scaling.repeat > 0) {
    nearest(scaling.rows, kFrameHeight, height);
  } else {
    cover(scaling.rows, kFrameHeight, height);
  }
  scaling.lines_kept = scaling.rows.most_taps;
  scaling.kept.assign(static_cast<std::size_t>(scaling.lines_kept) * width, 0);
  scaling.kept_at.assign(static_cast<std::size_t>(scaling.lines_kept), nullptr);
  scaling.kept_line.assign(static_cast<std::size_t>(scaling.lines_kept), -1);
  scaling.taken.assign(static_cast<std::size_t>(scaling.lines_kept), nullptr);
}

// a * weight + b * (1 - weight), each channel rounded; red and blue go together, 16 bits apart.
inline Pixel blend(Pixel a, Pixel b, unsigned weight) {
  const unsigned other = kWeightOne - weight;
  const unsigned red_blue =
      ((a & 0xFF00FFu) * weight + (b & 0xFF00FFu) * other + 0x800080u) >> 8 & 0xFF00FFu;
  const unsigned green = ((a & 0xFF00u) * weight + (b & 0xFF00u) * other + 0x8000u) >> 8 & 0xFF00u;
  return red_blue | green;
}

// The weighted sum of count pixels, the k-th as at(k) gives it (the neighbours in one line, or
// the pixels of neighbouring lines).
template <typename At>
inline Pixel weigh(At at, const std::uint16_t* weights, int count) {
  unsigned red_blue = 0x800080u, green = 0x8000u;
  for (int k = 0; k < count; ++k) {
    const Pixel p = at(k);
    red_blue += (p & 0xFF00FFu) * weights[k];
    green += (p & 0xFF00u) * weights[k];
  }
  return (red_blue >> 8 & 0xFF00FFu) | (green >> 8 & 0xFF00u);
}

// One frame line to the fit's width.
void scale_line(const Pixel* in, Pixel* out) {
  const AxisTaps& columns = scaling.columns;
  if (scaling.repeat == 1) {
    std::copy_n(in, kFrameWidth, out);
    return;
  }
  if (scaling.repeat == 2) {
    // Twice, the usual window, gets its own loop, which the compiler vectorises.
    for (int column = 0; column < kFrameWidth; ++column)
      out[2 * column] = out[2 * column + 1] = in[column];
    return;
  }
  if (scaling.repeat > 0) {
    for (int column = 0; column < kFrameWidth; ++column, out += scaling.repeat)
      std::fill_n(out, scaling.repeat, in[column]);
    return;
  }
  if (!scaling.pairs.empty()) {
    const Scaling::Pair* pair = scaling.pairs.data();
    const int width = columns.size;
    for (int x = 0; x < width; ++x, ++pair) {
      // Most neighbours in a text screen are alike: nothing to blend.
      const Pixel left = in[pair->left], right = in[pair->right];
      out[x] = left == right ? left : blend(left, right, pair->weight);
    }
    return;
  }
  for (int x = 0; x < columns.size; ++x) {
    const auto i = static_cast<std::size_t>(x);
    const Pixel* from = in + columns.first[i];
    const std::uint16_t* weights = columns.weights.data() + columns.weights_at[i];
    switch (columns.count[i]) {
      case 1: out[x] = from[0]; break;
      case 2: out[x] = blend(from[0], from[1], weights[0]); break;
      default: out[x] = weigh([from](int k) { return from[k]; }, weights, columns.count[i]); break;
    }
  }
}

}  // namespace

RowSpan ScaleFrameLines(const VgaFrame& frame, const FrameRect& fit, int first_line, int last_line,
                        Pixel* window, int pitch) {
  first_line = std::max(first_line, 0);
  last_line = std::min(last_line, kFrameHeight - 1);
  if (fit.width <= 0 || fit.height <= 0 || first_line > last_line) return {0, -1};
  prepare_scaling(fit.width, fit.height);
  // Held apart from fit: a pixel written might otherwise be the width, for all the compiler knows.
  const int width = fit.width;
  const AxisTaps& rows = scaling.rows;
  // The rows taking some of these lines: the rows' first and last lines only grow downwards.
  int first = 0;
  while (first < rows.size && rows.first[static_cast<std::size_t>(first)] +
                                      rows.count[static_cast<std::size_t>(first)] - 1 <
                                  first_line)
    ++first;
  int last = first - 1;
  while (last + 1 < rows.size && rows.first[static_cast<std::size_t>(last + 1)] <= last_line)
    ++last;
  std::fill(scaling.kept_line.begin(), scaling.kept_line.end(), -1);
  auto row_at = [&](int y) {
    return window + static_cast<std::ptrdiff_t>(fit.y + y) * pitch + fit.x;
  };
  // Whether window row y shows this line alone.
  auto alone = [&](int y, int line) {
    const auto i = static_cast<std::size_t>(y);
    return y <= last && rows.count[i] == 1 && rows.first[i] == line;
  };
  // Where frame line `line` is, scaled to the width, for row y: scaled once in this call, into
  // the row that shows it alone if that is this row or the next, else aside.
  auto scaled = [&](int line, int y) -> const Pixel* {
    const auto slot = static_cast<std::size_t>(line % scaling.lines_kept);
    if (scaling.kept_line[slot] == line) return scaling.kept_at[slot];
    Pixel* out = alone(y, line) ? row_at(y)
                 : alone(y + 1, line)
                     ? row_at(y + 1)
                     : scaling.kept.data() + slot * static_cast<std::size_t>(width);
    scale_line(frame.data() + line * kFrameWidth, out);
    scaling.kept_line[slot] = line;
    scaling.kept_at[slot] = out;
    return out;
  };
  std::vector<const Pixel*>& lines = scaling.taken;
  for (int y = first; y <= last; ++y) {
    const auto i = static_cast<std::size_t>(y);
    Pixel* out = row_at(y);
    const int count = rows.count[i];
    const std::uint16_t* weights = rows.weights.data() + rows.weights_at[i];
    if (count == 1) {
      const Pixel* line = scaled(rows.first[i], y);
      if (line != out) std::copy_n(line, width, out);
      continue;
    }
    if (count == 2) {
      const Pixel* a = scaled(rows.first[i], y);
      const Pixel* b = scaled(rows.first[i] + 1, y);
      const unsigned weight = weights[0];
      for (int x = 0; x < width; ++x) out[x] = blend(a[x], b[x], weight);
      continue;
    }
    for (int k = 0; k < count; ++k)
      lines[static_cast<std::size_t>(k)] = scaled(rows.first[i] + k, y);
    for (int x = 0; x < width; ++x)
      out[x] = weigh([&](int k) { return lines[static_cast<std::size_t>(k)][x]; }, weights, count);
  }
  return {fit.y + first, fit.y + last};
}

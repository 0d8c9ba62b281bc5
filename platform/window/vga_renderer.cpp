/*
 * Turns text cells into 9x16 blocks of palette colour in a 720x400 frame, then scales that frame
 * into a window picture. Both steps take a range of rows or lines, so a caller can redraw a
 * changed part and scale just that part. The rectangle to scale into is worked out separately and
 * handed to the scaler, which relies on it lying inside the window picture. Nothing is kept
 * between calls: the results live in the buffers passed in.
 */
#include "platform/window/vga_renderer.h"

#include <algorithm>
#include <cstddef>

namespace {

// The 9 pixels of one glyph row, bit 8 the leftmost.
unsigned cell_row_bits(const ConsoleFont& font, std::uint8_t code, int row) {
  // The shift frees bit 0 for the ninth pixel. A glyph row of FFh becomes 1FFh for code C4h, which
  // repeats its eighth column, and 1FEh for code 41h, which does not.
  const unsigned eight = font.glyphs[code][static_cast<std::size_t>(row)];
  return eight << 1 | (NinthColumnRepeats(code) ? eight & 1 : 0);
}

}  // namespace

void RenderVgaFrame(const TextFrame& screen, const ConsoleFont& font, VgaFrame& frame) {
  RenderVgaRows(screen, font, 0, kScreenRows - 1, frame);
}

void RenderVgaRows(const TextFrame& screen, const ConsoleFont& font, int first_row, int last_row,
                   VgaFrame& frame) {
  // Rows off the screen are cut away so that the cell index stays in range. If none are left, the
  // loop draws nothing and the cursor's row test below returns as well.
  first_row = std::max(first_row, 0);
  last_row = std::min(last_row, kScreenRows - 1);
  for (int row = first_row; row <= last_row; ++row) {
    for (int column = 0; column < kScreenColumns; ++column) {
      const Cell cell = screen.cells[static_cast<std::size_t>(row * kScreenColumns + column)];
      const std::uint8_t code = CellCharacter(cell);
      const std::uint8_t attribute = CellAttribute(cell);
      const Pixel fg = PackedRgb(screen.colours[attribute & 0x0F]);
      // Three bits pick the background because bit 7 is the blink flag: attribute 9Eh is colour 14
      // on colour 1, blinking.
      const Pixel bg = PackedRgb(screen.colours[attribute >> 4 & 0x07]);
      const bool glyph_hidden = (attribute & 0x80) && !screen.blink_on;
      Pixel* top_left = frame.data() + row * kCellHeight * kFrameWidth + column * kCellWidth;
      for (int line = 0; line < kCellHeight; ++line) {
        const unsigned bits = glyph_hidden ? 0 : cell_row_bits(font, code, line);
        Pixel* out = top_left + line * kFrameWidth;
        for (int x = 0; x < kCellWidth; ++x) out[x] = (bits >> (8 - x) & 1) ? fg : bg;
      }
    }
  }
  // The cursor is drawn after the cells because it overwrites their pixels.
  if (!screen.cursor_on || !CursorShows(screen)) return;
  if (screen.cursor_row < first_row || screen.cursor_row > last_row) return;
  // The cursor's scan lines in the foreground colour of the cell under it, all 9 columns wide.
  const Cell under = screen.cells[static_cast<std::size_t>(screen.cursor_row * kScreenColumns +
                                                           screen.cursor_column)];
  const Pixel fg = PackedRgb(screen.colours[CellAttribute(under) & 0x0F]);
  // The end is held inside the cell so the cursor cannot spill into the row below; a first line
  // past the end draws nothing.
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
    const std::uint8_t attribute = CellAttribute(cell);
    if (!(attribute & 0x80)) continue;
    // The colours are compared, not their numbers, since two palette entries may hold the same
    // colour and the blink would then change no pixel.
    if (screen.colours[attribute & 0x0F] == screen.colours[attribute >> 4 & 0x07]) continue;
    for (int line = 0; line < kCellHeight; ++line) {
      if (cell_row_bits(font, CellCharacter(cell), line) != 0) return true;
    }
  }
  return false;
}

FrameRect FitFrameToWindow(int window_width, int window_height) {
  constexpr int kShownHeight = kFrameWidth * 3 / 4;  // 540
  // A 1920x1080 window gives factor 2, so 1440x1080 at x 240. A 640x480 window gives factor 0 and
  // falls to the 4:3 branches, which fill its width or its height.
  const int factor = std::min(window_width / kFrameWidth, window_height / kShownHeight);
  int width = 0, height = 0;
  if (factor >= 1) {
    width = kFrameWidth * factor;
    height = kShownHeight * factor;
  } else if (window_width * 3 <= window_height * 4) {
    width = window_width;
    height = window_width * 3 / 4;
  } else {
    width = window_height * 4 / 3;
    height = window_height;
  }
  return {(window_width - width) / 2, (window_height - height) / 2, width, height};
}

RowSpan ScaleFrameLines(const VgaFrame& frame, const FrameRect& fit, int first_line, int last_line,
                        Pixel* window, int pitch) {
  if (fit.width <= 0 || fit.height <= 0) return {0, -1};
  // The window rows whose centres fall in these lines: line = (y + 1/2) * 400 / height.
  auto first_row_of = [&](int line) {
    return (2 * line * fit.height + kFrameHeight - 1) / (2 * kFrameHeight);  // rounded up
  };
  const int first = first_row_of(std::max(first_line, 0));
  const int last = first_row_of(std::min(last_line, kFrameHeight - 1) + 1) - 1;
  // No line is -1, so the first row is always drawn from the frame and never copied from the row
  // above, which this call has not drawn.
  int previous_line = -1;
  for (int y = first; y <= last; ++y) {
    const int line = (2 * y + 1) * kFrameHeight / (2 * fit.height);
    Pixel* out = window + static_cast<std::ptrdiff_t>(fit.y + y) * pitch + fit.x;
    if (line == previous_line) {
      std::copy_n(out - pitch, fit.width, out);  // a line taller than one row: the row above
      continue;
    }
    previous_line = line;
    const Pixel* in = frame.data() + line * kFrameWidth;
    if (fit.width % kFrameWidth == 0) {
      // Whole multiples repeat each pixel; twice, the usual window, gets its own loop, which
      // the compiler vectorises.
      const int factor = fit.width / kFrameWidth;
      if (factor == 2) {
        for (int column = 0; column < kFrameWidth; ++column)
          out[2 * column] = out[2 * column + 1] = in[column];
      } else {
        for (int column = 0; column < kFrameWidth; ++column, out += factor)
          std::fill_n(out, factor, in[column]);
      }
      continue;
    }
    // column = (2x + 1) * 720 / (2 * width), stepped without a division per pixel.
    const int denominator = 2 * fit.width;
    // At width 640 the denominator is 1280: x = 0 starts at column 0, remainder 720, and x = 1
    // reaches 2160, so column 1, remainder 880. Below width 720 one step can pass several columns,
    // hence the inner loop.
    int column = kFrameWidth / denominator, remainder = kFrameWidth % denominator;
    for (int x = 0; x < fit.width; ++x) {
      out[x] = in[column];
      remainder += 2 * kFrameWidth;
      while (remainder >= denominator) {
        remainder -= denominator;
        ++column;
      }
    }
  }
  return {fit.y + first, fit.y + last};
}

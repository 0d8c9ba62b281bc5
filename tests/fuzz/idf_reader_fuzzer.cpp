// Feeds arbitrary bytes to the IDF reader as a picture file and compares the canvas, the view
// limits and the attribute colours with a plain model of the format: the header clamped into the
// limits' ranges and put in order, the cursor left where it was, single cells and runs up to
// position 23,839, nothing past the canvas's last cell, and a file too short for its header
// changing nothing.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "canvas/canvas.h"
#include "display/palette.h"
#include "loading/idf_reader.h"
#include "platform/headless/headless.h"
#include "platform/pc/vga_dac.h"
#include "tests/fuzz/fuzz_support.h"

namespace {

constexpr Cell kMarker = 0x9F2A;
constexpr int kCells = kCanvasColumns * kCanvasRows;

using fuzz::Check;

// What a load of these bytes gives, worked out position by position.
struct Model {
  std::array<Cell, kCells> cells;  // by position: column p mod 80, row p div 80
  std::array<std::uint16_t, 4> limits{0, 0, 79, 21};
  bool palette_set = false;
  int cursor_column = 7, cursor_row = 5;
};

Model Expected(const std::uint8_t* data, std::size_t size) {
  Model m;
  m.cells.fill(kMarker);
  if (size < 8) return m;
  const auto word = [&](std::size_t at) {
    return static_cast<std::uint16_t>(data[at] | data[at + 1] << 8);
  };
  const std::uint16_t highest[4] = {79, 21, 79, 21};
  for (int k = 0; k < 4; ++k) m.limits[k] = word(2 * k) > highest[k] ? highest[k] : word(2 * k);
  if (m.limits[0] > m.limits[2]) std::swap(m.limits[0], m.limits[2]);
  if (m.limits[1] > m.limits[3]) std::swap(m.limits[1], m.limits[3]);
  m.palette_set = true;
  std::size_t at = 8;
  long position = 0;
  while (position < 23839 && at + 2 <= size) {
    const std::uint16_t w = word(at);
    at += 2;
    if (w != 1) {
      m.cells[position++] = w;
      continue;
    }
    if (at + 4 > size) break;
    const std::uint16_t count = word(at), cell = word(at + 2);
    at += 4;
    for (long p = position; p < position + count && p < kCells; ++p) m.cells[p] = cell;
    position += count;
  }
  return m;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::EnterScratchDirectory("/tmp/tesserae-idf-fuzz-XXXXXX");
  std::ofstream("F.IDF", std::ios::binary | std::ios::trunc)
      .write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));

  headless::Reset();
  ResetEditorState();
  InitCanvas();
  for (auto& column : Canvas) column.fill(kMarker);
  for (int k = 0; k < 16; ++k) SetDacEntry(AttributePaletteRegisters[k], 1, 2, 3);
  CursorColumn = 7;
  CursorRow = 5;

  ReadIdfFile(MakeShortString("F.IDF"));

  const Model m = Expected(data, size);
  for (int p = 0; p < kCells; ++p) {
    Check(Canvas[p % kCanvasColumns][p / kCanvasColumns] == m.cells[p],
          "a canvas cell differs from the model");
  }
  Check(FirstColumn == m.limits[0] && FirstViewRow == m.limits[1] && LastColumn == m.limits[2] &&
            LastViewRow == m.limits[3],
        "the view limits differ from the model");
  Check(FirstColumn <= 79 && LastColumn <= 79 && FirstViewRow <= 21 && LastViewRow <= 21,
        "a view limit is out of its range");
  for (int k = 0; k < 16; ++k) {
    const DacColour& c = DacRegisters[AttributePaletteRegisters[k]];
    const bool is_default = c.red == DefaultPalette[k].red && c.green == DefaultPalette[k].green &&
                            c.blue == DefaultPalette[k].blue;
    Check(is_default == m.palette_set, "the attribute colours differ from the model");
  }
  Check(CursorColumn == m.cursor_column && CursorRow == m.cursor_row && ViewTop == 0,
        "the cursor or the scroll position moved");
  return 0;
}

// Feeds arbitrary files to the .IDF reader and compares its cells and what it learnt with a plain
// model of the format: the header clamped into the limits' ranges and put in order, single cells
// and runs up to position 23,839, nothing past the array's last cell, and a file too short for its
// header storing nothing. The same bytes cut into pieces give the same; being pure, the reader
// touches neither the canvas nor the view limits.
#include <algorithm>
#include <array>
#include <cstdint>
#include <memory>
#include <span>

#include "canvas/canvas.h"
#include "formats/idf_reader.h"
#include "tests/fuzz/picture_fuzz_support.h"

namespace {

constexpr int kCells = kCanvasColumns * kCanvasRows;

using fuzz::Check;

// What a reading of these bytes gives, worked out position by position.
struct Model {
  std::array<Cell, kCells> cells;  // by position: column p mod 80, row p div 80
  bool header_read = false;
  std::array<std::uint16_t, 4> limits{};
};

Model Expected(const std::uint8_t* data, std::size_t size) {
  Model m;
  m.cells.fill(fuzz::kUntouched);
  if (size < 8) return m;
  const auto word = [&](std::size_t at) {
    return static_cast<std::uint16_t>(data[at] | data[at + 1] << 8);
  };
  const std::uint16_t highest[4] = {79, 21, 79, 21};
  for (int k = 0; k < 4; ++k) m.limits[k] = word(2 * k) > highest[k] ? highest[k] : word(2 * k);
  if (m.limits[0] > m.limits[2]) std::swap(m.limits[0], m.limits[2]);
  if (m.limits[1] > m.limits[3]) std::swap(m.limits[1], m.limits[3]);
  m.header_read = true;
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

// The bytes in pieces of 1..64 bytes, their sizes taken from the bytes themselves.
IdfReading ReadInPieces(std::span<const std::uint8_t> bytes, PictureCells& cells) {
  IdfReader reader;
  StartIdfReading(reader);
  std::size_t at = 0;
  while (at < bytes.size()) {
    const std::size_t size = std::min<std::size_t>(1 + bytes[at] % 64, bytes.size() - at);
    const bool more = ReadIdfBytes(reader, bytes.subspan(at, size), cells);
    at += size;
    if (!more) break;
  }
  return reader.reading;
}

bool SameReading(const IdfReading& a, const IdfReading& b) {
  return a.header_read == b.header_read && a.limits.first_column == b.limits.first_column &&
         a.limits.first_view_row == b.limits.first_view_row &&
         a.limits.last_column == b.limits.last_column &&
         a.limits.last_view_row == b.limits.last_view_row;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static auto cells = std::make_unique<PictureCells>();
  static auto pieces = std::make_unique<PictureCells>();
  const std::span<const std::uint8_t> bytes(data, size);
  fuzz::MarkCells(*cells);
  const IdfReading reading = ReadIdfPicture(bytes, *cells);

  const Model m = Expected(data, size);
  for (int p = 0; p < kCells; ++p) {
    Check((*cells)[p % kCanvasColumns][p / kCanvasColumns] == m.cells[p],
          "a cell differs from the model");
  }
  Check(reading.header_read == m.header_read, "the header read differs from the model");
  if (reading.header_read) {
    const IdfViewLimits& l = reading.limits;
    Check(l.first_column == m.limits[0] && l.first_view_row == m.limits[1] &&
              l.last_column == m.limits[2] && l.last_view_row == m.limits[3],
          "the view limits differ from the model");
  }

  fuzz::MarkCells(*pieces);
  Check(SameReading(ReadInPieces(bytes, *pieces), reading), "pieces learnt otherwise");
  Check(*pieces == *cells, "pieces gave other cells");
  for (const auto& column : Canvas) {
    for (Cell cell : column) Check(cell == 0, "the reader wrote into the canvas");
  }
  Check(FirstColumn == 0 && FirstViewRow == 0 && LastColumn == 0 && LastViewRow == 0,
        "the reader set the view limits");
  return 0;
}

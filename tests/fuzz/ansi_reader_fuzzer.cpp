// Feeds arbitrary files to the .ANS reader with both stops and checks what it must never do: store
// a cell past its stop (rows 200..301 for Alt-L's reading, 300 and 301 for a named picture's),
// store a blinking cell, report a carriage return past the stop, or give other cells when the same
// bytes come cut into pieces; nor, being pure, touch the canvas or the screen.
#include <algorithm>
#include <cstdint>
#include <memory>
#include <span>

#include "canvas/canvas.h"
#include "formats/ansi_reader.h"
#include "platform/pc/text_memory.h"
#include "tests/fuzz/picture_fuzz_support.h"

using fuzz::Check;

namespace {

bool SameReading(const AnsiReading& a, const AnsiReading& b) {
  return a.carriage_returns == b.carriage_returns && a.last_return_row == b.last_return_row &&
         a.highest_return_row == b.highest_return_row;
}

// The bytes in pieces of 1..64 bytes, their sizes taken from the bytes themselves.
AnsiReading ReadInPieces(std::span<const std::uint8_t> bytes, AnsiStop stop, PictureCells& cells) {
  AnsiReader reader;
  StartAnsiReading(reader, stop);
  std::size_t at = 0;
  while (at < bytes.size()) {
    const std::size_t size = std::min<std::size_t>(1 + bytes[at] % 64, bytes.size() - at);
    const bool more = ReadAnsiBytes(reader, bytes.subspan(at, size), cells);
    at += size;
    if (!more) {
      Check(!ReadAnsiBytes(reader, bytes.subspan(at), cells), "a finished reading took more");
      break;
    }
  }
  return reader.reading;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static auto cells = std::make_unique<PictureCells>();
  static auto pieces = std::make_unique<PictureCells>();
  const std::span<const std::uint8_t> bytes(data, size);
  for (const AnsiStop stop : {AnsiStop::kAtRow199, AnsiStop::kAtRow300}) {
    const int stop_row = static_cast<int>(stop);
    fuzz::MarkCells(*cells);
    const AnsiReading reading = ReadAnsiPicture(bytes, stop, *cells);
    for (int column = 0; column < kCanvasColumns; ++column) {
      for (int row = 0; row < kCanvasRows; ++row) {
        const Cell cell = (*cells)[column][row];
        if (cell == fuzz::kUntouched) continue;
        Check(row <= std::min(stop_row, kPictureRows - 1), "a cell past the stop");
        Check((CellAttribute(cell) & 0x80) == 0, "a read cell blinks");
      }
    }
    Check(reading.carriage_returns >= 0 && reading.highest_return_row <= stop_row &&
              reading.last_return_row <= reading.highest_return_row &&
              (reading.carriage_returns > 0 || reading.highest_return_row == 0),
          "carriage returns past the stop");

    fuzz::MarkCells(*pieces);
    Check(SameReading(ReadInPieces(bytes, stop, *pieces), reading), "pieces learnt otherwise");
    Check(*pieces == *cells, "pieces gave other cells");
  }
  for (const auto& column : Canvas) {
    for (Cell cell : column) Check(cell == 0, "the reader wrote into the canvas");
  }
  for (Cell cell : TextScreen) Check(cell == 0, "the reader wrote on the screen");
  return 0;
}

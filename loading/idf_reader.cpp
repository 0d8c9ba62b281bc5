#include "loading/idf_reader.h"

#include <algorithm>
#include <array>
#include <cstdint>

#include "canvas/canvas.h"
#include "display/palette.h"
#include "platform/pc/dos_files.h"
#include "platform/pc/vga_dac.h"

namespace {

constexpr int kStreamEnd = 23839;  // the stream ends once the position gets here
constexpr int kCanvasCells = kCanvasColumns * kCanvasRows;
constexpr std::uint16_t kRunMark = 0x0001;

// A whole stream takes at most 8 + 6 x 23,839 bytes, but runs of count 0 move the position not at
// all, so a file of gigabytes of them would be read to its end while the editor reads no keys.
// Reading stops here as at the end of the file.
constexpr std::uint64_t kMostBytesRead = std::uint64_t{1} << 20;

// One little-endian word; false once the file has no whole word left, or enough was read.
bool read_word(DosFile& file, std::uint16_t& word) {
  if (file.position >= kMostBytesRead) return false;
  std::array<std::uint8_t, 2> bytes{};
  ReadExact(file, bytes);
  word = static_cast<std::uint16_t>(bytes[0] | bytes[1] << 8);
  return LastIoError() == 0;
}

// Position p is column p mod 80 of row p div 80; cells past the canvas's last one are dropped.
void store_at(int position, Cell cell) {
  if (position < 0 || position >= kCanvasCells) return;
  Canvas[position % kCanvasColumns][position / kCanvasColumns] = cell;
}

std::uint16_t clamped(std::uint16_t word, std::uint16_t highest) {
  return std::min(word, highest);
}

// The editor's arithmetic needs first <= last; a header that gives them the other way round still
// names the two ends of the range.
void order(std::uint16_t& first, std::uint16_t& last) {
  if (first > last) std::swap(first, last);
}

// Reads items until the position reaches the stream's end or the file runs out; the cells read so
// far stay either way.
void read_cell_stream(DosFile& file) {
  int position = 0;
  while (position < kStreamEnd) {
    std::uint16_t w;
    if (!read_word(file, w)) return;
    if (w != kRunMark) {
      store_at(position++, w);
      continue;
    }
    std::uint16_t count, cell;
    if (!read_word(file, count) || !read_word(file, cell)) return;
    for (int i = 0; i < count && position + i < kCanvasCells; ++i) store_at(position + i, cell);
    position += count;
  }
}

// The header, the cell stream and the default colours, from an open file.
void read_idf(DosFile& file) {
  // A file too short for its header is no picture: it changes nothing, not even the palette.
  std::array<std::uint16_t, 4> header{};
  for (std::uint16_t& word : header) {
    if (!read_word(file, word)) return;
  }
  FirstColumn = clamped(header[0], kCanvasColumns - 1);
  FirstViewRow = clamped(header[1], kViewRows - 1);
  LastColumn = clamped(header[2], kCanvasColumns - 1);
  LastViewRow = clamped(header[3], kViewRows - 1);
  order(FirstColumn, LastColumn);
  order(FirstViewRow, LastViewRow);

  read_cell_stream(file);

  for (int k = 0; k < 16; ++k) {
    SetDacEntry(AttributePaletteRegisters[k], DefaultPalette[k].red, DefaultPalette[k].green,
                DefaultPalette[k].blue);
  }
}

}  // namespace

void ReadIdfFile(const ShortString& name) {
  DosFile file;
  LastIoError();  // nothing left over from elsewhere may count as this file's failure
  OpenExisting(file, name.View());
  if (LastIoError() != 0) return;
  read_idf(file);
  CloseFile(file);
}

void ReadIdfPicture(std::span<const std::uint8_t> bytes) {
  DosFile file;
  LastIoError();
  OpenMemory(file, bytes);
  read_idf(file);
  CloseFile(file);
  LastIoError();  // the end of the bytes is the end of the picture, not a failure
}

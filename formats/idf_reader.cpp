#include "formats/idf_reader.h"

#include <algorithm>
#include <cstdint>

namespace {

constexpr int kStreamEnd = 23839;  // the stream ends once the position gets here
constexpr int kCells = kCanvasColumns * kCanvasRows;
constexpr std::uint16_t kRunMark = 0x0001;

// A whole stream takes at most 8 + 6 x 23,839 bytes, but runs of count 0 move the position not at
// all, so a file of gigabytes of them would be read to its end while the editor reads no keys.
// Reading stops here as at the end of the file.
constexpr std::uint64_t kMostBytesRead = std::uint64_t{1} << 20;

// Position p is column p mod 80 of row p div 80; cells past the array's last one are dropped.
void store_at(PictureCells& cells, int position, Cell cell) {
  if (position < 0 || position >= kCells) return;
  cells[position % kCanvasColumns][position / kCanvasColumns] = cell;
}

// The editor's arithmetic needs first <= last; a header that gives them the other way round still
// names the two ends of the range.
void order(std::uint16_t& first, std::uint16_t& last) {
  if (first > last) std::swap(first, last);
}

IdfViewLimits limits_of(const std::array<std::uint16_t, 4>& header) {
  IdfViewLimits limits{std::min<std::uint16_t>(header[0], kCanvasColumns - 1),
                       std::min<std::uint16_t>(header[1], kViewRows - 1),
                       std::min<std::uint16_t>(header[2], kCanvasColumns - 1),
                       std::min<std::uint16_t>(header[3], kViewRows - 1)};
  order(limits.first_column, limits.last_column);
  order(limits.first_view_row, limits.last_view_row);
  return limits;
}

void read_word(IdfReader& reader, std::uint16_t w, PictureCells& cells) {
  switch (reader.step) {
    case IdfReader::Step::kHeader:
      reader.header[reader.header_words++] = w;
      if (reader.header_words == 4) {
        reader.reading = {true, limits_of(reader.header)};
        reader.step = IdfReader::Step::kItem;
      }
      return;
    case IdfReader::Step::kItem:
      if (w == kRunMark) {
        reader.step = IdfReader::Step::kRunCount;
        return;
      }
      store_at(cells, reader.position++, w);
      break;
    case IdfReader::Step::kRunCount:
      reader.run_count = w;
      reader.step = IdfReader::Step::kRunCell;
      return;
    case IdfReader::Step::kRunCell:
      for (int i = 0; i < reader.run_count && reader.position + i < kCells; ++i)
        store_at(cells, reader.position + i, w);
      reader.position += reader.run_count;
      reader.step = IdfReader::Step::kItem;
      break;
    case IdfReader::Step::kDone: return;
  }
  if (reader.position >= kStreamEnd) reader.step = IdfReader::Step::kDone;
}

}  // namespace

void StartIdfReading(IdfReader& reader) {
  reader = IdfReader{};
}

bool ReadIdfBytes(IdfReader& reader, std::span<const std::uint8_t> bytes, PictureCells& cells) {
  for (const std::uint8_t b : bytes) {
    if (reader.step == IdfReader::Step::kDone) break;
    if (!reader.low_byte_read && reader.bytes_read >= kMostBytesRead) {
      reader.step = IdfReader::Step::kDone;
      break;
    }
    ++reader.bytes_read;
    if (!reader.low_byte_read) {
      reader.low_byte = b;
      reader.low_byte_read = true;
      continue;
    }
    reader.low_byte_read = false;
    read_word(reader, static_cast<std::uint16_t>(reader.low_byte | b << 8), cells);
  }
  if (!reader.low_byte_read && reader.bytes_read >= kMostBytesRead)
    reader.step = IdfReader::Step::kDone;
  return reader.step != IdfReader::Step::kDone;
}

IdfReading ReadIdfPicture(std::span<const std::uint8_t> bytes, PictureCells& cells) {
  IdfReader reader;
  StartIdfReading(reader);
  ReadIdfBytes(reader, bytes, cells);
  return reader.reading;
}

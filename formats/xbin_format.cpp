#include "formats/xbin_format.h"

#include <cstdint>

namespace {

constexpr std::size_t kHeaderBytes = 11;
constexpr std::size_t kPaletteBytes = 48;  // 16 x RGB
constexpr int kMostRun = 64;
constexpr std::uint8_t kPaletteFlag = 0x01, kFontFlag = 0x02, kCompressedFlag = 0x04,
                       kFiveTwelveFlag = 0x10;
constexpr std::uint8_t kXbin = 6;  // SAUCE DataType

enum RunType : std::uint8_t { kRaw = 0, kSameCharacter = 1, kSameAttribute = 2, kSamePair = 3 };

// The picture's cells in file order, rows 0..rows-1 of 80 columns.
struct CellOrder {
  const PictureCells& cells;
  int count;
  Cell operator[](int k) const { return cells[k % kCanvasColumns][k / kCanvasColumns]; }
};

// How many cells from k on (at most 64) agree with cell k in what same() compares.
template <typename Same>
int run_from(const CellOrder& order, int k, Same same) {
  int n = 1;
  while (n < kMostRun && k + n < order.count && same(order[k], order[k + n])) ++n;
  return n;
}

int equal_run(const CellOrder& order, int k) {
  return run_from(order, k, [](Cell a, Cell b) { return a == b; });
}
int character_run(const CellOrder& order, int k) {
  return run_from(order, k, [](Cell a, Cell b) { return CellCharacter(a) == CellCharacter(b); });
}
int attribute_run(const CellOrder& order, int k) {
  return run_from(order, k, [](Cell a, Cell b) { return CellAttribute(a) == CellAttribute(b); });
}

void put_run_byte(ByteSink& sink, RunType type, int count) {
  sink.Put(static_cast<std::uint8_t>(type << 6 | (count - 1)));
}

// Greedy runs: a repeated pair whenever two cells are equal (3 bytes), else one character or one
// attribute shared by two or more cells (the run byte, the shared byte, then a byte a cell), else
// raw pairs until one of those could start. A shared run gives way to six or more equal cells,
// cheaper as a run of their own.
void put_compressed(ByteSink& sink, const CellOrder& order) {
  int k = 0;
  while (k < order.count) {
    const int equal = equal_run(order, k);
    if (equal >= 2) {
      put_run_byte(sink, kSamePair, equal);
      sink.Put(CellCharacter(order[k]));
      sink.Put(CellAttribute(order[k]));
      k += equal;
      continue;
    }
    const int same_attribute = attribute_run(order, k), same_character = character_run(order, k);
    if (same_attribute >= 2 || same_character >= 2) {
      const bool by_attribute = same_attribute >= same_character;
      const int longest = by_attribute ? same_attribute : same_character;
      int n = 1;
      while (n < longest && equal_run(order, k + n) < 6) ++n;
      put_run_byte(sink, by_attribute ? kSameAttribute : kSameCharacter, n);
      if (by_attribute) {
        sink.Put(CellAttribute(order[k]));
        for (int i = 0; i < n; ++i) sink.Put(CellCharacter(order[k + i]));
      } else {
        sink.Put(CellCharacter(order[k]));
        for (int i = 0; i < n; ++i) sink.Put(CellAttribute(order[k + i]));
      }
      k += n;
      continue;
    }
    int n = 1;
    while (n < kMostRun && k + n < order.count && equal_run(order, k + n) < 3 &&
           attribute_run(order, k + n) < 3 && character_run(order, k + n) < 3) {
      ++n;
    }
    put_run_byte(sink, kRaw, n);
    for (int i = 0; i < n; ++i) {
      sink.Put(CellCharacter(order[k + i]));
      sink.Put(CellAttribute(order[k + i]));
    }
    k += n;
  }
}

// Reads the cells of a picture of the given width and height into cells (or only checks them
// when cells is null); false when the bytes end first. Runs may cross rows; a run past the last
// cell is cut there.
bool read_cells(std::span<const std::uint8_t> data, bool compressed, int width, int height,
                PictureCells* cells) {
  const int count = width * height;
  const auto store = [&](int k, std::uint8_t character, std::uint8_t attribute) {
    if (cells != nullptr && k < count)
      (*cells)[k % width][k / width] = MakeScreenCell(character, attribute);
  };
  std::size_t at = 0;
  if (!compressed) {
    if (data.size() < 2 * static_cast<std::size_t>(count)) return false;
    for (int k = 0; k < count; ++k, at += 2) store(k, data[at], data[at + 1]);
    return true;
  }
  int k = 0;
  while (k < count) {
    if (at >= data.size()) return false;
    const int type = data[at] >> 6, n = (data[at] & 0x3F) + 1;
    ++at;
    const std::size_t needed = type == kRaw        ? 2 * static_cast<std::size_t>(n)
                               : type == kSamePair ? 2
                                                   : 1 + static_cast<std::size_t>(n);
    if (data.size() - at < needed) return false;
    for (int i = 0; i < n; ++i) {
      switch (type) {
        case kRaw: store(k + i, data[at + 2 * i], data[at + 2 * i + 1]); break;
        case kSameCharacter: store(k + i, data[at], data[at + 1 + i]); break;
        case kSameAttribute: store(k + i, data[at + 1 + i], data[at]); break;
        default: store(k + i, data[at], data[at + 1]); break;
      }
    }
    at += needed;
    k += n;
  }
  return true;
}

}  // namespace

void WriteXbinPicture(const PictureCells& cells, const SauceRecord& sauce, ByteSink& sink,
                      WriteReport& report) {
  report = {};
  const std::size_t start = sink.size;
  int height = PictureHeight(cells);
  if (height == 0) height = 1;
  sink.Put("XBIN\x1A");
  sink.Put(static_cast<std::uint8_t>(kCanvasColumns));
  sink.Put(0);
  sink.Put(static_cast<std::uint8_t>(height & 0xFF));
  sink.Put(static_cast<std::uint8_t>(height >> 8));
  sink.Put(16);  // font height
  sink.Put(kCompressedFlag);
  put_compressed(sink, CellOrder{cells, kCanvasColumns * height});
  PutSauce(sink, sauce, sink.size - start,
           {kXbin, 0, kCanvasColumns, static_cast<std::uint16_t>(height)});
  if (!sauce.present) EndWithoutSauce(sink);
}

bool ReadXbinPicture(std::span<const std::uint8_t> picture, PictureCells& cells,
                     const char*& error) {
  constexpr std::string_view kMagic = "XBIN\x1A";
  if (picture.size() < kHeaderBytes) {
    error = "the XBin file ends inside its header";
    return false;
  }
  for (std::size_t i = 0; i < kMagic.size(); ++i) {
    if (picture[i] != static_cast<std::uint8_t>(kMagic[i])) {
      error = "the file does not begin as an XBin picture does";
      return false;
    }
  }
  const int width = picture[5] | picture[6] << 8;
  const int height = picture[7] | picture[8] << 8;
  const int font_height = picture[9] == 0 ? 16 : picture[9];
  const std::uint8_t flags = picture[10];
  if (width > kCanvasColumns) {
    error = "the picture is wider than 80 columns; Tesserae edits 80";
    return false;
  }
  if (height > kPictureRows) {
    error = "the picture has more than 300 rows; Tesserae edits 300";
    return false;
  }
  std::size_t at = kHeaderBytes;
  if ((flags & kPaletteFlag) != 0) at += kPaletteBytes;
  if ((flags & kFontFlag) != 0) {
    at += static_cast<std::size_t>(font_height) * ((flags & kFiveTwelveFlag) != 0 ? 512 : 256);
  }
  if (at > picture.size()) {
    error = "the XBin file ends inside its palette or font";
    return false;
  }
  // Checked whole before a cell is stored, so that a file that ends early changes nothing.
  const auto data = picture.subspan(at);
  const bool compressed = (flags & kCompressedFlag) != 0;
  if (!read_cells(data, compressed, width, height, nullptr)) {
    error = "the XBin file ends before its last cell";
    return false;
  }
  for (auto& column : cells) {
    for (int row = 0; row < kPictureRows; ++row) column[row] = 0;
  }
  read_cells(data, compressed, width, height, &cells);
  error = nullptr;
  return true;
}

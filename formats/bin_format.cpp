#include "formats/bin_format.h"

#include <cstdint>

namespace {

constexpr std::uint8_t kBinaryText = 5;  // SAUCE DataType

// The record of a .bin that had none, made at start-up: a writer in a signal handler may run on a
// small stack, too small for a SauceRecord of its own.
const SauceRecord kUndatedRecord = NewSauceRecord("00000000");

int picture_width(const SauceRecord& sauce) {
  if (!sauce.present) return kCanvasColumns;
  const int columns = SauceWord(sauce, kSauceTInfo1At);
  if (columns != 0) return columns;
  const int half_width = sauce.record[kSauceFileTypeAt];
  if (half_width != 0 && sauce.record[kSauceDataTypeAt] == kBinaryText) return 2 * half_width;
  return kCanvasColumns;
}

}  // namespace

void WriteBinPicture(const PictureCells& cells, const SauceRecord& sauce, ByteSink& sink,
                     WriteReport& report) {
  report = {};
  const std::size_t start = sink.size;
  int height = PictureHeight(cells);
  if (height == 0) height = 1;  // an empty file is no picture to other programs
  for (int row = 0; row < height; ++row) {
    for (int column = 0; column < kCanvasColumns; ++column) {
      sink.Put(CellCharacter(cells[column][row]));
      sink.Put(CellAttribute(cells[column][row]));
    }
  }
  const std::size_t picture_bytes = sink.size - start;
  const SauceSizes sizes{kBinaryText, kCanvasColumns / 2, kCanvasColumns,
                         static_cast<std::uint16_t>(height)};
  if (sauce.present) {
    if (sauce.comment_lines > 0) report.comments_dropped = true;
    PutSauceWithoutComments(sink, sauce, picture_bytes, sizes);
  } else {
    PutSauce(sink, kUndatedRecord, picture_bytes, sizes);
  }
}

bool ReadBinPicture(std::span<const std::uint8_t> picture, const SauceRecord& sauce,
                    PictureCells& cells, const char*& error) {
  const int width = picture_width(sauce);
  if (width > kCanvasColumns) {
    error = "the picture is wider than 80 columns; Tesserae edits 80";
    return false;
  }
  const std::size_t cell_count = picture.size() / 2;  // an odd last byte is no cell
  const std::size_t rows =
      (cell_count + static_cast<std::size_t>(width) - 1) / static_cast<std::size_t>(width);
  if (rows > kPictureRows) {
    error = "the picture has more than 300 rows; Tesserae edits 300";
    return false;
  }
  for (auto& column : cells) {
    for (int row = 0; row < kPictureRows; ++row) column[row] = 0;
  }
  for (std::size_t k = 0; k < cell_count; ++k) {
    const int column = static_cast<int>(k % static_cast<std::size_t>(width));
    const int row = static_cast<int>(k / static_cast<std::size_t>(width));
    cells[column][row] = MakeScreenCell(picture[2 * k], picture[2 * k + 1]);
  }
  error = nullptr;
  return true;
}

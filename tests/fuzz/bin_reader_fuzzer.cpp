// Feeds arbitrary files to SAUCE splitting and the .bin reader: rows 300 and 301 are never
// touched, a refused file changes no cell, the reader accepts exactly what fits (the width from
// SAUCE TInfo1, else FileType x 2, else 80; at most 80 columns and 300 rows) and places the cells
// where a plain model puts them, and an accepted picture written and read again gives the same
// cells.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <span>
#include <vector>

#include "formats/bin_format.h"
#include "tests/fuzz/picture_fuzz_support.h"

using fuzz::Check;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static auto sauce = std::make_unique<SauceRecord>();
  static auto cells = std::make_unique<PictureCells>();
  static auto again = std::make_unique<PictureCells>();
  static std::vector<std::uint8_t> buffer(kMostPictureBytes);

  const std::span<const std::uint8_t> file(data, size);
  const auto picture = SplitSauce(file, *sauce);
  Check(picture.data() == data && picture.size() <= size, "the picture is not the file's start");
  Check(sauce->present ==
            (size >= 128 && std::equal(data + size - 128, data + size - 121,
                                       reinterpret_cast<const std::uint8_t*>("SAUCE00"))),
        "a record found or missed");

  int width = 80;
  if (sauce->present) {
    const int tinfo1 = data[size - 128 + 96] | data[size - 128 + 97] << 8;
    const int file_type = data[size - 128 + 95], data_type = data[size - 128 + 94];
    width = tinfo1 != 0 ? tinfo1 : data_type == 5 && file_type != 0 ? 2 * file_type : 80;
  }
  const std::size_t count = picture.size() / 2;
  const bool fits = width <= 80 && (count + static_cast<std::size_t>(width) - 1) / width <= 300;

  fuzz::MarkCells(*cells);
  const char* error = nullptr;
  const bool accepted = ReadBinPicture(picture, *sauce, *cells, error);
  Check(accepted == fits, "accepted what does not fit, or refused what does");
  fuzz::CheckRead(accepted, error, *cells);
  if (!accepted) return 0;
  for (int row = 0; row < kPictureRows; ++row) {
    for (int column = 0; column < kCanvasColumns; ++column) {
      const std::size_t k = static_cast<std::size_t>(row) * width + column;
      const Cell expected = column < width && k < count
                                ? MakeScreenCell(picture[2 * k], picture[2 * k + 1])
                                : Cell{0};
      Check((*cells)[column][row] == expected, "a cell differs from the model");
    }
  }

  ByteSink sink{buffer};
  WriteReport report;
  WriteBinPicture(*cells, *sauce, sink, report);
  Check(!sink.overflow, "the written picture did not fit");
  const auto written_picture = SplitSauce(sink.Written(), *sauce);
  Check(sauce->present, "the written .bin has no record");
  fuzz::MarkCells(*again);
  Check(ReadBinPicture(written_picture, *sauce, *again, error), "the written .bin is refused");
  fuzz::CheckSamePicture(*again, *cells);
  return 0;
}

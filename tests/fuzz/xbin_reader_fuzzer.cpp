// Feeds arbitrary files to SAUCE splitting and the .xb reader: rows 300 and 301 are never touched,
// a refused file changes no cell and says why, an accepted one leaves nothing outside its width and
// height, and an accepted picture written (compressed) and read again gives the same cells.
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <span>
#include <vector>

#include "formats/xbin_format.h"
#include "tests/fuzz/picture_fuzz_support.h"

using fuzz::Check;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static auto sauce = std::make_unique<SauceRecord>();
  static auto cells = std::make_unique<PictureCells>();
  static auto again = std::make_unique<PictureCells>();
  static std::vector<std::uint8_t> buffer(kMostPictureBytes);

  const auto picture = SplitSauce(std::span<const std::uint8_t>(data, size), *sauce);
  fuzz::MarkCells(*cells);
  const char* error = nullptr;
  const bool accepted = ReadXbinPicture(picture, *cells, error);
  fuzz::CheckRead(accepted, error, *cells);
  if (!accepted) return 0;
  const int width = picture[5] | picture[6] << 8, height = picture[7] | picture[8] << 8;
  Check(width <= 80 && height <= 300, "accepted a picture larger than the canvas");
  for (int row = 0; row < kPictureRows; ++row) {
    for (int column = 0; column < kCanvasColumns; ++column) {
      if (column >= width || row >= height)
        Check((*cells)[column][row] == 0, "a cell outside the picture");
    }
  }

  ByteSink sink{buffer};
  WriteReport report;
  WriteXbinPicture(*cells, *sauce, sink, report);
  Check(!sink.overflow, "the written picture did not fit");
  const auto written_picture = SplitSauce(sink.Written(), *sauce);
  fuzz::MarkCells(*again);
  Check(ReadXbinPicture(written_picture, *again, error), "the written .xb is refused");
  fuzz::CheckSamePicture(*again, *cells);
  return 0;
}

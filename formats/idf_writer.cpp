#include "formats/idf_writer.h"

namespace {

constexpr int kStreamEnd = 23839;  // the reader stops once the position gets here
constexpr int kPictureCells = kCanvasColumns * kPictureRows;
constexpr Cell kRunMark = 0x0001;  // a cell of this value can only stand in a run
constexpr int kShortestRun = 4;    // three single words cost what one run does

Cell at(const PictureCells& cells, int position) {
  return cells[position % kCanvasColumns][position / kCanvasColumns];
}

void put_word(ByteSink& sink, std::uint16_t word) {
  sink.Put(static_cast<std::uint8_t>(word & 0xFF));
  sink.Put(static_cast<std::uint8_t>(word >> 8));
}

}  // namespace

void WriteIdfPicture(const PictureCells& cells, IdfViewLimits limits, const SauceRecord& sauce,
                     ByteSink& sink, WriteReport& report) {
  report = {};
  const std::size_t start = sink.size;
  put_word(sink, limits.first_column);
  put_word(sink, limits.first_view_row);
  put_word(sink, limits.last_column);
  put_word(sink, limits.last_view_row);

  int position = 0;
  while (position < kStreamEnd) {
    const Cell cell = at(cells, position);
    // The run of equal cells may go past the stream's end (the reader stores a run that crosses
    // it whole), but not past the picture's last row: the reader would store into rows 300, 301.
    int run = 1;
    while (position + run < kPictureCells && at(cells, position + run) == cell) ++run;
    const bool crosses_end = position + run > kStreamEnd;
    if (crosses_end || run >= kShortestRun || cell == kRunMark) {
      put_word(sink, kRunMark);
      put_word(sink, static_cast<std::uint16_t>(run));
      put_word(sink, cell);
      position += run;
    } else {
      put_word(sink, cell);
      ++position;
    }
  }
  for (; position < kPictureCells; ++position) {
    if (at(cells, position) != 0) ++report.cells_past_end;
  }

  const int height = PictureHeight(cells);
  PutSauce(sink, sauce, sink.size - start,
           {sauce.record[kSauceDataTypeAt], sauce.record[kSauceFileTypeAt], kCanvasColumns,
            static_cast<std::uint16_t>(height)});
  if (!sauce.present) EndWithoutSauce(sink);
}

// Writing .IDF pictures: the four view-limit words, then the cells in row order as single words
// and runs (0001h, count, cell) up to position 23,839, where the editor's IDF reader stops. Cells
// past that are lost unless the last run, running on over cells equal to it, carries them. Pure:
// no I/O, no heap.
#pragma once

#include <cstdint>

#include "formats/picture.h"
#include "formats/sauce.h"

// The header words: the view's first and last column and view row, written as they are.
struct IdfViewLimits {
  std::uint16_t first_column, first_view_row, last_column, last_view_row;
};

// Drawn cells the stream does not cover are counted in report.cells_past_end. A present record is
// put back with its own DataType and FileType, 80 columns and the picture's rows.
void WriteIdfPicture(const PictureCells& cells, IdfViewLimits limits, const SauceRecord& sauce,
                     ByteSink& sink, WriteReport& report);

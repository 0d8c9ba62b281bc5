// Writing .IDF pictures: the four view-limit words, then the cells in row order as single words
// and runs (0001h, count, cell) up to position 23,839, where the IDF reader (formats/idf_reader)
// stops. Cells past that are lost unless the last run, running on over cells equal to it, carries
// them. Pure: no I/O, no heap.
#pragma once

#include "formats/picture.h"
#include "formats/sauce.h"

// The limits go into the header as they are. Drawn cells the stream does not cover are counted in
// report.cells_past_end. A present record is put back with its own DataType and FileType, 80
// columns and the picture's rows.
void WriteIdfPicture(const PictureCells& cells, IdfViewLimits limits, const SauceRecord& sauce,
                     ByteSink& sink, WriteReport& report);

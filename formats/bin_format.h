// .BIN pictures: the cells as character and attribute byte pairs, row after row, with no header;
// the width comes from the SAUCE record, so every .bin we write carries one giving 80 columns
// (others assume 160 without it). Reading refuses what the canvas cannot hold exactly (wider than
// 80 columns, more than 300 rows) rather than cutting it. Pure: no I/O, no heap.
#pragma once

#include <span>

#include "formats/picture.h"
#include "formats/sauce.h"

// Rows 0..last drawn row (one row at least), then the record: sauce when it is present, else a
// new one made with NewSauceRecord("00000000"); DataType 5, FileType 40, TInfo1 80, TInfo2 the
// rows. The comment lines are left out (report.comments_dropped): other renderers draw a .bin's
// comment block as rows of the picture.
void WriteBinPicture(const PictureCells& cells, const SauceRecord& sauce, ByteSink& sink,
                     WriteReport& report);

// picture: the bytes SplitSauce gave; sauce: what it found. The width is SAUCE TInfo1, else
// FileType x 2, else 80; a narrower picture is placed at the left, an odd last byte ignored.
// False with error (a static sentence) when it cannot be held exactly; cells are then untouched.
bool ReadBinPicture(std::span<const std::uint8_t> picture, const SauceRecord& sauce,
                    PictureCells& cells, const char*& error);

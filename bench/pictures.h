// The benchmark's own pictures, made on the spot: a dense picture in the style of real ANSI art
// (shaded blocks in runs of colour, every row full), as an .ans stream or as canvas cells, and a
// large file of escape sequences with no carriage return, for the reader's throughput.
#pragma once

#include <cstddef>
#include <string>

#include "formats/picture.h"

namespace bench {

// rows full rows of 80 cells, each ended with CR LF, in CP437.
std::string DensePicture(int rows, unsigned seed);

// The same picture as cells (the same seed draws the same cells): rows 0..rows-1 of 80 drawn
// cells, bright foregrounds as attribute bits 0..3, backgrounds 0..7, no blink; the rest empty.
PictureCells DensePictureCells(int rows, unsigned seed);

// At least bytes bytes: a glyph or two after every escape sequence (colours, moves, saves and
// restores), cursor homes often enough that no row reaches the reader's limit, and no CR.
std::string EscapeDenseStream(std::size_t bytes, unsigned seed);

}  // namespace bench

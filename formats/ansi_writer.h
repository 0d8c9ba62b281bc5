// Writing .ANS and .ASC pictures. The .ans is made to be read the same by our own ANSI reader and
// by the scene's renderers: the SGR subset every one of them knows (0, 1, 5, 30..37, 40..47), the
// shortest change from one cell's colours to the next, cursor-forward over empty cells but never to
// the last column, and row ends that mean the same to a reader that wraps at column 80 and to one
// that does not. The .asc holds the characters alone. Pure: no I/O, no heap.
#pragma once

#include "formats/picture.h"
#include "formats/sauce.h"

// Rows 0..299 of cells as ANSI. Cells the file cannot carry exactly are counted in report:
// characters below 20h (spaces in their colours), blinking cells (SGR 5, which our reader drops),
// an empty cell at column 78 before a drawn one at 79 (a black space). A present record is put
// back with DataType 1, FileType 1, 80 columns and the picture's rows.
void WriteAnsiPicture(const PictureCells& cells, const SauceRecord& sauce, ByteSink& sink,
                      WriteReport& report);

// Rows 0..299 of cells as plain CP437 text, CR LF after each row: characters below 20h and empty
// cells as spaces, trailing spaces of a row and trailing empty rows dropped, the colours dropped.
// A present record is put back with DataType 1, FileType 0, 80 columns and the picture's rows.
void WriteAsciiPicture(const PictureCells& cells, const SauceRecord& sauce, ByteSink& sink,
                       WriteReport& report);

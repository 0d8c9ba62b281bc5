// .XB pictures: "XBIN", 1Ah, width and height (16-bit), font height, flags, then an optional
// palette, an optional font and the cells, plain or in runs. The editor shows neither a file's own
// palette nor its font (it draws with the PC's), so the reader skips both and the writer writes
// neither; a non-blink (iCE) file's attribute bit 7 is kept as the cells' blink bit. Pure: no I/O,
// no heap.
#pragma once

#include <span>

#include "formats/picture.h"
#include "formats/sauce.h"

// Width 80, height the picture's rows (one at least), font height 16, compressed, no palette, no
// font. A present record is put back with DataType 6, FileType 0, 80 columns and the rows; a new
// picture gets none.
void WriteXbinPicture(const PictureCells& cells, const SauceRecord& sauce, ByteSink& sink,
                      WriteReport& report);

// picture: the bytes SplitSauce gave. Compressed or not; a narrower picture is placed at the left;
// bytes after the last cell are ignored. False with error (a static sentence) for a width over 80,
// a height over 300, a wrong magic or a file that ends early; cells are then untouched.
bool ReadXbinPicture(std::span<const std::uint8_t> picture, PictureCells& cells,
                     const char*& error);

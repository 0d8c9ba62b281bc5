// What the picture readers' fuzz targets share: cells marked before a read, so that a cell the
// reader should not touch is seen touched; the checks every reader's result must pass.
#pragma once

#include "formats/picture.h"
#include "tests/fuzz/fuzz_support.h"

namespace fuzz {

inline constexpr Cell kUntouched = 0x9F2A;

inline void MarkCells(PictureCells& cells) {
  for (auto& column : cells) column.fill(kUntouched);
}

// After a read into marked cells: rows 300 and 301 are never touched, and a refusal has a reason
// and leaves every cell as it was.
inline void CheckRead(bool accepted, const char* error, const PictureCells& cells) {
  for (const auto& column : cells)
    Check(column[300] == kUntouched && column[301] == kUntouched, "rows 300 or 301 touched");
  if (accepted) return;
  Check(error != nullptr && error[0] != '\0', "refused without a reason");
  for (const auto& column : cells) {
    for (Cell cell : column) Check(cell == kUntouched, "a refused file changed a cell");
  }
}

// A picture written and read back holds the same rows 0..299.
inline void CheckSamePicture(const PictureCells& again, const PictureCells& cells) {
  for (int row = 0; row < kPictureRows; ++row) {
    for (int column = 0; column < kCanvasColumns; ++column)
      Check(again[column][row] == cells[column][row], "a cell changed on writing");
  }
}

}  // namespace fuzz

#include "canvas/block_mark.h"

#include <algorithm>

std::uint8_t BlockMarked = 0;

namespace {

std::uint8_t BlockAnchorColumn = 0;  // the corner that stays, canvas column 0..79
std::uint16_t BlockAnchorRow = 0;    // and canvas row 0..299

// Narrowed view limits may leave the cursor outside the picture; its corner is held to it.
int picture_column(int column) {
  return std::clamp(column, 0, kBlockColumns - 1);
}
int picture_row(int row) {
  return std::clamp(row, 0, kBlockRows - 1);
}

}  // namespace

BlockBounds MarkedBlock(int cursor_column, int cursor_row) {
  const int anchor_column = picture_column(BlockAnchorColumn);
  const int anchor_row = picture_row(BlockAnchorRow);
  const int column = picture_column(cursor_column);
  const int row = picture_row(cursor_row);
  return {std::min(anchor_column, column), std::max(anchor_column, column),
          std::min(anchor_row, row), std::max(anchor_row, row)};
}

void AnchorBlockAt(int cursor_column, int cursor_row) {
  BlockMarked = 1;
  BlockAnchorColumn = static_cast<std::uint8_t>(picture_column(cursor_column));
  BlockAnchorRow = static_cast<std::uint16_t>(picture_row(cursor_row));
}

bool BlockCellMarked(int column, int row, int cursor_column, int cursor_row) {
  if (BlockMarked == 0) return false;
  const BlockBounds block = MarkedBlock(cursor_column, cursor_row);
  return column >= block.first_column && column <= block.last_column && row >= block.first_row &&
         row <= block.last_row;
}

Cell MarkedLook(Cell cell) {
  const std::uint8_t attribute = CellAttribute(cell);
  const auto inverse =
      static_cast<std::uint8_t>((attribute & 0x07) << 4 | ((attribute >> 4) & 0x07));
  return MakeScreenCell(CellCharacter(cell), inverse);
}

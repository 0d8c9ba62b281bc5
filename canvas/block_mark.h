// The block being marked: one corner stays where Alt-B was pressed, the other is the cursor. While
// a block is marked the view shows its cells in inverse; with none marked the view is drawn as
// ever. The commands that copy, cut, erase, fill and paste blocks are in commands/blocks. The
// canvas's view draws with this unit, so the cursor comes in as arguments rather than from it.
#pragma once

#include <cstdint>

#include "platform/pc/text_memory.h"

// The picture's size, as canvas.h has it (kCanvasColumns, kPictureRows).
inline constexpr int kBlockColumns = 80;
inline constexpr int kBlockRows = 300;

extern std::uint8_t BlockMarked;  // 0 no block, 1 a block is being marked

// The rectangle from the anchor to the cursor's canvas cell, both included, within the picture.
struct BlockBounds {
  int first_column, last_column, first_row, last_row;
};
BlockBounds MarkedBlock(int cursor_column, int cursor_row);

// Starts a block with its fixed corner at the cursor's canvas cell.
void AnchorBlockAt(int cursor_column, int cursor_row);

// Whether the canvas cell is inside the marked block (never while none is marked).
bool BlockCellMarked(int column, int row, int cursor_column, int cursor_row);

// A cell as the marking shows it: its background colour as the foreground, the low three bits of
// its foreground as the background, the same character. The blink bit is dropped so that the
// marking holds still.
Cell MarkedLook(Cell cell);

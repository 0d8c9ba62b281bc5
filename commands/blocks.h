// Rectangular blocks: Alt-B marks one from the cursor, the cursor keys stretch it, C copies, X
// cuts, Delete erases, F fills, Esc or Alt-B leaves; Alt-V pastes the last copied block at the
// cursor. A copy also goes to the host's clipboard as text.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

#include "canvas/canvas.h"
#include "keys/key_codes.h"

// The last copied or cut block, its top-left cell at [0][0], and its size (0 x 0 before any copy).
extern std::array<std::array<Cell, kPictureRows>, kCanvasColumns> CopiedBlock;
extern std::uint8_t CopiedColumns;  // 0..80
extern std::uint16_t CopiedRows;    // 0..300

// Alt-B: a block marked from the cursor; the view shows it at once.
void StartBlock();

// Every key while a block is marked: the cursor keys move the block's other corner, C, X, Delete
// and F do their work and leave block mode, Esc and Alt-B leave it, anything else is ignored.
void HandleBlockKey(KeyCode key);

// Alt-V: the copied block at the cursor, cell for cell, as far as the picture reaches.
void PasteBlock();

// The copied block as the clipboard gets it: each cell's glyph in UTF-8 (an empty cell as a
// space), a row a line without its trailing spaces, lines parted by a line feed (none after the
// last, so that a paste into a shell runs nothing).
std::string_view CopiedBlockText();

// No block marked and none copied, as at program start.
void ResetBlocks();

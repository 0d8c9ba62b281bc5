// The crunched screen format of the built-in screens and its decoder: a byte code of colour
// changes, new lines, runs and single characters that Uncrunch turns into whole cells of a screen
// laid out like TextScreen.
#pragma once

#include <array>
#include <cstdint>
#include <span>

#include "platform/pc/text_memory.h"

// The bytes of one crunched screen. The codes:
//   00h-0Fh  foreground: bits 0-3 of the attribute become the code, the blink bit is cleared
//   10h-17h  background: bits 4-6 become code - 10h, the rest stays
//   18h      new line: to column 1 of the row below the previous line start
//   19h n    n + 1 spaces
//   1Ah n c  n + 1 cells of character c
//   1Bh      blink bit flipped
//   1Ch-FFh  one cell of that character
// Cells take the attribute in force; the attribute starts at 00h, the line start at row 1.
using CrunchedScreen = std::span<const std::uint8_t>;

// Decodes length bytes of data into destination from row 1, column 1. Cells the data does not reach
// keep what they held. A code whose operands lie beyond length ends the decoding without being
// carried out, a length of 0 writes nothing, and cells that would fall below row 25 are dropped.
void Uncrunch(const std::uint8_t* data, std::array<Cell, kScreenCells>& destination,
              std::uint16_t length);

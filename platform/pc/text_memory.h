// The colour text screen's memory at B800h: 80x25 cells of 16 bits, character byte first, then
// attribute byte, row after row. Everything the user sees comes from here.
#pragma once

#include <array>
#include <bit>
#include <cstdint>

static_assert(std::endian::native == std::endian::little,
              "a Cell's low byte must come first in memory, as on the PC");

// Low byte the character (code page 437), high byte the attribute (bits 0-3 foreground,
// 4-6 background, 7 blink).
using Cell = std::uint16_t;

inline constexpr int kScreenColumns = 80;
inline constexpr int kScreenRows = 25;
inline constexpr int kScreenCells = kScreenColumns * kScreenRows;

// The text screen; cell (column c, row r), both from 0, is TextScreen[r * 80 + c].
extern std::array<Cell, kScreenCells> TextScreen;

inline constexpr Cell MakeScreenCell(std::uint8_t character, std::uint8_t attribute) {
  return static_cast<Cell>(attribute << 8 | character);
}
inline constexpr std::uint8_t CellCharacter(Cell cell) {
  return cell & 0xFF;
}
inline constexpr std::uint8_t CellAttribute(Cell cell) {
  return cell >> 8;
}

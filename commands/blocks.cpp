// Blocks work on canvas cells only; the view is drawn again afterwards, since a block reaches
// past single cells. The marking itself is drawn by the view (canvas/block_mark).
#include "commands/blocks.h"

#include "canvas/block_mark.h"
#include "commands/cursor_movement.h"
#include "platform/pc/backend.h"
#include "platform/pc/cp437.h"

std::array<std::array<Cell, kPictureRows>, kCanvasColumns> CopiedBlock{};
std::uint8_t CopiedColumns = 0;
std::uint16_t CopiedRows = 0;

namespace {

// The clipboard text of the largest block: every glyph of code page 437 takes at most three bytes
// in UTF-8, and each row but the last a line feed.
constexpr std::size_t kLongestBlockText = kPictureRows * (kCanvasColumns * 3 + 1);
std::array<char, kLongestBlockText> block_text{};
std::size_t block_text_length = 0;

void make_block_text() {
  std::size_t length = 0;
  for (int r = 0; r < CopiedRows; ++r) {
    if (r > 0) block_text[length++] = '\n';
    std::size_t line_end = length;  // after the last character that is not a space
    for (int c = 0; c < CopiedColumns; ++c) {
      const std::uint8_t character = CellCharacter(CopiedBlock[c][r]);
      const char32_t glyph = character == 0 ? U' ' : Cp437ToUnicode(character);
      length += static_cast<std::size_t>(AppendUtf8(glyph, &block_text[length]));
      if (glyph != U' ') line_end = length;
    }
    length = line_end;
  }
  block_text_length = length;
}

void copy_block() {
  const BlockBounds block = MarkedBlock(CursorColumn, CursorCanvasRow());
  CopiedColumns = static_cast<std::uint8_t>(block.last_column - block.first_column + 1);
  CopiedRows = static_cast<std::uint16_t>(block.last_row - block.first_row + 1);
  for (int c = 0; c < CopiedColumns; ++c) {
    for (int r = 0; r < CopiedRows; ++r) {
      CopiedBlock[c][r] = Canvas[block.first_column + c][block.first_row + r];
    }
  }
  make_block_text();
  BackendCopyText(CopiedBlockText());
}

void fill_block(Cell cell) {
  const BlockBounds block = MarkedBlock(CursorColumn, CursorCanvasRow());
  for (int c = block.first_column; c <= block.last_column; ++c) {
    for (int r = block.first_row; r <= block.last_row; ++r) Canvas[c][r] = cell;
  }
}

// Runs a cursor key; false for any other key.
bool move_corner(KeyCode key) {
  switch (key) {
    case kKeyUp: CursorUp(); return true;
    case kKeyDown: CursorDown(); return true;
    case kKeyLeft: CursorLeft(); return true;
    case kKeyRight: CursorRight(); return true;
    case kKeyHome: CursorHome(); return true;
    case kKeyEnd: CursorEnd(); return true;
    case kKeyTab: CursorTab(); return true;
    case kKeyPgUp: PageUp(); return true;
    case kKeyPgDn: PageDown(); return true;
    default: return false;
  }
}

}  // namespace

void StartBlock() {
  AnchorBlockAt(CursorColumn, CursorCanvasRow());
  DrawView();
}

void HandleBlockKey(KeyCode key) {
  if (move_corner(key)) {
    DrawView();  // the marking follows the corner
    return;
  }
  switch (key) {
    case 'C':
    case 'c': copy_block(); break;
    case 'X':
    case 'x':
      copy_block();
      fill_block(0);
      break;
    case kKeyDelete: fill_block(0); break;
    case 'F':
    case 'f': fill_block(MakeCell(CharacterSets[SelectedCharacterSet()][1])); break;
    case kKeyEsc:
    case kKeyAltB: break;
    default: return;  // ignored while the block is marked
  }
  BlockMarked = 0;
  DrawView();
}

void PasteBlock() {
  const int left = CursorColumn;
  const int top = CursorCanvasRow();
  for (int c = 0; c < CopiedColumns && left + c < kCanvasColumns; ++c) {
    for (int r = 0; r < CopiedRows && top + r < kPictureRows; ++r) {
      Canvas[left + c][top + r] = CopiedBlock[c][r];
    }
  }
  DrawView();
}

std::string_view CopiedBlockText() {
  return {block_text.data(), block_text_length};
}

void ResetBlocks() {
  BlockMarked = 0;
  CopiedColumns = 0;
  CopiedRows = 0;
  block_text_length = 0;
}

// Typing shows only the cells it changes; selecting a set redraws the editor screen so that row
// 24 shows the new set.
#include "commands/typing.h"

#include "canvas/canvas.h"
#include "canvas/editor_screen.h"

namespace {

// The code a key types: itself for a character key, position 1..10 of the selected set for F1..F10.
std::uint8_t character_of(KeyCode key) {
  if (key < kKeyF1) return static_cast<std::uint8_t>(key);
  return CharacterSets[SelectedCharacterSet()][key - (kKeyF1 - 1)];
}

// Moves the cursor's row one cell to the right from the cursor on, showing each moved cell; the
// cell at the last column falls off.
void shift_row_right() {
  const int row = CursorCanvasRow();
  if (row >= kPictureRows) return;  // the cursor lies below the picture: no row to shift
  for (int i = ClampedLastColumn() - 1; i >= CursorColumn; --i) {
    Canvas[i + 1][row] = Canvas[i][row];
    ShowCell(i + 1, CursorRow);
  }
}

}  // namespace

void TypeCharacter(KeyCode key) {
  const bool is_character_key = key >= 0x20 && key <= 0xFF;
  const bool is_function_key = key >= kKeyF1 && key <= kKeyF10;
  if (!is_character_key && !is_function_key) return;
  const std::uint8_t character = character_of(key);

  if (InsertMode == 0) {
    PutCursorCell(MakeCell(character));
    const int next = CursorColumn + 1;
    CursorColumn =
        static_cast<std::uint8_t>(next >= ClampedLastColumn() ? ClampedLastColumn() : next);
    return;
  }
  // Insert mode: the cursor stays put, so the next character goes in front of this one.
  shift_row_right();
  PutCursorCell(MakeCell(character));
}

void SwitchInsertMode() {
  InsertMode = InsertMode == 0 ? 1 : 0;
}

void SelectCharacterSet(KeyCode key) {
  if (key < kKeyAltF1 || key > kKeyAltF10) return;
  CharSetNumber = static_cast<std::uint8_t>(key - (kKeyAltF1 - 1));
  DrawEditorScreen();
}

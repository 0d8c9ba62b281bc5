// Inserting and deleting lines goes through the SpareRow.
#include "commands/cell_editing.h"

#include "canvas/canvas.h"
#include "canvas/editor_screen.h"
#include "display/frame.h"
#include "keys/key_codes.h"
#include "platform/pc/console.h"

namespace {

// The cursor's canvas row is a picture row unless narrowed view limits have left the cursor below
// the view; then the commands have no row to work on.
bool cursor_on_picture() {
  return CursorCanvasRow() < kPictureRows;
}

}  // namespace

void EraseLeft() {
  CursorColumn = static_cast<std::uint8_t>(
      CursorColumn > ClampedFirstColumn() ? CursorColumn - 1 : ClampedFirstColumn());
  // Nothing is drawn: the erased cell is the cursor cell, which the loop highlights next.
  if (cursor_on_picture() && CursorColumn < kCanvasColumns)
    Canvas[CursorColumn][CursorCanvasRow()] = 0;
}

void DeleteCharacter() {
  if (!cursor_on_picture()) return;
  const int row = CursorCanvasRow();
  const int last = ClampedLastColumn();
  for (int i = CursorColumn + 1; i <= last; ++i) {
    Canvas[i - 1][row] = Canvas[i][row];
    ShowCell(i - 1, CursorRow);
  }
  Canvas[last][row] = 0;
  if (CursorRow < kScreenRows) TextScreen[CursorRow * kScreenColumns + last] = 0;
}

void InsertLine() {
  if (cursor_on_picture()) {
    const int row = CursorCanvasRow();
    const int last = ClampedLastColumn();
    // Row 299 goes into the SpareRow; what the SpareRow held is lost.
    for (int r = kSpareRow; r > row; --r) {
      for (int c = 0; c <= last; ++c) Canvas[c][r] = Canvas[c][r - 1];
    }
    for (int c = 0; c <= last; ++c) Canvas[c][row] = 0;
  }
  DrawEditorScreen();
}

void DeleteLine() {
  if (cursor_on_picture()) {
    const int row = CursorCanvasRow();
    const int last = ClampedLastColumn();
    // The SpareRow comes back into row 299 and is then emptied.
    for (int r = row; r < kPictureRows; ++r) {
      for (int c = 0; c <= last; ++c) Canvas[c][r] = Canvas[c][r + 1];
    }
    for (int c = 0; c <= last; ++c) Canvas[c][kSpareRow] = 0;
  }
  DrawEditorScreen();
}

void PickUpColour() {
  if (!cursor_on_picture() || CursorColumn >= kCanvasColumns) return;
  const std::uint8_t attribute = CellAttribute(Canvas[CursorColumn][CursorCanvasRow()]);
  CurrentForeground = attribute & 0x0F;
  CurrentBackground = (attribute >> 4) & 0x07;  // the blink bit is not a colour
}

void ClearCanvas() {
  DrawFrame(29, 8, 51, 12, kKeepInside, kPlainFrame);
  SetForeground(15);
  SetBackground(0);
  SetOutputPos(31, 9);
  WriteText("   CLEAR SCREEN    ");
  SetOutputPos(31, 10);
  WriteText("-------------------");
  SetOutputPos(31, 11);
  WriteText("Are you Sure (Y/N)?");

  const KeyCode answer = ReadKeyCode();
  if (answer == 'y' || answer == 'Y') {
    // The whole picture and the SpareRow, whatever the view limits; row 301 is left alone.
    for (auto& column : Canvas) std::fill(column.begin(), column.begin() + kSpareRow + 1, Cell{0});
  }
  DrawEditorScreen();
}

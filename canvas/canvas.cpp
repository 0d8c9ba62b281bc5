#include "canvas/canvas.h"

#include <algorithm>

#include "canvas/block_mark.h"

static_assert(kBlockColumns == kCanvasColumns && kBlockRows == kPictureRows);

std::array<std::array<Cell, kCanvasRows>, kCanvasColumns> Canvas{};

std::uint16_t FirstColumn = 0;
std::uint16_t LastColumn = 0;
std::uint16_t FirstViewRow = 0;
std::uint16_t LastViewRow = 0;
std::uint16_t ViewTop = 0;
std::uint8_t CursorColumn = 0;
std::uint8_t CursorRow = 0;
std::uint8_t CurrentForeground = 0;
std::uint8_t CurrentBackground = 0;
std::uint8_t CharSetNumber = 0;
std::uint8_t InsertMode = 0;

const std::array<std::array<std::uint8_t, 11>, 11> CharacterSets = {{
    {},
    {0, 0xDA, 0xBF, 0xC0, 0xD9, 0xC4, 0xB3, 0xC3, 0xB4, 0xC1, 0xC2},
    {0, 0xC9, 0xBB, 0xC8, 0xBC, 0xCD, 0xBA, 0xCC, 0xB9, 0xCA, 0xCB},
    {0, 0xE0, 0xE1, 0xE2, 0xE3, 0xE4, 0xE5, 0xE6, 0xE7, 0xE8, 0xE9},
    {0, 0xEA, 0xEB, 0xEC, 0xED, 0xEE, 0xEF, 0xF0, 0xF1, 0xF2, 0xF3},
    {0, 0xF4, 0xF5, 0xF6, 0xF7, 0xF8, 0xF9, 0xFA, 0xFB, 0xFC, 0xFD},
    {0, 0xB0, 0xB1, 0xB2, 0xDB, 0xDF, 0xDC, 0xDD, 0xDE, 0xFE, 0xFA},
    {0, 0x80, 0x81, 0x82, 0x83, 0x84, 0x85, 0x86, 0x87, 0x88, 0x89},
    {0, 0x8A, 0x8B, 0x8C, 0x8D, 0x8E, 0x8F, 0x90, 0x91, 0x92, 0x93},
    {0, 0x94, 0x95, 0x96, 0x97, 0x98, 0x99, 0x9A, 0x9B, 0x9C, 0x9D},
    {0, 0x9E, 0x9F, 0xA0, 0xA1, 0xA2, 0xA3, 0xA4, 0xA5, 0xA6, 0xA7},
}};

namespace {

// Screen cells are addressed with the canvas's own numbers; anything outside the 80x25 screen is
// dropped, so no view limit or position can reach past the screen's memory.
void store_screen_cell(int column, int line, Cell cell) {
  if (column < 0 || column >= kScreenColumns || line < 0 || line >= kScreenRows) return;
  TextScreen[line * kScreenColumns + column] = cell;
}

// The canvas cell at a column and row, or an empty cell outside the canvas.
Cell canvas_cell_at(int column, int row) {
  if (column < 0 || column >= kCanvasColumns || row < 0 || row >= kCanvasRows) return 0;
  return Canvas[column][row];
}

// The canvas cell as the view shows it: inverse inside a marked block.
Cell shown_cell(int column, int row) {
  const Cell cell = canvas_cell_at(column, row);
  return BlockCellMarked(column, row, CursorColumn, CursorCanvasRow()) ? MarkedLook(cell) : cell;
}

}  // namespace

std::uint16_t LastViewTop() {
  return static_cast<std::uint16_t>(kPictureRows - LastViewRow - 1);
}

int ClampedFirstColumn() {
  return std::min<int>(FirstColumn, kCanvasColumns - 1);
}
int ClampedLastColumn() {
  return std::min<int>(LastColumn, kCanvasColumns - 1);
}
int ClampedFirstViewRow() {
  return std::min<int>(FirstViewRow, kViewRows - 1);
}
int ClampedLastViewRow() {
  return std::min<int>(LastViewRow, kViewRows - 1);
}
int ClampedLastViewTop() {
  return LastViewRow < kViewRows ? LastViewTop() : kPictureRows - kViewRows;
}

int SelectedCharacterSet() {
  return CharSetNumber >= 1 && CharSetNumber <= 10 ? CharSetNumber : 1;
}

void InitCanvas() {
  FirstColumn = 0;
  LastColumn = 79;
  FirstViewRow = 0;
  LastViewRow = 21;
  ViewTop = 0;
  TextScreen.fill(MakeScreenCell(0x00, 0x01));
  CursorColumn = 2;
  CursorRow = 2;
  CurrentForeground = 12;
  CurrentBackground = 0;
  CharSetNumber = 6;
  InsertMode = 0;
  for (int c = FirstColumn; c <= LastColumn; ++c) {
    for (int r = FirstViewRow; r <= LastViewRow; ++r) Canvas[c][r] = 0;
  }
}

void DrawView() {
  for (int v = 0; v <= LastViewRow; ++v) {
    for (int c = FirstColumn; c <= LastColumn; ++c) {
      store_screen_cell(c, v, shown_cell(c, ViewTop + v));
    }
  }
}

void ShowCell(int column, int view_row) {
  store_screen_cell(column, view_row, shown_cell(column, ViewTop + view_row));
}

Cell MakeCell(std::uint8_t character) {
  const auto attribute = static_cast<std::uint8_t>(CurrentBackground * 16 + CurrentForeground);
  return MakeScreenCell(character, attribute);
}

void PutCursorCell(Cell cell) {
  const int row = CursorCanvasRow();
  if (CursorColumn < kCanvasColumns && row < kPictureRows) Canvas[CursorColumn][row] = cell;
  ShowCell(CursorColumn, CursorRow);
}

void HighlightCursor() {
  const Cell cell = canvas_cell_at(CursorColumn, CursorCanvasRow());
  const auto attribute = static_cast<std::uint8_t>(
      CellAttribute(cell) + 16 * (CurrentBackground + 1) + CurrentForeground + 1);
  store_screen_cell(CursorColumn, CursorRow, MakeScreenCell(CellCharacter(cell), attribute));
}

void ResetEditorState() {
  for (auto& column : Canvas) column.fill(0);
  BlockMarked = 0;
  FirstColumn = LastColumn = FirstViewRow = LastViewRow = ViewTop = 0;
  CursorColumn = CursorRow = CurrentForeground = CurrentBackground = CharSetNumber = InsertMode = 0;
}

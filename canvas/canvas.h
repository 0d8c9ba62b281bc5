// The picture being edited and the editor's global state: the canvas, the view limits, the scroll
// position, the cursor, the current colours, the character set and the insert flag; and the few
// screen operations every command relies on (drawing the view, showing one cell, the cursor cell).
#pragma once

#include <array>
#include <cstdint>

#include "platform/pc/text_memory.h"

inline constexpr int kCanvasColumns = 80;
inline constexpr int kCanvasRows = 302;
inline constexpr int kPictureRows = 300;
inline constexpr int kSpareRow = 300;  // row 299 goes here when a line is inserted
inline constexpr int kViewRows = 22;

// The picture, indexed [column][row] and stored column by column. Rows 0..299 are the picture,
// row 300 the SpareRow of the line commands; row 301 is never read or written by a command.
extern std::array<std::array<Cell, kCanvasRows>, kCanvasColumns> Canvas;

extern std::uint16_t FirstColumn;   // leftmost column of the view, 0..79
extern std::uint16_t LastColumn;    // rightmost column of the view, 0..79
extern std::uint16_t FirstViewRow;  // top view row, 0..21
extern std::uint16_t LastViewRow;   // bottom view row, 0..21
extern std::uint16_t ViewTop;       // canvas row shown on view row 0, 0..LastViewTop()
extern std::uint8_t CursorColumn;   // FirstColumn..LastColumn; canvas and screen column alike
extern std::uint8_t
    CursorRow;  // view row FirstViewRow..LastViewRow; canvas row ViewTop + CursorRow
extern std::uint8_t CurrentForeground;  // colour of new cells, 0..15
extern std::uint8_t CurrentBackground;  // 0..15; 8..15 set the blink bit of new cells
extern std::uint8_t CharSetNumber;      // selected character set, 1..10
extern std::uint8_t InsertMode;         // 0 overwrite, 1 insert

// The ten character sets of ten codes each, [set 1..10][position 1..10]; index 0 of each is unused
// so that set n and function key Fn index directly.
extern const std::array<std::array<std::uint8_t, 11>, 11> CharacterSets;

// The largest scroll position: 300 - LastViewRow - 1 (278 with the usual limits).
std::uint16_t LastViewTop();

// The view limits as the commands use them. A picture file sets the limits and its reader keeps
// them in range; these hold them to the canvas and the view's 22 rows whatever they hold, so that
// no command can reach past either.
int ClampedFirstColumn();
int ClampedLastColumn();
int ClampedFirstViewRow();
int ClampedLastViewRow();
int ClampedLastViewTop();  // LastViewTop(), or 278 when LastViewRow lies past the view

// The set shown on the editor screen and typed from: CharSetNumber, or set 1 outside 1..10.
int SelectedCharacterSet();

// The canvas row of the cursor, ViewTop + CursorRow.
inline int CursorCanvasRow() {
  return ViewTop + CursorRow;
}

void InitCanvas();
void DrawView();
void ShowCell(int column, int view_row);
Cell MakeCell(std::uint8_t character);
void PutCursorCell(Cell cell);
void HighlightCursor();

// Every variable and canvas cell back to zero, as at program start.
void ResetEditorState();

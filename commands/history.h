// Undo and redo. After every key the picture (rows 0..299) is compared with a copy of it as the
// last step left it; the cells that differ become one step, with the cursor and the view limits
// before and after the key. Steps and their cells live in two fixed rings; when either is full the
// oldest steps go, whole. No command records anything itself: a key that changed the picture is a
// step, whatever it did.
#pragma once

#include <array>
#include <cstdint>

#include "canvas/canvas.h"

// The rings' sizes (powers of two, so that their positions may wrap). A whole-canvas step takes
// 24,000 cells: five fit, or one beside a thousand steps of a hundred cells.
inline constexpr std::uint32_t kHistorySteps = 4096;
inline constexpr std::uint32_t kHistoryChanges = 131072;

// One changed cell of a step: where it is (column * 300 + row) and the cell before and after.
struct CellChange {
  std::uint16_t index;
  Cell before;
  Cell after;
};

// What a step puts back besides its cells: where the cursor stood and the view limits then.
struct EditPlace {
  std::uint8_t column;       // CursorColumn
  std::uint16_t canvas_row;  // ViewTop + CursorRow
  std::uint16_t first_column, last_column, first_view_row, last_view_row;
};

struct HistoryStep {
  std::uint32_t first_change;  // position of its first cell in HistoryChanges (wrapping)
  std::uint32_t change_count;
  EditPlace before, after;
};

extern std::array<CellChange, kHistoryChanges> HistoryChanges;
extern std::array<HistoryStep, kHistorySteps> HistorySteps;
extern std::uint32_t OldestStep;   // the oldest step held (positions wrap)
extern std::uint32_t CurrentStep;  // steps OldestStep..CurrentStep-1 can be undone
extern std::uint32_t NewestStep;   // steps CurrentStep..NewestStep-1 can be redone
extern std::uint32_t ChangesEnd;   // the position after the newest step's last cell
// The picture and its view limits as the last step (or the start of the history) left them.
extern std::array<std::array<Cell, kPictureRows>, kCanvasColumns> PictureCopy;
extern EditPlace LimitsCopy;  // its limits only

// The history's whole memory, stated in the README.
inline constexpr std::size_t kHistoryBytes =
    sizeof(HistoryChanges) + sizeof(HistorySteps) + sizeof(PictureCopy);

// An empty history that starts at the picture as it is now.
void StartHistory();

// The cursor and the view limits now, to hand to RecordStep after the key.
EditPlace CurrentEditPlace();

// After a key: the cells (or view limits) that changed since the last step, if any, become a step
// from before, and whatever could be redone is dropped.
void RecordStep(const EditPlace& before);

// Alt-Z: the last step's cells as they were, the cursor where it was before it. Nothing without a
// step to undo.
void UndoStep();

// Alt-R: the last undone step again, the cursor where it was after it. Nothing without one.
void RedoStep();

// The number of steps that can be undone and redone.
int UndoableSteps();
int RedoableSteps();

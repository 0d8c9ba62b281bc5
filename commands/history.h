// Undo and redo. After every key the picture (rows 0..299) is compared with a copy of it as the
// last step left it; the cells that differ become one step, with the cursor and the view limits
// before and after the key. Steps and their cells live in two fixed rings; when either is full the
// oldest steps go, whole. No command records anything itself: a key that changed the picture is a
// step, whatever it did.
#pragma once

#include <array>
#include <cstdint>

#include "canvas/canvas.h"

// What a step puts back besides its cells: where the cursor stood and the view limits then.
struct EditPlace {
  std::uint8_t column;       // CursorColumn
  std::uint16_t canvas_row;  // ViewTop + CursorRow
  std::uint16_t first_column, last_column, first_view_row, last_view_row;
};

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

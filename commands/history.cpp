#include "commands/history.h"

#include <cstring>

#include "commands/cursor_movement.h"

namespace {

// The rings' sizes (powers of two, so that their positions may wrap). A whole-canvas step takes
// 24,000 cells: five fit, or one beside a thousand steps of a hundred cells.
constexpr std::uint32_t kHistorySteps = 4096;
constexpr std::uint32_t kHistoryChanges = 131072;

// One changed cell of a step: where it is (column * 300 + row) and the cell before and after.
struct CellChange {
  std::uint16_t index;
  Cell before;
  Cell after;
};

struct HistoryStep {
  std::uint32_t first_change;  // position of its first cell in HistoryChanges (wrapping)
  std::uint32_t change_count;
  EditPlace before, after;
};

std::array<CellChange, kHistoryChanges> HistoryChanges{};
std::array<HistoryStep, kHistorySteps> HistorySteps{};
std::uint32_t OldestStep = 0;   // the oldest step held (positions wrap)
std::uint32_t CurrentStep = 0;  // steps OldestStep..CurrentStep-1 can be undone
std::uint32_t NewestStep = 0;   // steps CurrentStep..NewestStep-1 can be redone
std::uint32_t ChangesEnd = 0;   // the position after the newest step's last cell
// The picture and its view limits as the last step (or the start of the history) left them.
std::array<std::array<Cell, kPictureRows>, kCanvasColumns> PictureCopy{};
EditPlace LimitsCopy{};  // its limits only

// The history's whole memory, stated in the README.
constexpr std::size_t kHistoryBytes =
    sizeof(HistoryChanges) + sizeof(HistorySteps) + sizeof(PictureCopy);

static_assert((kHistorySteps & (kHistorySteps - 1)) == 0, "positions wrap at a power of two");
static_assert((kHistoryChanges & (kHistoryChanges - 1)) == 0, "positions wrap at a power of two");
static_assert(kHistoryChanges >= kCanvasColumns * kPictureRows, "a whole-canvas step fits");
static_assert(kCanvasColumns * kPictureRows <= 65536, "a cell's index fits its 16 bits");
static_assert(kHistoryBytes <= 1024 * 1024,
              "the history stays within the budget the README states");

HistoryStep& step_at(std::uint32_t position) {
  return HistorySteps[position & (kHistorySteps - 1)];
}

CellChange& change_at(std::uint32_t position) {
  return HistoryChanges[position & (kHistoryChanges - 1)];
}

bool same_limits(const EditPlace& a, const EditPlace& b) {
  return a.first_column == b.first_column && a.last_column == b.last_column &&
         a.first_view_row == b.first_view_row && a.last_view_row == b.last_view_row;
}

bool column_matches_copy(int column) {
  return std::memcmp(Canvas[column].data(), PictureCopy[column].data(),
                     sizeof PictureCopy[column]) == 0;
}

bool picture_matches_copy() {
  for (int column = 0; column < kCanvasColumns; ++column) {
    if (!column_matches_copy(column)) return false;
  }
  return true;
}

// The first cell still held: the oldest step's, or (with no step left) the one being written.
std::uint32_t oldest_change(std::uint32_t writing_from) {
  return OldestStep != NewestStep ? step_at(OldestStep).first_change : writing_from;
}

// Room for one more cell of the step being written, from writing_from: the oldest steps go.
void make_room_for_a_change(std::uint32_t writing_from) {
  while (ChangesEnd - oldest_change(writing_from) >= kHistoryChanges) ++OldestStep;
}

// Puts a step's cells as they were before it (undo) or after it (redo) on the canvas and into the
// copy, the view limits and the cursor with them, and shows what changed.
void apply_step(const HistoryStep& step, bool undo) {
  for (std::uint32_t i = 0; i < step.change_count; ++i) {
    const CellChange& change = change_at(step.first_change + i);
    const int column = change.index / kPictureRows, row = change.index % kPictureRows;
    Canvas[column][row] = PictureCopy[column][row] = undo ? change.before : change.after;
  }
  const EditPlace& place = undo ? step.before : step.after;
  const bool limits_moved = !same_limits(place, CurrentEditPlace());
  LimitsCopy = place;
  FirstColumn = place.first_column;
  LastColumn = place.last_column;
  FirstViewRow = place.first_view_row;
  LastViewRow = place.last_view_row;
  const std::uint16_t top = ViewTop;
  MoveCursorTo(place.column, place.canvas_row);
  if (limits_moved) {
    // Cells outside the new limits would keep the old view's cells.
    for (int cell = 0; cell < kViewRows * kScreenColumns; ++cell) TextScreen[cell] = 0;
    DrawView();
    return;
  }
  if (ViewTop != top) return;  // the scroll drew the view
  for (std::uint32_t i = 0; i < step.change_count; ++i) {
    const CellChange& change = change_at(step.first_change + i);
    const int column = change.index / kPictureRows,
              view_row = change.index % kPictureRows - ViewTop;
    if (column >= FirstColumn && column <= LastColumn && view_row >= 0 && view_row <= LastViewRow)
      ShowCell(column, view_row);
  }
}

}  // namespace

void StartHistory() {
  OldestStep = CurrentStep = NewestStep = ChangesEnd = 0;
  LimitsCopy = CurrentEditPlace();
  for (int column = 0; column < kCanvasColumns; ++column) {
    std::memcpy(PictureCopy[column].data(), Canvas[column].data(), sizeof PictureCopy[column]);
  }
}

EditPlace CurrentEditPlace() {
  return {.column = CursorColumn,
          .canvas_row = static_cast<std::uint16_t>(ViewTop + CursorRow),
          .first_column = FirstColumn,
          .last_column = LastColumn,
          .first_view_row = FirstViewRow,
          .last_view_row = LastViewRow};
}

void RecordStep(const EditPlace& before) {
  const EditPlace after = CurrentEditPlace();
  if (same_limits(LimitsCopy, after) && picture_matches_copy()) return;
  LimitsCopy = after;

  // A new change: what was undone cannot come back.
  if (CurrentStep != NewestStep) ChangesEnd = step_at(CurrentStep).first_change;
  NewestStep = CurrentStep;
  if (NewestStep - OldestStep == kHistorySteps) ++OldestStep;

  const std::uint32_t first = ChangesEnd;
  for (int column = 0; column < kCanvasColumns; ++column) {
    if (column_matches_copy(column)) continue;
    for (int row = 0; row < kPictureRows; ++row) {
      const Cell now = Canvas[column][row];
      if (now == PictureCopy[column][row]) continue;
      make_room_for_a_change(first);
      change_at(ChangesEnd++) = {static_cast<std::uint16_t>(column * kPictureRows + row),
                                 PictureCopy[column][row], now};
      PictureCopy[column][row] = now;
    }
  }
  step_at(NewestStep) = {first, ChangesEnd - first, before, after};
  CurrentStep = ++NewestStep;
}

void UndoStep() {
  if (CurrentStep == OldestStep) return;
  --CurrentStep;
  apply_step(step_at(CurrentStep), true);
}

void RedoStep() {
  if (CurrentStep == NewestStep) return;
  apply_step(step_at(CurrentStep), false);
  ++CurrentStep;
}

int UndoableSteps() {
  return static_cast<int>(CurrentStep - OldestStep);
}

int RedoableSteps() {
  return static_cast<int>(NewestStep - CurrentStep);
}

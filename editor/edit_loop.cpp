#include "editor/edit_loop.h"

#include "canvas/block_mark.h"
#include "canvas/canvas.h"
#include "canvas/editor_screen.h"
#include "commands/blocks.h"
#include "commands/cell_editing.h"
#include "commands/cursor_movement.h"
#include "commands/history.h"
#include "commands/typing.h"
#include "dialogs/colour_dialog.h"
#include "loading/load_dialog.h"
#include "screens/builtin_screens.h"

void EditLoop() {
  StartHistory();  // the picture as opened is where undo stops
  DrawEditorScreen();
  KeyCode key;
  do {
    HighlightCursor();
    key = ReadKeyCode();
    if (key != kKeyAltX) HandleKey(key);
    DrawStatusLine();
  } while (key != kKeyAltX);
}

namespace {

void run_command(KeyCode key);

}  // namespace

void HandleKey(KeyCode key) {
  ShowCell(CursorColumn, CursorRow);
  const EditPlace before = CurrentEditPlace();
  run_command(key);
  RecordStep(before);  // undo and redo leave nothing to record
}

namespace {

void run_command(KeyCode key) {
  if (BlockMarked != 0) return HandleBlockKey(key);  // a marked block takes every key
  if (key >= 0x20 && key <= 0xFF) return TypeCharacter(key);
  if (key >= kKeyF1 && key <= kKeyF10) return TypeCharacter(key);
  if (key >= kKeyAltF1 && key <= kKeyAltF10) return SelectCharacterSet(key);
  switch (key) {
    case kKeyBackspace: return EraseLeft();
    case kKeyTab: return CursorTab();
    case kKeyAltY: return DeleteLine();
    case kKeyAltU: return PickUpColour();
    case kKeyAltI: return InsertLine();
    case kKeyAltA: return ColourDialog();
    case kKeyAltS: return ShowSaveNotice();
    case kKeyAltH: return ShowHelpScreen();
    case kKeyAltL: return LoadDialog();
    case kKeyAltC: return ClearCanvas();
    case kKeyAltB: return StartBlock();
    case kKeyAltV: return PasteBlock();
    case kKeyAltZ: return UndoStep();
    case kKeyAltR: return RedoStep();
    case kKeyHome: return CursorHome();
    case kKeyUp: return CursorUp();
    case kKeyPgUp: return PageUp();
    case kKeyLeft: return CursorLeft();
    case kKeyRight: return CursorRight();
    case kKeyEnd: return CursorEnd();
    case kKeyDown: return CursorDown();
    case kKeyPgDn: return PageDown();
    case kKeyInsert: return SwitchInsertMode();
    case kKeyDelete: return DeleteCharacter();
    default: return;
  }
}

}  // namespace

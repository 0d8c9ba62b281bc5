// The program's start-up steps, the editing loop and the end.
#include "editor/program_entry.h"

#include "editor/canvas.h"
#include "editor/edit_loop.h"
#include "platform/console.h"

int RunProgram() {
  StartConsole();
  SeedRandom();
  SetBreakCheck(false);
  InitCanvas();
  EditLoop();
  return 0;
}

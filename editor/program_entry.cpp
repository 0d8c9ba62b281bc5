// In order: the console, the random seed, the palette saved and blacked out, the start-up banner,
// the canvas, the title, the editing loop and the closing banner.
#include "editor/program_entry.h"

#include "canvas/canvas.h"
#include "display/palette.h"
#include "editor/edit_loop.h"
#include "platform/pc/console.h"
#include "screens/builtin_screens.h"

int RunProgram() {
  return RunProgramOn(nullptr, nullptr);
}

int RunProgramOn(void (*open_picture)(), void (*keep_picture)()) {
  StartConsole();
  SeedRandom();
  SavePalette();  // before anything touches the DAC: every fade-in returns to this palette
  BlackPalette();
  ShowStartupBanner();  // its last step switches the Ctrl-Break check off
  InitCanvas();
  ShowTitleScreen();  // the key that ends it stays pending and is the editor's first command
  FadeOut();
  if (open_picture) open_picture();  // unseen: the palette is black and the screen is cleared next
  ClearScreen();
  FadeIn();
  EditLoop();
  if (keep_picture) keep_picture();
  CloseKeyboard();  // typing from here on is meant for the shell
  ShowClosingBanner();
  return 0;
}

// The program: a backend around the editor. tesserae links the terminal backend, tesserae-vga
// (built with TESSERAE_WINDOW) the window backend, the web page (TESSERAE_WEB) the web backend.
#include "editor/program_entry.h"
#include "platform/pc/backend.h"
#include "program/named_picture.h"
#include "program/program_start.h"
#if defined(TESSERAE_WINDOW)
#include "platform/window/window_backend.h"
#elif defined(TESSERAE_WEB)
#include "platform/web/web_backend.h"
#include "platform/web/web_files.h"
#else
#include "platform/terminal/terminal_backend.h"
#endif

int main(int argc, char** argv) {
#if defined(TESSERAE_WINDOW)
  const auto open_picture = StartFromCommandLine("tesserae-vga", argc, argv);
  StartWindowBackend(WindowStartScale);
#elif defined(TESSERAE_WEB)
  // The page edits one picture, named as a file on its command line and kept in the browser.
  char* page_argv[] = {argc > 0 ? argv[0] : nullptr, const_cast<char*>(RestoreWebPicture()),
                       nullptr};
  const auto open_picture = StartFromCommandLine("tesserae", 2, page_argv);
  StartWebBackend();
#else
  const auto open_picture = StartFromCommandLine("tesserae", argc, argv);
  StartTerminalBackend();
#endif
  // The picture is kept as soon as the editing loop ends, before the closing banner.
  const int exit_code = RunProgramOn(open_picture, open_picture ? KeepNamedPicture : nullptr);
  BackendEndProgram(exit_code == 0 ? FinishNamedPicture() : exit_code);
}

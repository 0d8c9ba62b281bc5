// The program: a backend around the editor. tesserae links the terminal backend, tesserae-vga
// (built with TESSERAE_WINDOW) the window backend.
#include "editor/program_entry.h"
#include "platform/backend.h"
#ifdef TESSERAE_WINDOW
#include "platform/window/window_backend.h"
#else
#include "platform/terminal/terminal_backend.h"
#endif

int main() {
#ifdef TESSERAE_WINDOW
  StartWindowBackend();
#else
  StartTerminalBackend();
#endif
  BackendEndProgram(RunProgram());
}

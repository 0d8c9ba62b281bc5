// The program: the terminal backend around the editor.
#include "editor/program_entry.h"
#include "platform/backend.h"
#include "platform/terminal/terminal_backend.h"

int main() {
  StartTerminalBackend();
  BackendEndProgram(RunProgram());
}

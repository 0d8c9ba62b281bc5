// What both programs do with their command line before anything is shown: --help, --version,
// refusals and --write end the process here; otherwise the named picture, if any, is read and
// the editor starts.
#pragma once

#include <string_view>

// tesserae-vga's --scale N: its window opens N times 720x540; 0 when not asked. Set by
// StartFromCommandLine.
extern int WindowStartScale;

// Ends the process unless the editor is to start; then returns what puts the named picture onto
// the canvas (for RunProgram), or nullptr when none was named.
void (*StartFromCommandLine(std::string_view program, int argc, char** argv))();

// The program from start to end; returns the exit code.
#pragma once

int RunProgram();
// The same, with open_picture putting a picture named at the start onto the canvas once the
// title is gone, while the palette is black, and keep_picture keeping it as soon as the editing
// loop ends (before the closing banner). Either may be nullptr.
int RunProgramOn(void (*open_picture)(), void (*keep_picture)());

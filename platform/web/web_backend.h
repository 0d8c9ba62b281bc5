// The web backend: the program in a browser page (built with Emscripten), showing the text screen
// as the window does, drawn by the same VGA renderer into the page's canvas. The editor's blocking
// waits sleep through Asyncify: the wasm stack is put aside while the page waits for a key event
// or a timer, so nothing runs while nothing changes.
#pragma once

#include "platform/raster/console_font.h"

// The console font the page reads: unpacked from the console-data font at build time and put at
// this path in the page's file system.
inline constexpr const char* kWebConsoleFont = "/usr/share/consolefonts/default8x16.psf";

// The console font the page draws with (the downloads' PNG too); loaded by StartWebBackend.
const ConsoleFont& WebConsoleFont();

// Loads the console font, takes the page's keys and starts drawing into its canvas. Without the
// font it writes one line to the console and ends the program with code 1.
void StartWebBackend();

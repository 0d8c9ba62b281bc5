// The web backend: the program in a browser page (built with Emscripten), showing the text screen
// as the window does, drawn by the same VGA renderer into the page's canvas. The editor's blocking
// waits sleep through Asyncify: the wasm stack is put aside while the page waits for a key event
// or a timer, so nothing runs while nothing changes (a worker would need the canvas and the keys
// sent across to it, and the page's files calls would cross threads).
//
// Where the room holds a whole multiple k of 720x540 device pixels, the canvas holds the window's
// own picture at that size drawn 720 wide (each row the frame line under its centre) and the
// browser repeats each column k times, exact whatever its nearest-neighbour rule; below 720x540 it
// holds the window's picture at device size. Only the pixels that changed are put, a rectangle a
// run of rows (a backing store at full device size cost the fades frames at 1440x1080). After
// Alt-X the banner stays, the runtime sleeps on (the downloads still work) and the page offers to
// start again.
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

// The window backend: the program's link to a window of its own (tesserae-vga), showing the text
// screen pixel for pixel as a VGA does in mode 3, with SDL2 for the window, the keyboard and the
// waits. Only the rows that changed go out to the window's own surface; the named picture's name
// is in the window's title; closing the window ends with 129, the picture kept first; Alt-X
// leaves the closing banner on standard output.
#pragma once

// Loads the console font and opens the window. Without a usable font it writes one line to
// standard error, naming the file and the package that provides it, and exits with code 1 before
// any window opens. The font is TESSERAE_VGA_FONT when that is set. The window opens start_scale
// times 720x540 (as large as the screen allows), or with 0 twice or once that as the screen has
// room.
void StartWindowBackend(int start_scale = 0);

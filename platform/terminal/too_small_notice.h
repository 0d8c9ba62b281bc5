// What a window too small for the 80x25 screen shows in its place: the window cleared, the cursor
// hidden, and in lines cut to its width what the program needs, what the window is and, where
// there is room, what to do. Pure, so that every size can be tried without a terminal.
#pragma once

#include <string>

#include "platform/terminal/window_size.h"

// The notice's bytes for a window of this size, as one synchronized update.
std::string TooSmallNotice(WindowSize window);

// The frames of a backend that shows the VGA's own picture (the window's and the page's): when the
// screen looks different and the frame pacer allows, the rows that changed are drawn again and
// handed to the display, which puts out just those; the named picture's title; when the next frame
// is due and how long a wait sleeps for it. Each backend gives only its display's own parts.
#pragma once

#include <cstdint>

#include "platform/raster/console_font.h"
#include "platform/raster/screen_changes.h"
#include "platform/raster/vga_renderer.h"

// What the backend's display does.
struct PixelDisplay {
  // Puts the rows of PixelFrame in the set on the display; whole: the display lost its picture (at
  // the start, after a resize or an exposure) and takes all of it, the black around it too.
  void (*put_rows)(const RowSet& rows, bool whole);
  void (*put_title)(const char* title);  // the title the display shows
  void (*take_input)();                  // the keys the host gave, into the keyboard buffer
  const char* program;                   // the name after the picture's in the title
};

// The console font the frames are drawn with, loaded by the backend before it starts them.
extern ConsoleFont PixelFont;
// The emulated screen as the VGA last drew it (the rows put_rows takes are new in it).
extern VgaFrame PixelFrame;

// Frames go out from now on, to this display, which fits the screen whole.
void StartPixelFrames(const PixelDisplay& display);
bool PixelFramesStarted();

// The display lost its picture (resized, exposed, switched to the whole screen): the next frame
// draws all of it, and need not wait for the next retrace period.
void PixelPictureLost();

// Presents the emulated screen if it looks different from the last frame (or the display lost its
// picture), at most once per retrace period; new colours (a fade step) draw every row again.
void PresentPixelFrame(std::int64_t now_us);

// The last frame before the end: whole, and at once.
void PresentLastPixelFrame(std::int64_t now_us);

// The named picture's name and state, then the program's, in the display's title, when it changed.
void ShowPixelTitle();

// When the next frame of the screen is due (kNeverUs: none).
std::int64_t NextPixelFrameDue(std::int64_t now_us);

// BackendPollInput: the host's keys taken without waiting, and the screen presented when the keys
// waiting in the buffer leave it to be (see FramePacer::PresentAfterPoll).
void PollPixelInput();

// How long a sleep until wake_us waits, in whole milliseconds, rounded up (waking a little early
// would only loop to sleep again); -1 for no timeout (kNeverUs).
int SleepTimeoutMs(std::int64_t now_us, std::int64_t wake_us);

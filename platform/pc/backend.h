// The few calls through which the emulated PC reaches the outside world: a clock, waits, the
// presentation of a frame and the end of the program. Four backends implement them, each chosen
// at link time: platform/terminal (tesserae), platform/window (tesserae-vga), platform/web (the
// web page) and platform/headless (the tests, the fuzzers and the benchmark). The three on the real
// machine share their waits (platform/host/host_waits.h).
#pragma once

#include <cstdint>
#include <string_view>

// Microseconds on the one clock that drives retrace, delays and the DOS time. The terminal's, the
// window's and the page's is the monotonic clock; the headless one is virtual and moves only when
// the program waits.
std::int64_t BackendNowUs();

// Sleeps until the clock reaches deadline_us, taking the backend's input into the keyboard buffer
// meanwhile (a key typed during a delay is not lost).
void BackendWaitUntil(std::int64_t deadline_us);

// Shows the current frame and sleeps until some input has arrived (not necessarily a key: the
// caller looks at the keyboard buffer again). Never returns without a reason to look again.
void BackendWaitForInput();

// Takes whatever input is already there into the keyboard buffer, without waiting.
void BackendPollInput();

// The program reads no more keys: what is typed from now on is left unread, for whoever reads
// the terminal next. Ctrl-Break is still noticed.
void BackendCloseKeyboard();

// Shows the emulated screen now, if it changed since the last frame.
void BackendPresent();

// Called at the start of each vertical retrace (a real display shows the screen then).
void BackendRetraceStarted();

// Puts the text (UTF-8) on the host's clipboard where the backend can reach one: the window's
// through SDL, the terminal's through OSC 52 where the terminal takes it, the page's through the
// browser's where the page may write it; the headless backend keeps it for the tests. The text
// need not outlive the call.
void BackendCopyText(std::string_view utf8);

// Local time of day for the DOS time service.
struct WallTime {
  int hour, minute, second, hundredths;
};
WallTime BackendWallTime();

// Ends the program with this exit code, leaving the terminal as it was found.
[[noreturn]] void BackendEndProgram(int exit_code);

// The named picture's keeping as the backends see it: the program hands over a few calls when a
// picture is named, and the backends' waits, their ways out and the signal handlers call these.
// With no picture named every call does nothing, so both programs behave as they always have.
#pragma once

#include <cstdint>
#include <string_view>

struct KeepingHooks {
  bool (*changed)();  // the picture changed since the last call (main thread)
  void (*keep)();     // keeps the picture now (async-signal-safe: a timer's signal may call it
                      // while the main thread waits in a call that does not touch the canvas)
  void (*finish)();   // keeps it if the file does not hold it, else the recovery file; once,
                      // with every signal held off until it is done (async-signal-safe: it may
                      // run from a signal handler)
  void (*report)();   // writes the last line on standard error (async-signal-safe)
};

void SetKeepingHooks(const KeepingHooks& hooks);

// At a backend's wait: notes a change, keeps the picture when it is due. Returns when it must
// run next at the latest (kNeverUs when nothing waits to be kept).
std::int64_t KeepWhenDue(std::int64_t now_us);

// Keeps a change now, whether its time has come or not: the page is going away or out of sight,
// the program is about to stop (Ctrl-Z) and may not run again for a long time (main thread,
// between the program's own steps).
void KeepNow();

// On every way out, before the terminal or the window goes (async-signal-safe).
void KeepOnTheWayOut();
// On every way out, after the terminal or window is given back (async-signal-safe).
void SayWhereThePictureWent();

// The title the terminal or window shows while a picture is named (empty when none), and a
// count that moves each time it changes. Set from a signal handler too: a fixed buffer.
void SetKeepingTitle(std::string_view title);
std::string_view KeepingTitle();
std::uint32_t KeepingTitleSerial();

// For a backend without handlers of its own (the window program): the signals that end the
// program keep the picture first, then do what they did before; so does an exit() from inside a
// library (Xlib's, when the X server goes away); and a keep that falls due while the main thread
// is held in a call to the display server (a frozen X server holds it for as long as it is
// frozen) is made from a timer's signal, between KeepingBlockingCallBegins and ...Ends.
void InstallKeepingSignalHandlers();

// Around a backend's call that may block outside the program's control and touches neither the
// canvas nor the keeping (main thread). The first notes a change made since the last wait.
void KeepingBlockingCallBegins();
void KeepingBlockingCallEnds();

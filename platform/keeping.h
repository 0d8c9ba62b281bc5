// The named picture's keeping as the backends see it: the program hands over a few calls when a
// picture is named, and the backends' waits, their ways out and the signal handlers call these.
// With no picture named every call does nothing, so both programs behave as they always have.
#pragma once

#include <cstdint>
#include <string_view>

struct KeepingHooks {
  bool (*changed)();  // the picture changed since the last call (main thread)
  void (*keep)();     // keeps the picture now (main thread)
  void (*finish)();   // keeps it if the file does not hold it, else the recovery file; once
                      // (async-signal-safe: it may run from a signal handler)
  void (*report)();   // writes the last line on standard error (async-signal-safe)
};

void SetKeepingHooks(const KeepingHooks& hooks);

// At a backend's wait: notes a change, keeps the picture when it is due. Returns when it must
// run next at the latest (kNeverUs when nothing waits to be kept).
std::int64_t KeepingWork(std::int64_t now_us);

// Keeps a change now, whether its time has come or not: the page is going away or out of sight,
// and may not run again (main thread, between the program's own steps).
void KeepingNow();

// On every way out, before the terminal or the window goes (async-signal-safe).
void KeepingFinish();
// On every way out, after the terminal or window is given back (async-signal-safe).
void KeepingReport();

// The title the terminal or window shows while a picture is named (empty when none), and a
// count that moves each time it changes.
void SetKeepingTitle(std::string_view title);
std::string_view KeepingTitle();
std::uint32_t KeepingTitleSerial();

// For a backend without handlers of its own (the window program): the signals that end the
// program keep the picture first, then do what they did before.
void InstallKeepingSignalHandlers();

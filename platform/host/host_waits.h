// The waits of the backends on the real machine (the terminal's, the window's and the page's): one
// loop that takes what came, keeps the named picture when its time is up, returns when what came
// ends the wait, else shows the frame and sleeps until the earliest deadline (the backend's or the
// keeping's) or until something comes. What each step means is the backend's; the order and the
// deadlines are the same for all.
#pragma once

#include <algorithm>
#include <cstdint>

#include "platform/host/frame_pacer.h"
#include "platform/host/keeping.h"

// The backend's own parts of a wait.
struct HostWaitParts {
  std::int64_t (*now)();  // the clock (the host's monotonic one)
  // At the start of a wait, on BackendPresent and at each retrace: the frame as it stands, if
  // its pacing allows one now.
  void (*present)(std::int64_t now_us);
  void (*take_input)(std::int64_t now_us);  // what has come or fallen due: input, timeouts, signals
  void (*show)(std::int64_t now_us);        // after the keeping: the frame if due, the title
  std::int64_t (*next_due)(std::int64_t now_us);  // the backend's next deadline, kNeverUs: none
  // Sleeps until something comes or wake_us passes (kNeverUs: no timeout), taking what came.
  void (*sleep)(std::int64_t now_us, std::int64_t wake_us);
  // While this holds (null: never), a wait for input takes no key: the terminal's window too
  // small, whose notice is all that shows.
  bool (*holds_keys)();
};

// Runs the loop until stop() holds (true) or the clock has reached deadline_us (false).
template <typename Stop>
bool RunHostWaitLoop(const HostWaitParts& parts, std::int64_t deadline_us, Stop stop) {
  for (;;) {
    const std::int64_t now = parts.now();
    parts.take_input(now);
    const std::int64_t keep_due = KeepWhenDue(now);
    // What came goes to the program before a frame: its next wait shows what it changed at once,
    // where a frame now would hold that one back a retrace period.
    if (stop()) return true;
    parts.show(now);
    if (now >= deadline_us) return false;
    parts.sleep(now, std::min({deadline_us, parts.next_due(now), keep_due}));
  }
}

// BackendWaitUntil: the frame, then the loop until the deadline.
void HostWaitUntil(const HostWaitParts& parts, std::int64_t deadline_us);

// BackendWaitForInput: the frame, then the loop until a key or a Ctrl-Break has come.
void HostWaitForInput(const HostWaitParts& parts);

// The loop while the parts hold the keys back (nothing when they do not).
void HostWaitWhileKeysHeld(const HostWaitParts& parts);

// The parts of the backend the program links (the terminal's or the window's): the clock and the
// two waits of backend.h are defined once over them, in platform/host/host_backend.cpp, which only
// the programs link (the tests link the headless backend's own).
const HostWaitParts& HostBackendWaitParts();

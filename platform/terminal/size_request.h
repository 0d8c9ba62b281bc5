// The request that a window too small at start grow to fit (CSI 8 ; rows ; columns t): asked
// once, never to less than the window has, where the terminal may be asked; then followed, so that
// the end gives the window its size back only while it has exactly the asked one (the user's own
// resize is the user's). Pure: the backend measures the window and writes the bytes.
#pragma once

#include <optional>
#include <string>

#include "platform/terminal/window_size.h"

// The bytes that ask the window to take this size.
std::string SizeRequestBytes(WindowSize size);

class SizeRequest {
 public:
  // What to do after a measure.
  struct Step {
    std::string ask;                       // to write now: the request to grow (empty: none)
    std::optional<std::string> end_bytes;  // the session's last bytes from now on ("": none);
                                           // nullopt: as they were
  };

  // The window was measured; may_ask: the terminal may be asked to grow (read at the first
  // measure, the only one that asks).
  Step Measured(WindowSize window, bool may_ask);

 private:
  enum class State {
    kNone,      // not measured yet
    kAsked,     // asked to grow, not yet at the asked size
    kHonoured,  // at the asked size: given back at the end
    kDone,      // nothing to ask or give back, from now on
  };
  State state_ = State::kNone;
  WindowSize at_start_{0, 0};
  WindowSize asked_{0, 0};
};

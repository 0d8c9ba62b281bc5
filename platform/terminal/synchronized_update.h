// The marks of a synchronized update (mode 2026), in which a terminal shows a frame only once it
// is whole, and the tracking of whether the bytes written so far leave one open, so that the end
// of the session closes an update then and only then.
#pragma once

#include <string>
#include <string_view>

inline constexpr std::string_view kBeginUpdate = "\x1b[?2026h";
inline constexpr std::string_view kEndUpdate = "\x1b[?2026l";

// Follows the bytes as they went out, in the pieces a write took, a mark cut between two of them
// included. Pure: the caller tells the tty layer what it says.
class UpdateTracker {
 public:
  // The next bytes the terminal took; returns whether an update is open after them.
  bool Written(std::string_view bytes);
  bool Open() const { return open_; }

 private:
  std::string tail_;   // the last bytes written, one short of a mark, so no mark is found twice
  bool open_ = false;  // an update begun and not yet ended
};

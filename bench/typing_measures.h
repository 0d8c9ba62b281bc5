// Steady typing into a named picture: the real program edits a dense .bin in a pseudo-terminal, a
// key every 100 ms for a minute, watched from outside: its CPU time from /proc, each keep as the
// folder shows it through inotify (the temporary made, then renamed over the picture), the bytes
// those keeps put in the folder, and each key's frame.
#pragma once

#include <cstdint>
#include <filesystem>
#include <vector>

#include "bench/series.h"

namespace bench {

inline constexpr int kTypingKeyEveryMs = 100;
inline constexpr int kTypingSeconds = 60;
inline constexpr int kTypingWindowSeconds = 10;  // the minute cut into windows for the spread

struct TypingFigures {
  int keys = 0, frames = 0;  // keys sent in the minute, the frames that came in it
  double latest_key_ms = 0;  // the most a key was sent after its time on the schedule
  double cpu_ms = 0;         // user+system over the program's threads (clock ticks), the minute
  double on_cpu_ms = 0;      // the threads' schedstat run time, the same minute
  int keeps = 0;             // renames onto the picture in the minute
  double kept_bytes = 0;     // their files' sizes
  int other_renames = 0;     // renames onto any other name of the folder (NAME~)
  double other_bytes = 0;
  double write_bytes = 0;     // /proc/PID/io write_bytes over the minute: the pages it dirtied
  double first_keep_ms = 0;   // from the first key to the first rename onto the picture
  double longest_gap_ms = 0;  // between consecutive keeps in the minute
  // Each window's figure multiplied up to a minute: CPU from schedstat, keeps, bytes.
  Series window_cpu_ms, window_keeps, window_bytes;
  // Each keep onto the picture: from the IN_CREATE of its temporary to the IN_MOVED_TO; reads
  // that brought both at once (a span too short for the watch to split) are counted apart.
  std::vector<double> keep_spans_us;
  int unsplit_keeps = 0;
  std::vector<double> key_to_frame_us;  // each key's write to the end of its frame
};

// Throws std::runtime_error saying what went wrong (the program, the watch, the file as kept).
void MeasureSteadyTyping(const std::filesystem::path& folder, TypingFigures& figures);

}  // namespace bench

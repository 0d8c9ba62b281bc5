// The window program measured from outside: the real tesserae-vga under an Xvfb server of the
// benchmark's own, its keys sent through XTest, and every frame it presents seen as damage to its
// window (the DAMAGE extension reports each put-image as it lands). CPU time and wake-ups come
// from /proc as for the terminal program.
#pragma once

#include <string>

#include "bench/series.h"

namespace bench {

// Each run's figures.
struct WindowFigures {
  Series idle_cpu_ms, idle_wakeups, idle_frames, idle_frame_gap_ms;
  Series fade_out_frames, fade_out_ms, fade_in_frames, fade_in_ms;
  Series fade_cpu_percent, fade_server_cpu_percent;
  Series start_ms;
  // A cursor move's key to its frame's last damage, and an XSync's round trip beside it; how many
  // of the moves took over 2 ms.
  Series key_to_pixel_p50_us, key_to_pixel_p99_us, round_trip_p50_us, round_trip_p99_us;
  Series key_to_pixel_slow;
  int key_to_pixel_moves = 0;
  int window_width = 0, window_height = 0;
};

// Why the window figures cannot be taken on this machine, or empty when they can.
std::string WindowBenchUnavailable();

// `runs` sessions (title, editor, single cursor moves, idle, the dense picture loaded, the help
// screen's fades, Alt-X) in the folder, which holds DENSE.ANS, then `extra_starts` starts on their
// own. Throws std::runtime_error when the program does not behave as a session expects. With show,
// each frame of the first session's cursor moves, idle wait and fades is printed to standard error.
void MeasureWindow(const std::string& folder, int runs, int extra_starts, bool show,
                   WindowFigures& figures);

}  // namespace bench

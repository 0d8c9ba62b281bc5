// The web page measured from a node script (tests/web/bench_page.mjs): the built page served on
// 127.0.0.1 and opened in Debian's Chromium, headless, a fresh browser each run; every frame seen
// as the page puts it on its canvas, every key as the page receives it.
#pragma once

#include <string>

#include "bench/series.h"

namespace bench {

// What a 10 s wait cost the tab: its main thread's task and script time (Chromium's own
// accounting), the renderer's and all of Chromium's processes' CPU time from /proc, the frames.
struct WebIdle {
  Series task_ms, script_ms, renderer_cpu_ms, chromium_cpu_ms, frames, frame_gap_ms;
  Series sleeping;  // 1 when the program said it was waiting at the end, 0 when not, -1 unsaid
};

// Each run's figures.
struct WebFigures {
  std::string canvas;  // the canvas's size in pixels, "WxH"
  // From the navigation's start: the .wasm fetched, the first frame, the title faded in.
  Series wasm_loaded_ms, first_frame_ms, title_ms, title_frames, title_fade_frames;
  WebIdle title_idle, editor_idle, ended_idle;
  // A cursor move's key, as the page's capturing listener sees it, to the canvas put that shows
  // it, and to the next animation frame after that put; a DevTools round trip beside them; how
  // many moves had a blink's frame before their own.
  Series put_p50_ms, put_p99_ms, paint_p50_ms, paint_p99_ms, rtt_p50_ms, rtt_p99_ms, blink_first;
  int moves = 0;
  // The most the page's own Module.tesserae.lastFrameAt was off the put seen; -1 where the page
  // does not give it.
  double last_frame_at_off_ms = -1;
  Series fade_out_frames, fade_out_ms, fade_in_frames, fade_in_ms, fades_task_percent;
};

// The folder of the built page: $TESSERAE_WEB_PAGE, or build-web/ in the source tree.
std::string WebPageFolder();

// Why the page cannot be measured here (no node, no Chromium, no puppeteer-core in tests/web, no
// built page), or empty when it can.
std::string WebBenchUnavailable(const std::string& page_folder);

// `runs` sessions of the page. Throws std::runtime_error, with the script's reason, when the page
// does not behave as a session expects or the script gives no figures in time. With show, the
// script prints every frame it saw to standard error.
void MeasureWeb(const std::string& page_folder, const std::string& scratch_folder, int runs,
                bool show, WebFigures& figures);

}  // namespace bench

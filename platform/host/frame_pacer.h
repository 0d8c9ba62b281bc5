// The frame pacer: decides when a backend (the terminal's, the window's or the page's) shows a
// frame and when it must wake up next for one. Frames go out at most once per retrace period, wait
// while the output has not taken the last one or the window is too small, and merge a burst of keys
// into one; a blinking screen wakes at each blink phase. Pure: no I/O and no clock; the backend
// tells it the time and what happened, and does the reading and writing itself. The terminal's
// input has deadlines of its own (platform/terminal/input_deadlines.h).
#pragma once

#include <cstdint>
#include <limits>

#include "platform/pc/vga_status.h"

// No deadline: nothing is waiting for time.
inline constexpr std::int64_t kNeverUs = std::numeric_limits<std::int64_t>::max();
// The VGA blinks at 16 frames on, 16 frames off.
inline constexpr std::int64_t kBlinkPhaseUs = 16 * kFramePeriodUs;

// The blink phase at this time: true while blinking cells show their glyph.
bool BlinkPhaseOn(std::int64_t now_us);

class FramePacer {
 public:
  // The window was measured (at the start, after a resize or a stop): frames are shown only while
  // it fits. Either way the screen behind it is unknown, so the next frame need not wait.
  void WindowMeasured(bool fits);
  bool ShowsFrames() const { return window_ == Window::kFits; }
  bool WindowTooSmall() const { return window_ == Window::kTooSmall; }

  // The next frame is not held to the retrace period (the screen must be drawn whole, or it is
  // the last one).
  void ForgetLastFrame() { last_frame_ = -1; }

  // Bytes are queued that the output has not taken yet / the output has taken everything.
  void OutputWaiting() { output_waiting_ = true; }
  void OutputDrained() { output_waiting_ = false; }

  // At a wait point: true when a frame is to be rendered now. False when nothing is shown, or the
  // frame is deferred until the next period or until the output drains.
  bool RenderNow(std::int64_t now_us);
  // The frame rendered at now_us had something to show and was queued.
  void FrameQueued(std::int64_t now_us) { last_frame_ = now_us / kFramePeriodUs; }

  // After taking input without waiting, with keys still in the buffer or not: true when the
  // screen is to be presented. Keys waiting change it again at once, so their frames merge into
  // the one shown when the buffer runs dry, or after a retrace period of them, so a paste shows.
  bool PresentAfterPoll(std::int64_t now_us, bool keys_waiting);

  // When the backend must wake up next for a frame: a deferred frame's period (unless the output's
  // readiness is what wakes it), the next blink phase if the screen blinks. kNeverUs when nothing
  // waits for time. May lie in the past: then at once.
  std::int64_t WakeAt(std::int64_t now_us, bool screen_blinks) const;

 private:
  enum class Window { kUnmeasured, kFits, kTooSmall };

  Window window_ = Window::kUnmeasured;
  std::int64_t last_frame_ = -1;  // the retrace period (now / kFramePeriodUs) of the last frame
  bool frame_deferred_ = false;   // a frame came too soon after the last; shown next period
  bool output_waiting_ = false;   // the output has not taken all that was queued
  std::int64_t burst_started_us_ = kNeverUs;  // since then keys have come with more waiting
};

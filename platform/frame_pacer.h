// The frame pacer: decides when a backend shows a frame and when it must wake up next. Frames go
// out at most once per retrace period, wait while the output has not taken the last one or the
// window is too small, and merge a burst of keys into one; a lone Esc or a cut-off sequence is
// given a deadline, and a blinking screen wakes at each blink phase. Pure: no I/O and no clock;
// the backend tells it the time and what happened, and does the reading and writing itself.
#pragma once

#include <cstdint>
#include <limits>

#include "platform/pc/vga_status.h"

// No deadline: nothing is waiting for time.
inline constexpr std::int64_t kNeverUs = std::numeric_limits<std::int64_t>::max();
// A lone ESC this long without a following byte is the Esc key.
inline constexpr std::int64_t kEscTimeoutUs = 40'000;
// A control sequence or string cut off this long is given up (only a slow link cuts one).
inline constexpr std::int64_t kSequenceTimeoutUs = 500'000;
// The VGA blinks at 16 frames on, 16 frames off.
inline constexpr std::int64_t kBlinkPhaseUs = 16 * kFramePeriodUs;
// Until the terminal's answers have come, or this long after asking, an ESC is more likely the
// start of an answer cut by the link than the Esc key, and is held until more comes.
inline constexpr std::int64_t kAnswersExpectedUs = 3'000'000;

// What the key decoder holds back after a read, which sets how long it may wait for more.
enum class HeldInput {
  kNothing,
  kKeyPart,   // a lone ESC, ESC and one byte, half a UTF-8 character: judged quickly
  kSequence,  // the inside of a control sequence or string
};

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

  // The start-up queries went out / their last answer came.
  void AnswersAsked(std::int64_t now_us) { answers_due_us_ = now_us + kAnswersExpectedUs; }
  void AnswersCame() { answers_due_us_ = kNeverUs; }
  bool AwaitingAnswers() const { return answers_due_us_ != kNeverUs; }

  // After a read: what the decoder holds back, which sets when it is taken as it stands.
  void InputHeld(std::int64_t now_us, HeldInput held);
  // True when the held input's deadline has passed (more bytes may already be waiting to be read).
  bool EscapeDue(std::int64_t now_us) const { return now_us >= escape_deadline_us_; }
  // Time has come to now: the answers stop being awaited once their time is up, and true when the
  // held input is to be taken as it stands (its deadline is then cleared).
  bool TakeEscapeTimeout(std::int64_t now_us);

  // When the backend must wake up next: a deferred frame's period (unless the output's readiness
  // is what wakes it), the Esc deadline, the next blink phase if the screen blinks. kNeverUs when
  // nothing waits for time. May lie in the past: then at once.
  std::int64_t WakeAt(std::int64_t now_us, bool screen_blinks) const;

 private:
  enum class Window { kUnmeasured, kFits, kTooSmall };

  Window window_ = Window::kUnmeasured;
  std::int64_t last_frame_ = -1;  // the retrace period (now / kFramePeriodUs) of the last frame
  bool frame_deferred_ = false;   // a frame came too soon after the last; shown next period
  bool output_waiting_ = false;   // the output has not taken all that was queued
  std::int64_t burst_started_us_ = kNeverUs;    // since then keys have come with more waiting
  std::int64_t escape_deadline_us_ = kNeverUs;  // when held-back input is taken as it stands
  std::int64_t answers_due_us_ = kNeverUs;      // the queries' answers are awaited until then
};

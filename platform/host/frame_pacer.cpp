#include "platform/host/frame_pacer.h"

#include <algorithm>

bool BlinkPhaseOn(std::int64_t now_us) {
  return (now_us / kBlinkPhaseUs) % 2 == 0;
}

void FramePacer::WindowMeasured(bool fits) {
  window_ = fits ? Window::kFits : Window::kTooSmall;
  last_frame_ = -1;
}

bool FramePacer::RenderNow(std::int64_t now_us) {
  if (window_ != Window::kFits) {
    frame_deferred_ = false;  // nothing to show until the window is large enough
    return false;
  }
  frame_deferred_ = output_waiting_ || now_us / kFramePeriodUs == last_frame_;
  return !frame_deferred_;
}

bool FramePacer::PresentAfterPoll(std::int64_t now_us, bool keys_waiting) {
  bool present = true;
  if (keys_waiting) {
    if (burst_started_us_ == kNeverUs) burst_started_us_ = now_us;
    present = now_us - burst_started_us_ >= kFramePeriodUs;
  }
  if (present) burst_started_us_ = kNeverUs;
  return present;
}

std::int64_t FramePacer::WakeAt(std::int64_t now_us, bool screen_blinks) const {
  std::int64_t due = kNeverUs;
  // While the output has not taken the last frame, its readiness to write is what wakes us.
  if (frame_deferred_ && !output_waiting_) due = std::min(due, (last_frame_ + 1) * kFramePeriodUs);
  if (window_ == Window::kFits && screen_blinks) {
    due = std::min(due, (now_us / kBlinkPhaseUs + 1) * kBlinkPhaseUs);
  }
  return due;
}

#include "platform/pc/vga_status.h"

#include "platform/pc/backend.h"

namespace {

bool have_last_read = false;
bool last_in_retrace = false;
std::int64_t last_presented_frame = -1;

bool in_retrace_at(std::int64_t now_us) {
  return now_us % kFramePeriodUs < kRetraceLengthUs;
}

std::int64_t next_edge_after(std::int64_t now_us) {
  const std::int64_t frame_start = now_us - now_us % kFramePeriodUs;
  return in_retrace_at(now_us) ? frame_start + kRetraceLengthUs : frame_start + kFramePeriodUs;
}

}  // namespace

std::uint8_t Port3DARead() {
  std::int64_t now = BackendNowUs();
  bool in_retrace = in_retrace_at(now);
  if (have_last_read && in_retrace == last_in_retrace) {
    // The read that follows a wait sees the edge it waited for, even when the sleep ran past the
    // short retrace; otherwise an oversleep would cost a whole frame.
    const std::int64_t edge = next_edge_after(now);
    BackendWaitUntil(edge);
    now = edge;
    in_retrace = !last_in_retrace;
  }
  have_last_read = true;
  last_in_retrace = in_retrace;
  if (in_retrace) {
    const std::int64_t frame = now / kFramePeriodUs;
    if (frame != last_presented_frame) {
      last_presented_frame = frame;
      BackendRetraceStarted();
    }
  }
  return in_retrace ? 0x08 : 0x00;
}

void ResetVgaStatus() {
  have_last_read = false;
  last_in_retrace = false;
  last_presented_frame = -1;
}

// When the named picture is kept: a change waits until the editor has been idle a moment, so a
// burst of typing is written once, but at least once a second while keys keep coming (a power cut
// or a SIGKILL in steady work loses a second at most).
// Pure, as the frame pacer: the backend tells it the time and what happened.
#pragma once

#include <cstdint>

#include "platform/host/frame_pacer.h"

// A change is kept once no further change has been seen for this long...
inline constexpr std::int64_t kKeepIdleUs = 500'000;
// ...or this long after the first change not yet kept, whatever comes meanwhile; while keys keep
// coming, this long after the last keep, so that keeps come a second apart, not a second plus the
// time to the next key.
inline constexpr std::int64_t kKeepAtMostUs = 1'000'000;

class KeepPacer {
 public:
  // The picture was seen changed at now_us.
  void Changed(std::int64_t now_us) {
    if (first_unkept_us_ == kNeverUs) first_unkept_us_ = now_us;
    last_change_us_ = now_us;
  }
  // The picture was handed to be kept (whether the writing worked or not: a failed one is tried
  // again at the next change, not in a loop).
  void Kept(std::int64_t now_us) {
    first_unkept_us_ = kNeverUs;
    last_kept_us_ = now_us;
  }
  bool Pending() const { return first_unkept_us_ != kNeverUs; }
  // When the waiting change is to be kept: kNeverUs when none waits.
  std::int64_t DueAt() const {
    if (!Pending()) return kNeverUs;
    const bool keeping_on =
        last_kept_us_ != kNeverUs && first_unkept_us_ - last_kept_us_ < kKeepAtMostUs;
    const std::int64_t idle = last_change_us_ + kKeepIdleUs,
                       most = (keeping_on ? last_kept_us_ : first_unkept_us_) + kKeepAtMostUs;
    return idle < most ? idle : most;
  }
  bool Due(std::int64_t now_us) const { return now_us >= DueAt(); }

 private:
  std::int64_t first_unkept_us_ = kNeverUs;  // the first change since the last keeping
  std::int64_t last_change_us_ = kNeverUs;   // the latest change seen
  std::int64_t last_kept_us_ = kNeverUs;     // when the picture was last handed to be kept
};

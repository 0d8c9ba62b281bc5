#include "platform/terminal/synchronized_update.h"

static_assert(kBeginUpdate.size() == kEndUpdate.size());

bool UpdateTracker::Written(std::string_view bytes) {
  tail_ += bytes;
  const std::size_t begin = tail_.rfind(kBeginUpdate), end = tail_.rfind(kEndUpdate);
  if (begin != std::string::npos && (end == std::string::npos || end < begin)) {
    open_ = true;
  } else if (end != std::string::npos) {
    open_ = false;
  }
  if (tail_.size() >= kBeginUpdate.size()) tail_.erase(0, tail_.size() - (kBeginUpdate.size() - 1));
  return open_;
}

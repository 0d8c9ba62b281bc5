#include "platform/terminal/size_request.h"

#include <algorithm>

std::string SizeRequestBytes(WindowSize size) {
  return "\x1b[8;" + std::to_string(size.rows) + ";" + std::to_string(size.columns) + "t";
}

SizeRequest::Step SizeRequest::Measured(WindowSize window, bool may_ask) {
  switch (state_) {
    case State::kNone:
      if (HoldsScreen(window) || window.columns <= 0 || window.rows <= 0 || !may_ask) {
        state_ = State::kDone;
        return {};
      }
      at_start_ = window;
      asked_ = {std::max(window.columns, kScreenColumns), std::max(window.rows, kScreenRows)};
      state_ = State::kAsked;
      return {SizeRequestBytes(asked_), std::nullopt};
    case State::kAsked:
      if (window != asked_) return {};  // not yet, or never: the notice says what to do
      state_ = State::kHonoured;
      return {{}, SizeRequestBytes(at_start_)};
    case State::kHonoured:
      if (window == asked_) return {};
      state_ = State::kDone;  // the user's own size from now on
      return {{}, std::string()};
    case State::kDone: return {};
  }
  return {};
}

// The tables of the pure units that decide from time (the frame pacer, the terminal input's
// deadlines): each case a run of events at their times on a fresh unit, and for the events that
// ask, the answer expected. The events are an enum whose asking ones come last.
#pragma once

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <vector>

template <typename Event>
struct TimedStep {
  std::int64_t at_us;
  Event event;
  std::int64_t expect = 0;  // for an event that asks: the answer (a time, or 1 / 0 for yes / no)
};

template <typename Event>
struct TimedCase {
  const char* name;
  std::vector<TimedStep<Event>> steps;
};

// Runs each case on a fresh Unit through apply(unit, step), which returns the answer of a step
// that asks; checks it for every step from first_asking on.
template <typename Unit, typename Event, std::size_t N, typename Apply>
void RunTimedCases(const TimedCase<Event> (&cases)[N], Event first_asking, Apply apply) {
  for (const TimedCase<Event>& test_case : cases) {
    SCOPED_TRACE(test_case.name);
    Unit unit;
    for (std::size_t i = 0; i < test_case.steps.size(); ++i) {
      const TimedStep<Event>& step = test_case.steps[i];
      const std::int64_t answer = apply(unit, step);
      if (step.event >= first_asking) {
        EXPECT_EQ(answer, step.expect) << "step " << i << " at " << step.at_us << " us";
      }
    }
  }
}

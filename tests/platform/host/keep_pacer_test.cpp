#include "platform/host/keep_pacer.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// One step of a session: at time t (ms), a change is seen or not; then whether keeping is due.
struct Step {
  std::int64_t at_ms;
  bool change;
  bool due;  // after the step, is the picture to be kept now?
};

// Runs the steps, keeping whenever it is due (as the backends do), and checks each.
void run(const std::vector<Step>& steps) {
  KeepPacer pacer;
  for (const Step& step : steps) {
    const std::int64_t now = step.at_ms * 1000;
    if (step.change) pacer.Changed(now);
    const bool due = pacer.Pending() && pacer.Due(now);
    EXPECT_EQ(due, step.due) << "at " << step.at_ms << " ms";
    if (due) pacer.Kept(now);
  }
}

TEST(KeepPacer, KeepsOnceTheEditorIsIdleAndNeverWaitsLongerThanItsLimit) {
  // Nothing changed: nothing is ever due, and nothing waits for time.
  KeepPacer idle;
  EXPECT_EQ(idle.DueAt(), kNeverUs);
  EXPECT_FALSE(idle.Pending());

  // One key: kept half a second later, not before.
  run({{0, true, false}, {499, false, false}, {500, false, true}, {5000, false, false}});
  // A burst of keys 100 ms apart: one keeping, after the last.
  run({{0, true, false},
       {100, true, false},
       {200, true, false},
       {699, false, false},
       {700, false, true}});
  // Keys that never stop: kept a second after the first change, then a second after each keep
  // (not a second after the next key, which would make the keeps drift apart).
  std::vector<Step> steady;
  for (std::int64_t t = 0; t <= 3'100; t += 300) {
    const bool due = t == 1'200 || t == 2'400;  // a second after the first change: 2'700
    steady.push_back({t, true, due});
  }
  run(steady);
}

TEST(KeepPacer, DueAtIsTheEarlierOfIdleAndLimit) {
  KeepPacer pacer;
  pacer.Changed(1'000'000);
  EXPECT_EQ(pacer.DueAt(), 1'000'000 + kKeepIdleUs);
  pacer.Changed(1'900'000);
  EXPECT_EQ(pacer.DueAt(), 1'000'000 + kKeepAtMostUs);
  pacer.Kept(2'000'000);
  EXPECT_EQ(pacer.DueAt(), kNeverUs);
  // Keys that go on after a keep: a second after the keep at the latest, not after the next key.
  pacer.Changed(2'100'000);
  EXPECT_EQ(pacer.DueAt(), 2'100'000 + kKeepIdleUs);
  pacer.Changed(2'900'000);
  EXPECT_EQ(pacer.DueAt(), 2'000'000 + kKeepAtMostUs);
  // After a pause longer than the limit, the first change starts the count again.
  pacer.Kept(3'000'000);
  pacer.Changed(9'000'000);
  pacer.Changed(9'400'000);
  pacer.Changed(9'800'000);
  EXPECT_EQ(pacer.DueAt(), 9'000'000 + kKeepAtMostUs);
}

}  // namespace

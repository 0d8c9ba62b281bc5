// The frame pacer on a virtual clock: sequences of events with their times, and the decisions
// expected at each step (render now or not, present after a poll or merge, when to wake). Then
// random sequences, after which the work done at a wake-up must never leave the pacer due again
// at once.
#include "platform/host/frame_pacer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <random>
#include <string>

#include "tests/support/timed_steps.h"

namespace {

constexpr std::int64_t P = kFramePeriodUs;
constexpr std::int64_t B = kBlinkPhaseUs;
constexpr std::int64_t kYes = 1, kNo = 0;

enum class Event {
  kFits,      // the window was measured and holds 80x25
  kTooSmall,  // ... and does not
  kForget,    // the last frame is forgotten (the end of the program)
  kDrained,   // the output took what was waiting
  // The steps below answer; the row gives the answer expected.
  kPresent,           // RenderNow; a frame rendered has changes and the output takes it whole
  kPresentUnchanged,  // RenderNow; a frame rendered has nothing new
  kPresentBlocked,    // RenderNow; a frame rendered is only partly taken by the output
  kPollKeys,          // PresentAfterPoll with keys still in the buffer
  kPollEmpty,         // PresentAfterPoll with the buffer empty
  kWake,              // WakeAt on a screen without blinking cells: the time
  kWakeBlinking,      // WakeAt on a screen with some
};

using Step = TimedStep<Event>;

// Applies one step; for the steps that answer, returns the answer (else 0).
std::int64_t Apply(FramePacer& pacer, const Step& step) {
  const std::int64_t now = step.at_us;
  switch (step.event) {
    case Event::kFits: pacer.WindowMeasured(true); return 0;
    case Event::kTooSmall: pacer.WindowMeasured(false); return 0;
    case Event::kForget: pacer.ForgetLastFrame(); return 0;
    case Event::kDrained: pacer.OutputDrained(); return 0;
    case Event::kPresent:
    case Event::kPresentUnchanged:
    case Event::kPresentBlocked: {
      const bool render = pacer.RenderNow(now);
      if (render && step.event != Event::kPresentUnchanged) {
        pacer.FrameQueued(now);
        if (step.event == Event::kPresentBlocked) pacer.OutputWaiting();
      }
      return render;
    }
    case Event::kPollKeys: return pacer.PresentAfterPoll(now, true);
    case Event::kPollEmpty: return pacer.PresentAfterPoll(now, false);
    case Event::kWake: return pacer.WakeAt(now, false);
    case Event::kWakeBlinking: return pacer.WakeAt(now, true);
  }
  return 0;
}

using E = Event;
constexpr std::int64_t kNever = kNeverUs;

const TimedCase<Event> kCases[] = {
    {"at most one frame per retrace period; the deferred one wakes for the next",
     {{0, E::kFits},
      {1000, E::kPresent, kYes},
      {5000, E::kPresent, kNo},
      {5000, E::kWake, P},
      {P - 1, E::kPresent, kNo},
      {P, E::kPresent, kYes},
      {P + 1, E::kWake, kNever}}},
    {"nothing to do is no wake-up, also when the screen did not change",
     {{0, E::kFits},
      {100, E::kPresent, kYes},
      {200, E::kWake, kNever},
      {300, E::kPresentUnchanged, kNo},
      {300, E::kWake, P},
      {P, E::kPresentUnchanged, kYes},
      {P + 1, E::kWake, kNever},
      {P + 2, E::kPresentUnchanged, kYes},
      {P + 3, E::kWake, kNever}}},
    {"output blocked: frames wait with no timer, then go out once it drains",
     {{0, E::kFits},
      {0, E::kPresentBlocked, kYes},
      {3 * P, E::kPresent, kNo},
      {3 * P, E::kWake, kNever},
      {4 * P, E::kPresent, kNo},
      {4 * P, E::kWake, kNever},
      {5 * P, E::kDrained},
      {5 * P, E::kWake, P},
      {5 * P, E::kPresent, kYes},
      {5 * P + 1, E::kWake, kNever}}},
    {"output blocked, drained within the frame's own period: the next one waits for its period",
     {{0, E::kFits},
      {0, E::kPresentBlocked, kYes},
      {100, E::kPresent, kNo},
      {200, E::kDrained},
      {200, E::kWake, P},
      {300, E::kPresent, kNo},
      {P, E::kPresent, kYes}}},
    {"too small: nothing shown and no wake-up for frames or blink until it fits again",
     {{0, E::kFits},
      {0, E::kPresent, kYes},
      {100, E::kPresent, kNo},
      {200, E::kTooSmall},
      {200, E::kPresent, kNo},
      {200, E::kWakeBlinking, kNever},
      {3 * P, E::kPresent, kNo},
      {3 * P, E::kWakeBlinking, kNever},
      {3 * P + 1, E::kFits},
      {3 * P + 1, E::kPresent, kYes},
      {3 * P + 2, E::kPresent, kNo}}},
    {"before the window is measured nothing is shown or awaited",
     {{0, E::kPresent, kNo}, {0, E::kWakeBlinking, kNever}, {B + 1, E::kWakeBlinking, kNever}}},
    {"a new measure or a forgotten frame lets the next frame out within the same period",
     {{0, E::kFits},
      {0, E::kPresent, kYes},
      {100, E::kFits},
      {200, E::kPresent, kYes},
      {300, E::kPresent, kNo},
      {400, E::kForget},
      {500, E::kPresent, kYes}}},
    {"keys in a burst merge into one frame per retrace period, and show when the buffer runs dry",
     {{0, E::kPollKeys, kNo},
      {5000, E::kPollKeys, kNo},
      {P - 1, E::kPollKeys, kNo},
      {P, E::kPollKeys, kYes},
      {P + 1, E::kPollKeys, kNo},
      {P + 2, E::kPollEmpty, kYes},
      {P + 3, E::kPollEmpty, kYes},
      {P + 10, E::kPollKeys, kNo},
      {2 * P + 9, E::kPollKeys, kNo},
      {2 * P + 10, E::kPollKeys, kYes}}},
    {"blink phases wake an idle blinking screen, and only a blinking one",
     {{0, E::kFits},
      {0, E::kPresent, kYes},
      {1000, E::kWakeBlinking, B},
      {1000, E::kWake, kNever},
      {B, E::kPresent, kYes},
      {B, E::kWakeBlinking, 2 * B},
      {2 * B - 1, E::kWakeBlinking, 2 * B}}},
    {"the earlier of a deferred frame and a blink phase wakes",
     {{0, E::kFits},
      {0, E::kPresent, kYes},
      {100, E::kPresent, kNo},
      {100, E::kWakeBlinking, P},
      {P, E::kPresent, kYes},
      {P, E::kWakeBlinking, B}}},
};

TEST(FramePacer, DecidesFromTheEventsAndTheirTimes) {
  RunTimedCases<FramePacer>(kCases, Event::kPresent, Apply);
}

TEST(FramePacer, BlinkPhasesAreSixteenFramesOnAndSixteenOff) {
  const struct {
    std::int64_t at_us;
    bool on;
  } rows[] = {{0, true},          {B - 1, true}, {B, false},
              {2 * B - 1, false}, {2 * B, true}, {7 * B + 5, false}};
  for (const auto& row : rows) EXPECT_EQ(BlinkPhaseOn(row.at_us), row.on) << row.at_us;
  EXPECT_EQ(B, 16 * P);
}

// Whatever happened before, the work a backend does when it wakes (a frame) leaves nothing due at
// that same moment: a wake-up is never followed by another at once.
TEST(FramePacer, AWakeUpNeverLeavesItDueAgainAtOnce) {
  std::mt19937 random(11);
  const Event events[] = {E::kFits,           E::kTooSmall, E::kForget,
                          E::kDrained,        E::kPresent,  E::kPresentUnchanged,
                          E::kPresentBlocked, E::kPollKeys, E::kPollEmpty};
  for (int run = 0; run < 2000; ++run) {
    FramePacer pacer;
    std::int64_t now = std::uniform_int_distribution<std::int64_t>(0, 10 * B)(random);
    std::string trace;
    for (int i = 0; i < 12; ++i) {
      now += std::uniform_int_distribution<std::int64_t>(0, 2 * P)(random);
      const Event event = events[random() % std::size(events)];
      Apply(pacer, {now, event});
      trace += std::to_string(static_cast<int>(event)) + "@" + std::to_string(now) + " ";
    }
    const bool blinks = random() % 2 == 0;
    for (int wake = 0; wake < 4; ++wake) {
      const std::int64_t due = pacer.WakeAt(now, blinks);
      if (due == kNeverUs) break;
      now = std::max(now, due);
      // The output's readiness, not a timer, wakes a blocked frame: drained here, as it would be.
      pacer.OutputDrained();
      if (pacer.RenderNow(now)) pacer.FrameQueued(now);
      ASSERT_GT(pacer.WakeAt(now, blinks), now) << trace;
    }
  }
}

}  // namespace

// The frame pacer on a virtual clock: sequences of events with their times, and the decisions
// expected at each step (render now or not, present after a poll or merge, when to wake, whether
// the Esc deadline has passed). Then random sequences, after which the work done at a wake-up must
// never leave the pacer due again at once.
#include "platform/frame_pacer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <random>
#include <string>
#include <vector>

namespace {

constexpr std::int64_t P = kFramePeriodUs;
constexpr std::int64_t B = kBlinkPhaseUs;
constexpr std::int64_t kYes = 1, kNo = 0;

enum class Event {
  kFits,      // the window was measured and holds 80x25
  kTooSmall,  // ... and does not
  kForget,    // the last frame is forgotten (the end of the program)
  kDrained,   // the output took what was waiting
  kAsked,     // the start-up queries went out
  kAnswered,  // their last answer came
  kHoldNothing,
  kHoldKeyPart,
  kHoldSequence,
  // The steps below answer; the row gives the answer expected.
  kPresent,           // RenderNow; a frame rendered has changes and the output takes it whole
  kPresentUnchanged,  // RenderNow; a frame rendered has nothing new
  kPresentBlocked,    // RenderNow; a frame rendered is only partly taken by the output
  kPollKeys,          // PresentAfterPoll with keys still in the buffer
  kPollEmpty,         // PresentAfterPoll with the buffer empty
  kWake,              // WakeAt on a screen without blinking cells: the time
  kWakeBlinking,      // WakeAt on a screen with some
  kTimeout,           // TakeEscapeTimeout
  kAwaiting,          // AwaitingAnswers
};

struct Step {
  std::int64_t at_us;
  Event event;
  std::int64_t expect = 0;
};

struct Case {
  const char* name;
  std::vector<Step> steps;
};

// Applies one step; for the steps that answer, returns the answer (else 0).
std::int64_t Apply(FramePacer& pacer, const Step& step) {
  const std::int64_t now = step.at_us;
  switch (step.event) {
    case Event::kFits: pacer.WindowMeasured(true); return 0;
    case Event::kTooSmall: pacer.WindowMeasured(false); return 0;
    case Event::kForget: pacer.ForgetLastFrame(); return 0;
    case Event::kDrained: pacer.OutputDrained(); return 0;
    case Event::kAsked: pacer.AnswersAsked(now); return 0;
    case Event::kAnswered: pacer.AnswersCame(); return 0;
    case Event::kHoldNothing: pacer.InputHeld(now, HeldInput::kNothing); return 0;
    case Event::kHoldKeyPart: pacer.InputHeld(now, HeldInput::kKeyPart); return 0;
    case Event::kHoldSequence: pacer.InputHeld(now, HeldInput::kSequence); return 0;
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
    case Event::kTimeout: return pacer.TakeEscapeTimeout(now);
    case Event::kAwaiting: return pacer.AwaitingAnswers();
  }
  return 0;
}

using E = Event;
constexpr std::int64_t kNever = kNeverUs;

const Case kCases[] = {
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
    {"the earliest of a deferred frame, the Esc deadline and a blink phase wakes",
     {{0, E::kFits},
      {0, E::kPresent, kYes},
      {100, E::kPresent, kNo},
      {100, E::kHoldKeyPart},
      {100, E::kWakeBlinking, P},
      {P, E::kPresent, kYes},
      {P, E::kWakeBlinking, 40'100},
      {40'100, E::kTimeout, kYes},
      {40'100, E::kWakeBlinking, B}}},
    {"a lone Esc waits 40 ms, and is taken once",
     {{1000, E::kHoldKeyPart},
      {1000, E::kWake, 41'000},
      {40'999, E::kTimeout, kNo},
      {41'000, E::kTimeout, kYes},
      {41'000, E::kWake, kNever},
      {90'000, E::kTimeout, kNo}}},
    {"a cut-off sequence waits 500 ms from the last read",
     {{0, E::kHoldSequence},
      {0, E::kWake, 500'000},
      {300'000, E::kHoldSequence},
      {300'000, E::kWake, 800'000},
      {799'999, E::kTimeout, kNo},
      {800'000, E::kTimeout, kYes}}},
    {"input completed by the next read has no deadline",
     {{0, E::kHoldKeyPart},
      {10, E::kHoldNothing},
      {10, E::kWake, kNever},
      {40'000, E::kTimeout, kNo}}},
    {"while the answers are due a lone Esc waits for them, and for 40 ms once they came",
     {{0, E::kAsked},
      {1000, E::kHoldKeyPart},
      {1000, E::kWake, 3'000'000},
      {41'000, E::kTimeout, kNo},
      {2'000'000, E::kAwaiting, kYes},
      {2'000'000, E::kAnswered},
      {2'000'000, E::kAwaiting, kNo},
      {2'000'000, E::kHoldKeyPart},
      {2'000'000, E::kWake, 2'040'000},
      {2'040'000, E::kTimeout, kYes}}},
    {"while the answers are due a cut-off sequence still gets its 500 ms",
     {{0, E::kAsked}, {1000, E::kHoldSequence}, {1000, E::kWake, 501'000}}},
    {"answers that never come are given up after 3 s, and the held Esc is taken then",
     {{0, E::kAsked},
      {1000, E::kHoldKeyPart},
      {2'999'999, E::kTimeout, kNo},
      {2'999'999, E::kAwaiting, kYes},
      {3'000'000, E::kTimeout, kYes},
      {3'000'000, E::kAwaiting, kNo},
      {3'000'000, E::kHoldKeyPart},
      {3'000'000, E::kWake, 3'040'000}}},
};

TEST(FramePacer, DecidesFromTheEventsAndTheirTimes) {
  for (const Case& test_case : kCases) {
    SCOPED_TRACE(test_case.name);
    FramePacer pacer;
    for (std::size_t i = 0; i < test_case.steps.size(); ++i) {
      const Step& step = test_case.steps[i];
      const std::int64_t answer = Apply(pacer, step);
      if (step.event >= Event::kPresent) {
        EXPECT_EQ(answer, step.expect) << "step " << i << " at " << step.at_us << " us";
      }
    }
  }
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

// Whatever happened before, the work a backend does when it wakes (the Esc timeout, then a frame)
// leaves nothing due at that same moment: a wake-up is never followed by another at once.
TEST(FramePacer, AWakeUpNeverLeavesItDueAgainAtOnce) {
  std::mt19937 random(11);
  const Event events[] = {E::kFits,         E::kTooSmall,  E::kForget,           E::kDrained,
                          E::kAsked,        E::kAnswered,  E::kHoldNothing,      E::kHoldKeyPart,
                          E::kHoldSequence, E::kPresent,   E::kPresentUnchanged, E::kPresentBlocked,
                          E::kPollKeys,     E::kPollEmpty, E::kTimeout};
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
      pacer.TakeEscapeTimeout(now);
      // The output's readiness, not a timer, wakes a blocked frame: drained here, as it would be.
      pacer.OutputDrained();
      if (pacer.RenderNow(now)) pacer.FrameQueued(now);
      ASSERT_GT(pacer.WakeAt(now, blinks), now) << trace;
    }
  }
}

}  // namespace

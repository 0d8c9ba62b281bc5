// The terminal input's deadlines on a virtual clock: what the decoder holds back after each read
// and whether the start-up answers are awaited, and at each step the decision expected (when to
// wake, whether the held input is due, whether it is taken as it stands now).
#include "platform/terminal/input_deadlines.h"

#include <gtest/gtest.h>

#include "tests/support/timed_steps.h"

namespace {

// Apply returns a std::int64_t for every step, so a bool answer arrives as 1 or 0.
constexpr std::int64_t kYes = 1, kNo = 0;
constexpr std::int64_t kNever = kNeverUs;

// The order matters: steps that only change state come first, and those from kWake on return an
// answer. RunTimedCases is given kWake as its marker, so a new step belongs on the side that fits
// it.
enum class Event {
  kAsked,     // the start-up queries went out
  kAnswered,  // their last answer came
  kHoldNothing,
  kHoldKeyPart,
  kHoldSequence,
  kHoldReplyStart,
  // The steps below answer; the row gives the answer expected.
  kWake,      // WakeAt
  // Only asks: in the lone Esc case it says yes at 41'000 and the held input can still be taken in
  // the next step.
  kDue,       // HeldInputDue
  // Takes the input when it is due, so a second call says no and WakeAt goes back to kNever.
  kTimeout,   // TakeHeldInputTimeout
  // Takes no time argument, so the rows put a kTimeout step at 5'000'000 before expecting that the
  // wait is over.
  kAwaiting,  // AwaitingAnswers
};

using Step = TimedStep<Event>;

// Works on the caller's object, so the steps of a case build on one another. State-changing steps
// return 0, which is no answer.
std::int64_t Apply(InputDeadlines& deadlines, const Step& step) {
  const std::int64_t now = step.at_us;
  switch (step.event) {
    case Event::kAsked: deadlines.AnswersAsked(now); return 0;
    case Event::kAnswered: deadlines.AnswersCame(); return 0;
    case Event::kHoldNothing: deadlines.InputHeld(now, HeldInput::kNothing); return 0;
    case Event::kHoldKeyPart: deadlines.InputHeld(now, HeldInput::kKeyPart); return 0;
    case Event::kHoldSequence: deadlines.InputHeld(now, HeldInput::kSequence); return 0;
    case Event::kHoldReplyStart: deadlines.InputHeld(now, HeldInput::kReplyStart); return 0;
    case Event::kWake: return deadlines.WakeAt();
    case Event::kDue: return deadlines.HeldInputDue(now);
    case Event::kTimeout: return deadlines.TakeHeldInputTimeout(now);
    case Event::kAwaiting: return deadlines.AwaitingAnswers();
  }
  // Each listed event returns inside the switch; this line gives a value for anything outside the
  // enumeration.
  return 0;
}

using E = Event;

// Times are in microseconds, and a deadline is checked just before and exactly at its moment: a
// key part held at 1000 is due at 1000 + 40'000 = 41'000, not at 40'999. Holding a sequence again
// restarts its wait, 300'000 + 500'000 = 800'000. The start of a reply counts from the asking
// instead, 0 + 3'000'000 + 2'000'000, however late it was held; once the answers came it gets only
// 40 ms, 200'000 + 40'000 = 240'000.
const TimedCase<Event> kCases[] = {
    {"nothing held: no wake-up and nothing to take",
     {{0, E::kWake, kNever}, {0, E::kDue, kNo}, {5'000'000, E::kTimeout, kNo}}},
    {"a lone Esc waits 40 ms, and is taken once",
     {{1000, E::kHoldKeyPart},
      {1000, E::kWake, 41'000},
      {40'999, E::kDue, kNo},
      {40'999, E::kTimeout, kNo},
      {41'000, E::kDue, kYes},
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
    {"while the answers are awaited a lone Esc is still judged in 40 ms (the decoder may set it "
     "aside then)",
     {{0, E::kAsked},
      {1000, E::kHoldKeyPart},
      {1000, E::kWake, 41'000},
      {41'000, E::kTimeout, kYes},
      {41'000, E::kAwaiting, kYes}}},
    {"while the answers are awaited a cut-off sequence still gets its 500 ms",
     {{0, E::kAsked}, {1000, E::kHoldSequence}, {1000, E::kWake, 501'000}}},
    {"the start of an answer kept for its rest waits until they have come, 3 s and 2 s more after "
     "asking",
     {{0, E::kAsked},
      {1000, E::kHoldReplyStart},
      {1000, E::kWake, 5'000'000},
      {3'500'000, E::kTimeout, kNo},
      {3'500'000, E::kAwaiting, kYes},
      {4'999'999, E::kDue, kNo},
      {5'000'000, E::kDue, kYes},
      {5'000'000, E::kTimeout, kYes},
      {5'000'000, E::kAwaiting, kNo},
      {5'000'000, E::kWake, kNever}}},
    {"after the answers and their grace a lone Esc waits 40 ms again",
     {{0, E::kAsked},
      {5'000'000, E::kTimeout, kNo},
      {5'000'000, E::kAwaiting, kNo},
      {5'000'000, E::kHoldKeyPart},
      {5'000'000, E::kWake, 5'040'000},
      {5'040'000, E::kTimeout, kYes}}},
    {"once the answers came nothing waits for them",
     {{0, E::kAsked},
      {1000, E::kHoldReplyStart},
      {200'000, E::kAnswered},
      {200'000, E::kHoldNothing},
      {200'000, E::kWake, kNever},
      {200'000, E::kAwaiting, kNo},
      {200'000, E::kHoldReplyStart},
      {200'000, E::kWake, 240'000}}},
};

TEST(InputDeadlines, DecideFromWhatIsHeldAndTheTime) {
  // Each case starts its clock near 0 again and counts on an InputDeadlines with nothing held and
  // nothing asked; the first one checks that state before any other event.
  RunTimedCases<InputDeadlines>(kCases, Event::kWake, Apply);
}

}  // namespace

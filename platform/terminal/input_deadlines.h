// How long the terminal's input may wait for more: a lone Esc or half a key is judged quickly, a
// control sequence cut by a slow link is given longer, and while the answers to the start-up
// queries are awaited the start of one that the decoder keeps as a reply's start waits for its
// rest. Pure, as the frame pacer: the backend tells it the time and what the decoder holds back,
// and asks when to wake.
#pragma once

#include <cstdint>

#include "platform/host/frame_pacer.h"

// A lone ESC this long without a following byte is the Esc key.
inline constexpr std::int64_t kEscTimeoutUs = 40'000;
// A control sequence or string cut off this long is given up (only a slow link cuts one).
inline constexpr std::int64_t kSequenceTimeoutUs = 500'000;
// The start-up answers are due this long after asking (every terminal measured answers at once;
// a link of 150 ms each way brings them in 300 ms) ...
inline constexpr std::int64_t kAnswersExpectedUs = 3'000'000;
// ... and a link that stalls in the middle of them is given this much longer for the rest.
inline constexpr std::int64_t kAnswersGraceUs = 2'000'000;

// What the input decoder holds back after a read, which sets how long it may wait for more.
enum class HeldInput {
  kNothing,
  kKeyPart,     // a lone ESC, ESC and one byte, half a UTF-8 character: judged quickly
  kSequence,    // the inside of a control sequence or string
  kReplyStart,  // kept as the start of an awaited answer: waits while answers are awaited
};

class InputDeadlines {
 public:
  // The start-up queries went out / their last answer came. They are awaited until it comes, or
  // kAnswersExpectedUs and kAnswersGraceUs after asking.
  void AnswersAsked(std::int64_t now_us) {
    answers_due_us_ = now_us + kAnswersExpectedUs + kAnswersGraceUs;
  }
  void AnswersCame() { answers_due_us_ = kNeverUs; }
  bool AwaitingAnswers() const { return answers_due_us_ != kNeverUs; }

  // After a read: what the decoder holds back, which sets when it is taken as it stands.
  void InputHeld(std::int64_t now_us, HeldInput held);
  // True when the held input's deadline has passed (more bytes may already be waiting to be read).
  bool HeldInputDue(std::int64_t now_us) const { return now_us >= held_deadline_us_; }
  // Time has come to now: the answers stop being awaited once their time is up, and true when the
  // held input is to be taken as it stands (its deadline is then cleared).
  bool TakeHeldInputTimeout(std::int64_t now_us);

  // When the backend must wake for the held input: kNeverUs when nothing is held.
  std::int64_t WakeAt() const { return held_deadline_us_; }

 private:
  std::int64_t held_deadline_us_ = kNeverUs;  // when held-back input is taken as it stands
  std::int64_t answers_due_us_ = kNeverUs;    // the queries' answers are awaited until then
};

#include "platform/terminal/input_deadlines.h"

void InputDeadlines::InputHeld(std::int64_t now_us, HeldInput held) {
  switch (held) {
    case HeldInput::kNothing: held_deadline_us_ = kNeverUs; break;
    case HeldInput::kKeyPart: held_deadline_us_ = now_us + kEscTimeoutUs; break;
    case HeldInput::kSequence: held_deadline_us_ = now_us + kSequenceTimeoutUs; break;
    case HeldInput::kReplyStart:
      // Taken as it stands once the answers are no longer awaited (brought forward when they
      // come: the decoder gives it up itself then).
      held_deadline_us_ =
          AwaitingAnswers() && now_us < answers_due_us_ ? answers_due_us_ : now_us + kEscTimeoutUs;
      break;
  }
}

bool InputDeadlines::TakeHeldInputTimeout(std::int64_t now_us) {
  if (now_us >= answers_due_us_) answers_due_us_ = kNeverUs;
  if (now_us < held_deadline_us_) return false;
  held_deadline_us_ = kNeverUs;
  return true;
}

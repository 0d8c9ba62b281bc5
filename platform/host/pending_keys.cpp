/*
 * A first-in, first-out queue feeds the keyboard buffer; once closed, it never reopens.
 */
#include "platform/host/pending_keys.h"

#include <deque>

namespace {

bool closed = false;
std::deque<KeyStroke> pending;

}  // namespace

void PutPendingKey(KeyStroke key) {
  if (!closed) pending.push_back(key);
}

void TakePendingKeys() {
  if (closed) pending.clear();
  // Keys beyond the buffer's room stay queued for the next call.
  while (!pending.empty() && KeyboardKeyCount() < kKeyboardBufferSize) {
    KeyboardPutKey(pending.front());
    pending.pop_front();
  }
}

void ClosePendingKeys() {
  closed = true;
  pending.clear();
}

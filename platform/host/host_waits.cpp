/*
 * Builds both waits on one loop that stops when the key count or the Ctrl-Break flag changes.
 */
#include "platform/host/host_waits.h"

#include "platform/pc/keyboard_buffer.h"

namespace {

// True once a key has come into the keyboard buffer or Ctrl-Break was pressed.
bool pump_for_keys(const HostWaitParts& parts, std::int64_t deadline_us) {
  // Sampled on entry, so keys already in the buffer do not end the wait.
  const int keys_before = KeyboardKeyCount();
  const bool break_before = CtrlBreakPressed;
  return RunHostWaitLoop(parts, deadline_us, [keys_before, break_before] {
    return KeyboardKeyCount() != keys_before || CtrlBreakPressed != break_before;
  });
}

}  // namespace

// A key ends only the inner loop, which starts again until the deadline.
void HostWaitUntil(const HostWaitParts& parts, std::int64_t deadline_us) {
  parts.present(parts.now());
  while (parts.now() < deadline_us) pump_for_keys(parts, deadline_us);
}

void HostWaitForInput(const HostWaitParts& parts) {
  parts.present(parts.now());
  // Must come before the key count is sampled: keys buffered during the hold then end nothing.
  HostWaitWhileKeysHeld(parts);
  while (!pump_for_keys(parts, kNeverUs)) {
  }
}

void HostWaitWhileKeysHeld(const HostWaitParts& parts) {
  if (parts.holds_keys == nullptr) return;
  while (parts.holds_keys())
    RunHostWaitLoop(parts, kNeverUs, [&parts] { return !parts.holds_keys(); });
}

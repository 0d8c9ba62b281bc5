// The clock, the two waits and the presenting of backend.h for the backends on the real machine
// (the terminal's, the window's, the page's), over the parts the linked backend gives. Only the
// programs link this file; the tests have the headless backend.
#include "platform/host/host_clock.h"
#include "platform/host/host_waits.h"
#include "platform/pc/backend.h"

std::int64_t BackendNowUs() {
  return HostMonotonicUs();
}

void BackendWaitUntil(std::int64_t deadline_us) {
  HostWaitUntil(HostBackendWaitParts(), deadline_us);
}

void BackendWaitForInput() {
  HostWaitForInput(HostBackendWaitParts());
}

// A frame now, if the screen changed and the backend's pacing allows one.
void BackendPresent() {
  const HostWaitParts& parts = HostBackendWaitParts();
  parts.present(parts.now());
}

// A display shows the screen as its retrace starts.
void BackendRetraceStarted() {
  BackendPresent();
}

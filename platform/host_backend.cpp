// The clock and the two waits of backend.h for both backends on the real machine, over the parts
// the linked backend gives. Only the programs link this file; the tests have the headless backend.
#include "platform/backend.h"
#include "platform/host_clock.h"
#include "platform/host_waits.h"

std::int64_t BackendNowUs() {
  return HostMonotonicUs();
}

void BackendWaitUntil(std::int64_t deadline_us) {
  HostWaitUntil(HostBackendWaitParts(), deadline_us);
}

void BackendWaitForInput() {
  HostWaitForInput(HostBackendWaitParts());
}

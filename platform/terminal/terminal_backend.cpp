// Placeholder until the terminal backend is written.
#include "platform/terminal/terminal_backend.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>

#include "platform/backend.h"

void StartTerminalBackend() {}
std::int64_t BackendNowUs() { return 0; }
void BackendWaitUntil(std::int64_t) {}
void BackendWaitForInput() { std::exit(1); }
void BackendPollInput() {}
void BackendPresent() {}
void BackendRetraceStarted() {}
WallTime BackendWallTime() { return {0, 0, 0, 0}; }
void BackendEndProgram(int exit_code) { std::exit(exit_code); }

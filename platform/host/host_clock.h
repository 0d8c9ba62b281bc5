// The real machine's clocks, for the backends that run on one (the headless backend keeps its
// own virtual time).
#pragma once

#include <cstdint>

#include "platform/pc/backend.h"

// Microseconds on the monotonic clock.
std::int64_t HostMonotonicUs();

// The local time of day, to the hundredth of a second, as the DOS clock reads it.
WallTime HostWallTime();

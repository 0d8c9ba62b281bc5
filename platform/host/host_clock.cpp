/*
 * Reads two POSIX clocks and truncates each to its caller's unit.
 */
#include "platform/host/host_clock.h"

#include <time.h>

std::int64_t HostMonotonicUs() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<std::int64_t>(now.tv_sec) * 1'000'000 + now.tv_nsec / 1000;
}

WallTime HostWallTime() {
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  tm local{};
  const time_t seconds = now.tv_sec;
  localtime_r(&seconds, &local);
  // Rounds down to hundredths: 987'654'321 ns / 10'000'000 gives 98, within 0 to 99.
  return {local.tm_hour, local.tm_min, local.tm_sec, static_cast<int>(now.tv_nsec / 10'000'000)};
}

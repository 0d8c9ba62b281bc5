// DOS function 2Ch, the time of day: the random source's seed.
#pragma once

#include <cstdint>

struct DosTime {
  std::uint8_t hour, minute, second, hundredths;
};
DosTime DosGetTime();

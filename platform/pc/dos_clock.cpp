// From the backend's wall clock.
#include "platform/pc/dos_clock.h"

#include "platform/pc/backend.h"

DosTime DosGetTime() {
  const WallTime t = BackendWallTime();
  return {static_cast<std::uint8_t>(t.hour), static_cast<std::uint8_t>(t.minute),
          static_cast<std::uint8_t>(t.second), static_cast<std::uint8_t>(t.hundredths)};
}

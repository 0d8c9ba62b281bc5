// The VGA's input status register 1 (3DAh): bit 3 is set while the display is in vertical retrace.
// The retrace comes 70 times a second and is computed from the emulated clock, never polled for.
#pragma once

#include <cstdint>

inline constexpr std::int64_t kFramePeriodUs = 1'000'000 / 70;  // 14285 us, 70 Hz
inline constexpr std::int64_t kRetraceLengthUs = 64;            // two scan lines of 449

// 3DAh (read). Bit 3: vertical retrace in progress. A program polls this in a loop; so that such a
// loop never spins, a read that would give the same bit 3 as the read before it first sleeps until
// the bit changes. At the start of every retrace the frame is presented, as a display would show
// it.
std::uint8_t Port3DARead();

void ResetVgaStatus();

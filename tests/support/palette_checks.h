// The DAC's registers held to a whole palette, with the first entry that differs named; and the
// 16 attribute colours of mode 3 as a monitor shows them, written out, for the tests that check
// what the terminal, the window and the PNG export draw with.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <cstdint>

#include "platform/pc/vga_dac.h"

// Whether the DAC holds this palette in every register.
inline testing::AssertionResult DacHolds(const std::array<DacColour, 256>& palette) {
  for (std::size_t i = 0; i < palette.size(); ++i) {
    const DacColour& now = DacRegisters[i];
    if (now == palette[i]) continue;
    return testing::AssertionFailure()
           << "DAC register " << i << " is " << int{now.red} << "," << int{now.green} << ","
           << int{now.blue} << ", not " << int{palette[i].red} << "," << int{palette[i].green}
           << "," << int{palette[i].blue};
  }
  return testing::AssertionSuccess();
}

// Attribute colours 0..15 after mode 3 is set, as 00RRGGBBh.
inline constexpr std::array<std::uint32_t, 16> kMode3Colours = {
    0x000000, 0x0000AA, 0x00AA00, 0x00AAAA, 0xAA0000, 0xAA00AA, 0xAA5500, 0xAAAAAA,
    0x555555, 0x5555FF, 0x55FF55, 0x55FFFF, 0xFF5555, 0xFF55FF, 0xFFFF55, 0xFFFFFF};

// The VGA palette as the program uses it: single DAC entries through the ports, a copy of the
// whole palette taken at start, blacking out, the 64-step fades, and the 16 attribute colours'
// default DAC values.
#pragma once

#include <array>
#include <cstdint>

#include "platform/pc/vga_dac.h"

// The palette in force at start, all 256 entries; written once by SavePalette.
extern std::array<DacColour, 256> SavedPalette;

// The standard 16 text colours, for the DAC entries AttributePaletteRegisters names.
inline constexpr std::array<DacColour, 16> DefaultPalette = {{
    {0x00, 0x00, 0x00},
    {0x00, 0x00, 0x2A},
    {0x00, 0x2A, 0x00},
    {0x00, 0x2A, 0x2A},
    {0x2A, 0x00, 0x00},
    {0x2A, 0x00, 0x2A},
    {0x2A, 0x15, 0x00},
    {0x2A, 0x2A, 0x2A},
    {0x15, 0x15, 0x15},
    {0x15, 0x15, 0x3F},
    {0x15, 0x3F, 0x15},
    {0x15, 0x3F, 0x3F},
    {0x3F, 0x15, 0x15},
    {0x3F, 0x15, 0x3F},
    {0x3F, 0x3F, 0x15},
    {0x3F, 0x3F, 0x3F},
}};

// Returns at the start of the next vertical retrace.
void WaitRetrace();
void GetDacEntry(std::uint8_t index, std::uint8_t& red, std::uint8_t& green, std::uint8_t& blue);
void SetDacEntry(std::uint8_t index, std::uint8_t red, std::uint8_t green, std::uint8_t blue);
void SavePalette();
void BlackPalette();
// 64 steps towards black (entries 1..255), one per retrace.
void FadeOut();
// 64 steps towards SavedPalette (entries 0..255), one per retrace.
void FadeIn();

// The VGA palette as the program uses it: single DAC entries through the ports, a copy of the
// whole palette taken at start, blacking out, the 64-step fades, and the tables that map the 16
// attribute colours to DAC entries and their default colours.
#pragma once

#include <array>
#include <cstdint>

// One DAC register: red, green, blue, 0..63 each.
struct DacEntry {
  std::uint8_t red, green, blue;
};

// The palette in force at start, all 256 entries; written once by SavePalette.
extern std::array<DacEntry, 256> SavedPalette;

// The DAC register that shows attribute colour k.
inline constexpr std::array<std::uint8_t, 16> ColourDacIndex = {
    0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x14, 0x07, 0x38, 0x39, 0x3A, 0x3B, 0x3C, 0x3D, 0x3E, 0x3F};

// The standard 16 text colours.
inline constexpr std::array<DacEntry, 16> DefaultPalette = {{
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

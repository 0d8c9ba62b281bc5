// The VGA's colour registers (the DAC): 256 entries of red, green and blue, 6 bits each, reached
// through ports 3C7h, 3C8h and 3C9h; and the attribute controller's palette registers, which pick
// the DAC entry that shows each of the 16 attribute colours.
#pragma once

#include <array>
#include <cstdint>

// One DAC register: red, green and blue, 0..63 each.
struct DacColour {
  std::uint8_t red, green, blue;
  bool operator==(const DacColour&) const = default;
};

// A colour as a display shows a DAC register: red, green and blue, 0..255 each.
struct Rgb8 {
  std::uint8_t red, green, blue;
  bool operator==(const Rgb8&) const = default;
};

// The colour as one 00RRGGBBh word: a pixel of the window's frame, a 24-bit terminal colour.
inline constexpr std::uint32_t PackedRgb(Rgb8 rgb) {
  return static_cast<std::uint32_t>(rgb.red) << 16 | static_cast<std::uint32_t>(rgb.green) << 8 |
         rgb.blue;
}

// The DAC's registers as the hardware holds them.
extern std::array<DacColour, 256> DacRegisters;

// Bumped whenever a register changes, so that a backend sees a palette change without comparing.
extern std::uint32_t DacChangeCount;

// The attribute controller's 16 palette registers as mode 3 sets them: attribute colour k shows
// DAC entry AttributePaletteRegisters[k].
inline constexpr std::array<std::uint8_t, 16> AttributePaletteRegisters = {
    0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x14, 0x07, 0x38, 0x39, 0x3A, 0x3B, 0x3C, 0x3D, 0x3E, 0x3F};

// 3C7h (write): DAC read index. The next three reads of 3C9h return red, green and blue of this
// entry; after the blue the read index moves on to the next entry.
void Port3C7Write(std::uint8_t index);

// 3C8h (write): DAC write index. The next three writes to 3C9h set red, green and blue of this
// entry; the entry changes once its blue is written, then the write index moves on.
void Port3C8Write(std::uint8_t index);

// 3C9h (read/write): DAC data, one component per access in the order red, green, blue. Only the
// low 6 bits of a written value count; a read gives 0..63.
std::uint8_t Port3C9Read();
void Port3C9Write(std::uint8_t value);

// Loads the palette that setting video mode 3 loads: entries 0..63 the 64 colours of the
// rgbRGB scheme, 64..255 black.
void LoadMode3Palette();

// The colour that attribute colour k (0..15) shows now, the DAC's 6 bits widened to 8.
Rgb8 AttributeColourRgb(int colour);

// All 16 attribute colours as they show now: what the terminal and the window draw with.
std::array<Rgb8, 16> CurrentAttributeColours();

// Restores the DAC to its state after power-on (mode 3 palette, indexes and steps reset).
void ResetDac();

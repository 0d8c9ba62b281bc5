// The VGA's colour registers (the DAC): 256 entries of red, green and blue, 6 bits each, reached
// through ports 3C7h, 3C8h and 3C9h; and the attribute controller's palette registers, which pick
// the DAC entry that shows each of the 16 attribute colours.
#pragma once

#include <array>
#include <cstdint>

struct DacColour {
  std::uint8_t red, green, blue;  // 0..63 each
};

// The DAC's registers as the hardware holds them.
extern std::array<DacColour, 256> DacRegisters;

// Bumped whenever a register changes, so that the presenter knows to look at the colours again.
extern std::uint32_t DacChangeCount;

// The attribute controller's 16 palette registers as mode 3 sets them: attribute colour k shows
// DAC entry AttributePaletteRegisters[k].
extern const std::array<std::uint8_t, 16> AttributePaletteRegisters;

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

// The colour that attribute colour k (0..15) shows now, in 8-bit components (the presenter's view).
struct Rgb8 {
  std::uint8_t red, green, blue;
};
Rgb8 AttributeColourRgb(int colour);

// Restores the DAC to its state after power-on (mode 3 palette, indexes and steps reset).
void ResetDac();

#include "platform/pc/vga_dac.h"

std::array<DacColour, 256> DacRegisters{};
std::uint32_t DacChangeCount = 0;

namespace {

std::uint8_t read_index = 0;
std::uint8_t read_step = 0;  // 0 red, 1 green, 2 blue
std::uint8_t write_index = 0;
std::uint8_t write_step = 0;
DacColour write_latch{};  // components written so far for the entry at write_index

}  // namespace

void Port3C7Write(std::uint8_t index) {
  read_index = index;
  read_step = 0;
}

void Port3C8Write(std::uint8_t index) {
  write_index = index;
  write_step = 0;
}

std::uint8_t Port3C9Read() {
  const DacColour& entry = DacRegisters[read_index];
  const std::uint8_t value = read_step == 0 ? entry.red : read_step == 1 ? entry.green : entry.blue;
  if (++read_step == 3) {
    read_step = 0;
    ++read_index;
  }
  return value;
}

void Port3C9Write(std::uint8_t value) {
  value &= 0x3F;
  if (write_step == 0) write_latch.red = value;
  if (write_step == 1) write_latch.green = value;
  if (write_step == 2) write_latch.blue = value;
  if (++write_step == 3) {
    DacColour& entry = DacRegisters[write_index];
    if (entry != write_latch) {
      entry = write_latch;
      ++DacChangeCount;
    }
    write_step = 0;
    ++write_index;
  }
}

void LoadMode3Palette() {
  // Entry bits: 0 blue 2/3, 1 green 2/3, 2 red 2/3, 3 blue 1/3, 4 green 1/3, 5 red 1/3.
  for (int i = 0; i < 256; ++i) {
    DacColour colour{0, 0, 0};
    if (i < 64) {
      colour.blue = static_cast<std::uint8_t>((i & 1 ? 0x2A : 0) + (i & 8 ? 0x15 : 0));
      colour.green = static_cast<std::uint8_t>((i & 2 ? 0x2A : 0) + (i & 16 ? 0x15 : 0));
      colour.red = static_cast<std::uint8_t>((i & 4 ? 0x2A : 0) + (i & 32 ? 0x15 : 0));
    }
    DacRegisters[i] = colour;
  }
  ++DacChangeCount;
}

Rgb8 AttributeColourRgb(int colour) {
  const DacColour& entry = DacRegisters[AttributePaletteRegisters[colour & 15]];
  // 6-bit to 8-bit the way the DAC's output spans the range: 63 is full intensity.
  auto scale = [](std::uint8_t v) { return static_cast<std::uint8_t>((v * 255 + 31) / 63); };
  return {scale(entry.red), scale(entry.green), scale(entry.blue)};
}

std::array<Rgb8, 16> CurrentAttributeColours() {
  std::array<Rgb8, 16> colours{};
  for (int k = 0; k < 16; ++k) colours[static_cast<std::size_t>(k)] = AttributeColourRgb(k);
  return colours;
}

void ResetDac() {
  read_index = read_step = write_index = write_step = 0;
  write_latch = {};
  LoadMode3Palette();
}

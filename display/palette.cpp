#include "display/palette.h"

#include "platform/pc/vga_dac.h"
#include "platform/pc/vga_status.h"

std::array<DacColour, 256> SavedPalette{};

namespace {

constexpr int kFadeSteps = 64;

std::uint8_t step_down(std::uint8_t v) {
  return v > 0 ? static_cast<std::uint8_t>(v - 1) : v;
}
std::uint8_t step_up(std::uint8_t v, std::uint8_t target) {
  return v < target ? static_cast<std::uint8_t>(v + 1) : v;
}

}  // namespace

void WaitRetrace() {
  while (Port3DARead() & 0x08) {
  }
  while (!(Port3DARead() & 0x08)) {
  }
}

void GetDacEntry(std::uint8_t index, std::uint8_t& red, std::uint8_t& green, std::uint8_t& blue) {
  Port3C7Write(index);
  red = Port3C9Read();
  green = Port3C9Read();
  blue = Port3C9Read();
}

void SetDacEntry(std::uint8_t index, std::uint8_t red, std::uint8_t green, std::uint8_t blue) {
  Port3C8Write(index);
  Port3C9Write(red);
  Port3C9Write(green);
  Port3C9Write(blue);
}

void SavePalette() {
  for (int i = 0; i < 256; ++i) {
    DacColour& e = SavedPalette[i];
    GetDacEntry(static_cast<std::uint8_t>(i), e.red, e.green, e.blue);
  }
}

void BlackPalette() {
  WaitRetrace();
  for (int i = 0; i < 256; ++i) SetDacEntry(static_cast<std::uint8_t>(i), 0, 0, 0);
}

void FadeOut() {
  for (int step = 0; step < kFadeSteps; ++step) {
    WaitRetrace();
    for (int i = 1; i < 256; ++i) {
      std::uint8_t r, g, b;
      GetDacEntry(static_cast<std::uint8_t>(i), r, g, b);
      SetDacEntry(static_cast<std::uint8_t>(i), step_down(r), step_down(g), step_down(b));
    }
  }
}

void FadeIn() {
  for (int step = 0; step < kFadeSteps; ++step) {
    WaitRetrace();
    for (int i = 0; i < 256; ++i) {
      std::uint8_t r, g, b;
      GetDacEntry(static_cast<std::uint8_t>(i), r, g, b);
      const DacColour& target = SavedPalette[i];
      SetDacEntry(static_cast<std::uint8_t>(i), step_up(r, target.red), step_up(g, target.green),
                  step_up(b, target.blue));
    }
  }
}

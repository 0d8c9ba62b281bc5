// The headless PC's screen after a key script, and how closely a picture of any size shows it:
// the end-to-end tests of the window program and of the web page hold their pixels to it.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

#include "platform/pc/text_memory.h"
#include "platform/pc/vga_dac.h"
#include "platform/raster/console_font.h"
#include "platform/raster/vga_renderer.h"

// The time of day the program under test is given at start (the window through
// TESSERAE_VGA_TIME_OF_DAY, the page through its clock), so that it seeds the random source as the
// headless PC does and draws the same speckles in every dialog frame.
inline constexpr int kScreensHour = 12, kScreensMinute = 34, kScreensSecond = 56,
                     kScreensHundredths = 78;

// What the headless PC shows once the program, given these keys, waits for the next one (or has
// ended).
struct ScreenState {
  std::array<Cell, kScreenCells> cells{};
  std::array<Rgb8, 16> colours{};
  int column = 0, row = 0;
  std::uint8_t first = 0, last = 0;
};

// The program run from its start on the headless PC, in the current folder, at the time of day
// above. The editor's state (the canvas among it) stays as the keys left it.
ScreenState HeadlessScreenAfter(const std::vector<std::uint16_t>& keys);

// The screen's frame in each phase of blinking characters and of the cursor, scaled into fit in a
// picture of width x height 00RRGGBBh pixels, row by row, black outside fit.
struct ScaledScreen {
  int width = 0, height = 0;
  std::vector<std::vector<Pixel>> phases;
};
ScaledScreen ScaleScreen(const ScreenState& state, const ConsoleFont& font, const FrameRect& fit,
                         int width, int height);

// Where pixels differ from a phase of the screen.
struct PixelRegion {
  int left = 0, top = 0, right = -1, bottom = -1;  // inclusive; empty when right < left
  int first_x = 0, first_y = 0;                    // the first pixel that differs, row by row
  Pixel first_got = 0, first_expected = 0;         // and its colours
};

// How many of the picture's pixels (pixel_at(i) for i row by row) differ from the screen in the
// phase closest to them: 0 when they show the screen exactly. Where they differ in that phase goes
// into where when one is given.
int PixelsDifferingInClosestPhase(const ScaledScreen& screen,
                                  const std::function<Pixel(std::size_t)>& pixel_at,
                                  PixelRegion* where = nullptr);

#include "tests/support/headless_screens.h"

#include <algorithm>
#include <memory>

#include "canvas/canvas.h"
#include "editor/program_entry.h"
#include "platform/headless/headless.h"
#include "platform/pc/video_bios.h"

ScreenState HeadlessScreenAfter(const std::vector<std::uint16_t>& keys) {
  headless::Reset();
  ResetEditorState();
  headless::SetWallTime(kScreensHour, kScreensMinute, kScreensSecond, kScreensHundredths);
  for (std::uint16_t key : keys) headless::PushKeyCode(key);
  try {
    headless::RunToEnd([] { RunProgram(); });
  } catch (const headless::ScriptExhausted&) {
  }
  return {TextScreen,    CurrentAttributeColours(), BiosCursorColumn,
          BiosCursorRow, CursorFirstLine,           CursorLastLine};
}

ScaledScreen ScaleScreen(const ScreenState& state, const ConsoleFont& font, const FrameRect& fit,
                         int width, int height) {
  ScaledScreen screen{width, height, {}};
  auto frame = std::make_unique<VgaFrame>();
  for (bool blink_on : {true, false}) {
    for (bool cursor_on : {true, false}) {
      RenderVgaFrame({state.cells, state.colours, blink_on, cursor_on, state.column, state.row,
                      state.first, state.last},
                     font, *frame);
      std::vector<Pixel> picture(static_cast<std::size_t>(width) * height, 0);
      ScaleFrameLines(*frame, fit, 0, kFrameHeight - 1, picture.data(), width);
      // Phases that look alike (nothing blinks, no cursor) are compared once.
      if (std::find(screen.phases.begin(), screen.phases.end(), picture) == screen.phases.end())
        screen.phases.push_back(std::move(picture));
    }
  }
  return screen;
}

int PixelsDifferingInClosestPhase(const ScaledScreen& screen,
                                  const std::function<Pixel(std::size_t)>& pixel_at,
                                  PixelRegion* where) {
  // The pixels once, then each phase: a match ends at once, and only a miss is counted.
  const std::size_t count = static_cast<std::size_t>(screen.width) * screen.height;
  std::vector<Pixel> pixels(count);
  for (std::size_t at = 0; at < count; ++at) pixels[at] = pixel_at(at);
  for (const std::vector<Pixel>& phase : screen.phases) {
    if (phase == pixels) return 0;
  }
  int best = -1;
  for (const std::vector<Pixel>& phase : screen.phases) {
    int differing = 0;
    PixelRegion region;
    for (std::size_t at = 0; at < count; ++at) {
      if (pixels[at] == phase[at]) continue;
      const int x = static_cast<int>(at % screen.width), y = static_cast<int>(at / screen.width);
      if (differing++ == 0) region = {x, y, x, y, x, y, pixels[at], phase[at]};
      region.left = std::min(region.left, x);
      region.top = std::min(region.top, y);
      region.right = std::max(region.right, x);
      region.bottom = std::max(region.bottom, y);
    }
    if (best < 0 || differing < best) {
      best = differing;
      if (where) *where = region;
    }
  }
  return best;
}

/*
 * Draws the text screen into a shared pixel frame and hands the changed rows to a display through
 * its callbacks. StartPixelFrames must come first: until then presenting, titles and input polling
 * do nothing. Polling or a direct call leads to PresentPixelFrame, which compares the screen with
 * the last one drawn and asks the pacer before drawing.
 */
#include "platform/raster/pixel_presenter.h"

#include <algorithm>
#include <string>

#include "platform/host/frame_pacer.h"
#include "platform/host/host_clock.h"
#include "platform/host/keeping.h"
#include "platform/pc/keyboard_buffer.h"
#include "platform/pc/text_frame.h"

ConsoleFont PixelFont;
VgaFrame PixelFrame;

namespace {

PixelDisplay display{};
bool started = false;
FramePacer pacer;  // when frames go out and when the next wait ends
// What the last frame was drawn from; a frame goes out only when this changes or the display
// needs its picture again.
ShownScreen shown;
bool display_needs_frame = true;
std::uint32_t title_shown = 0;

TextFrame screen_at(std::int64_t now_us) {
  return CurrentTextFrame(BlinkPhaseOn(now_us), CursorBlinkOn(now_us));
}

}  // namespace

void StartPixelFrames(const PixelDisplay& shown_on) {
  display = shown_on;
  pacer.WindowMeasured(true);
  started = true;
}

bool PixelFramesStarted() {
  return started;
}

// Makes the next frame a whole one even if the screen is unchanged.
void PixelPictureLost() {
  display_needs_frame = true;
  pacer.ForgetLastFrame();
}

// When the pacer refuses, the shown state and the flag stay untouched, so a later call still finds
// the change. The flag is cleared before put_rows, so a loss reported during that call is kept for
// the next frame.
void PresentPixelFrame(std::int64_t now_us) {
  if (!started) return;
  const TextFrame screen = screen_at(now_us);
  if (!display_needs_frame && !DiffersFromShown(shown, screen, PixelFont)) return;
  if (!pacer.RenderNow(now_us)) return;
  const RowSet rows = DrawScreenChanges(screen, PixelFont, display_needs_frame, shown, PixelFrame);
  const bool whole = display_needs_frame;
  display_needs_frame = false;
  display.put_rows(rows, whole);
  pacer.FrameQueued(now_us);
}

void PresentLastPixelFrame(std::int64_t now_us) {
  if (!started) return;
  PixelPictureLost();
  PresentPixelFrame(now_us);
}

void ShowPixelTitle() {
  if (!started || KeepingTitleSerial() == title_shown) return;
  title_shown = KeepingTitleSerial();
  const std::string title = std::string(KeepingTitle()) + " - " + display.program;
  display.put_title(title.c_str());
}

std::int64_t NextPixelFrameDue(std::int64_t now_us) {
  return NextScreenDue(pacer, screen_at(now_us), PixelFont, now_us);
}

void PollPixelInput() {
  if (!started) return;
  display.take_input();
  const std::int64_t now = HostMonotonicUs();
  if (pacer.PresentAfterPoll(now, KeyboardHasKey())) PresentPixelFrame(now);
}

// Rounds up, so 1 us left gives 1 ms rather than a zero timeout; a past wake time gives 0, and
// kNeverUs gives -1.
int SleepTimeoutMs(std::int64_t now_us, std::int64_t wake_us) {
  if (wake_us == kNeverUs) return -1;
  return static_cast<int>(std::clamp<std::int64_t>((wake_us - now_us + 999) / 1000, 0, 1'000'000));
}

// Every wait ends in one asynchronous sleep: a promise the page resolves on a key, or on a timer
// set only when something is due (a deferred frame, a blink phase, a retrace the program waits
// for); with nothing due there is no timer at all. Keys come through Emscripten's HTML5 key
// callbacks, which run while the program sleeps and only queue the key and wake the sleeper.
#include "platform/web/web_backend.h"

#include <emscripten.h>
#include <emscripten/html5.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <string>
#include <string_view>

#include "platform/backend.h"
#include "platform/frame_pacer.h"
#include "platform/host_clock.h"
#include "platform/host_waits.h"
#include "platform/keeping.h"
#include "platform/pc/keyboard_buffer.h"
#include "platform/pc/text_frame.h"
#include "platform/web/web_keys.h"
#include "platform/window/console_font.h"
#include "platform/window/vga_renderer.h"

// The page's side: the canvas's 2D context, the sleeper's promise and its timer. Module.tesserae
// holds them, so that the page's own script (and a test) can see when the program sleeps.
// clang-format off
EM_JS(void, web_start_page, (), {
  const canvas = Module['canvas'] || document.getElementById('canvas');
  canvas.width = 720;
  canvas.height = 400;
  Module.tesserae = {
    context: canvas.getContext('2d', {alpha: false}),
    wake: null,
    timer: null,
    frames: 0,
    ended: null,
  };
});

EM_JS(void, web_put_lines, (const std::uint8_t* rgba, int first_line, int lines), {
  const t = Module.tesserae;
  const bytes = new Uint8ClampedArray(HEAPU8.buffer, rgba + first_line * 720 * 4, lines * 720 * 4);
  t.context.putImageData(new ImageData(bytes, 720, lines), 0, first_line);
  t.frames++;
});

EM_JS(void, web_wake, (), {
  const t = Module.tesserae;
  if (t && t.wake) {
    const wake = t.wake;
    t.wake = null;
    if (t.timer !== null) clearTimeout(t.timer);
    t.timer = null;
    wake();
  }
});

// Resolves on web_wake or after timeout_ms (none when negative).
EM_ASYNC_JS(void, web_sleep, (int timeout_ms), {
  await new Promise(resolve => {
    const t = Module.tesserae;
    t.wake = resolve;
    t.timer = timeout_ms >= 0 ? setTimeout(() => {
      t.timer = null;
      t.wake = null;
      resolve();
    }, timeout_ms) : null;
  });
});

EM_JS(void, web_set_title, (const char* title), {
  document.title = UTF8ToString(title);
});

EM_JS(void, web_copy_text, (const char* utf8), {
  const text = UTF8ToString(utf8);
  if (navigator.clipboard && navigator.clipboard.writeText)
    navigator.clipboard.writeText(text).catch(() => {});
});

EM_JS(void, web_ended, (int exit_code), {
  Module.tesserae.ended = exit_code;
  if (Module['onEnded']) Module['onEnded'](exit_code);
});
// clang-format on

namespace {

constexpr const char* kTitle = "tesserae";

bool started = false;
bool keyboard_closed = false;  // the program reads no more keys: key events are dropped
ConsoleFont font;
VgaFrame frame;                                                 // the last frame drawn
std::array<std::uint8_t, kFrameWidth * kFrameHeight * 4> rgba;  // the same as the canvas takes it
FramePacer pacer;                    // when frames go out and the next wait ends
std::deque<KeyStroke> pending_keys;  // typed, waiting for room in the buffer

// What the last frame was drawn from; a frame goes out only when this changes.
struct DrawnFrame {
  std::array<Cell, kScreenCells> cells{};
  std::array<Rgb8, 16> colours{};
  bool blink_on = true;
  bool cursor_on = true;
  int cursor_column = -1, cursor_row = -1;
  std::uint8_t first_line = 0, last_line = 0;
};
DrawnFrame shown;
bool page_needs_frame = true;

TextFrame screen_at(std::int64_t now_us) {
  return CurrentTextFrame(BlinkPhaseOn(now_us), CursorBlinkOn(now_us));
}

// Whether this screen looks different from the last frame: a blink phase counts only where
// something blinks, the cursor's only while it shows.
bool differs_from_shown(const TextFrame& screen) {
  if (screen.cells != shown.cells || screen.colours != shown.colours) return true;
  if (screen.blink_on != shown.blink_on && HasBlinkingPixels(screen, font)) return true;
  const bool cursor = CursorShows(screen);
  if (cursor != (shown.cursor_column >= 0)) return true;
  return cursor &&
         (screen.cursor_on != shown.cursor_on || screen.cursor_column != shown.cursor_column ||
          screen.cursor_row != shown.cursor_row || screen.cursor_first_line != shown.first_line ||
          screen.cursor_last_line != shown.last_line);
}

void remember_shown(const TextFrame& screen) {
  shown.cells = screen.cells;
  shown.colours = screen.colours;
  shown.blink_on = screen.blink_on;
  shown.cursor_on = screen.cursor_on;
  const bool cursor = CursorShows(screen);
  shown.cursor_column = cursor ? screen.cursor_column : -1;
  shown.cursor_row = cursor ? screen.cursor_row : -1;
  shown.first_line = screen.cursor_first_line;
  shown.last_line = screen.cursor_last_line;
}

// The frame's 00RRGGBBh pixels as the canvas's RGBA bytes, and onto the canvas.
void put_frame() {
  for (std::size_t i = 0; i < frame.size(); ++i) {
    const Pixel pixel = frame[i];
    rgba[i * 4] = static_cast<std::uint8_t>(pixel >> 16);
    rgba[i * 4 + 1] = static_cast<std::uint8_t>(pixel >> 8);
    rgba[i * 4 + 2] = static_cast<std::uint8_t>(pixel);
    rgba[i * 4 + 3] = 0xFF;
  }
  web_put_lines(rgba.data(), 0, kFrameHeight);
}

// Presents the emulated screen if it changed, at most once per retrace period.
void present_frame(std::int64_t now_us) {
  if (!started) return;
  const TextFrame screen = screen_at(now_us);
  if (!page_needs_frame && !differs_from_shown(screen)) return;
  if (!pacer.RenderNow(now_us)) return;
  RenderVgaFrame(screen, font, frame);
  remember_shown(screen);
  page_needs_frame = false;
  put_frame();
  pacer.FrameQueued(now_us);
}

std::uint32_t title_shown = 0;

// The named picture's name and state in the page's title.
void show_title() {
  if (KeepingTitleSerial() == title_shown) return;
  title_shown = KeepingTitleSerial();
  const std::string title = std::string(KeepingTitle()) + " - " + kTitle;
  web_set_title(title.c_str());
}

void put_key(KeyStroke key) {
  if (!keyboard_closed) pending_keys.push_back(key);
}

// Browsers on some systems report AltGr as Ctrl and Alt held together; a character that is not
// the key's own letter or digit then is the layout's third level.
bool looks_like_alt_graph(const EmscriptenKeyboardEvent& event) {
  if (!event.ctrlKey || !event.altKey) return false;
  const std::string_view key = event.key;
  if (key.size() != 1) return key.size() > 1 && static_cast<unsigned char>(key[0]) >= 0x80;
  const char c = key[0];
  return !((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'));
}

// A key-down: its key stroke or text into the queue, the sleeper woken. True (the browser does not
// act on the key) for every key the editor takes.
EM_BOOL take_key_down(int, const EmscriptenKeyboardEvent* event, void*) {
  if (event->metaKey) return EM_FALSE;  // the system's and the browser's own chords
  BrowserKeyDown key;
  key.key = event->key;
  key.code = event->code;
  key.shift = event->shiftKey;
  key.alt_graph = looks_like_alt_graph(*event);
  key.ctrl = event->ctrlKey && !key.alt_graph;
  key.alt = event->altKey && !key.alt_graph;
  const BrowserKeyAction action = TakeBrowserKeyDown(key);
  if (action.down.stroke) put_key(*action.down.stroke);
  if (action.down.ctrl_break) put_key(PressCtrlBreak());
  if (action.text) TypeWindowText(*action.text, put_key);
  web_wake();
  return action.taken ? EM_TRUE : EM_FALSE;
}

// Moves typed keys into the keyboard buffer as far as it has room; the rest wait their turn.
void take_keys() {
  if (keyboard_closed) pending_keys.clear();
  while (!pending_keys.empty() && KeyboardKeyCount() < kKeyboardBufferSize) {
    KeyboardPutKey(pending_keys.front());
    pending_keys.pop_front();
  }
}

// When the next piece of work is due: the pacer's deferred frame or character blink, and the
// cursor's own blink phase while the cursor shows.
std::int64_t next_due(std::int64_t now_us) {
  const TextFrame screen = screen_at(now_us);
  std::int64_t due = pacer.WakeAt(now_us, HasBlinkingPixels(screen, font));
  if (CursorShows(screen)) due = std::min(due, (now_us / kCursorPhaseUs + 1) * kCursorPhaseUs);
  return due;
}

// Sleeps until a key comes or wake_us passes; the key callbacks have queued what came.
void sleep_until(std::int64_t now_us, std::int64_t wake_us) {
  int timeout_ms = -1;
  if (wake_us != kNeverUs) {
    // Rounded up: waking a little early would only loop here again.
    timeout_ms =
        static_cast<int>(std::clamp<std::int64_t>((wake_us - now_us + 999) / 1000, 0, 1'000'000));
  }
  web_sleep(timeout_ms);
  take_keys();
}

// The page's parts of the wait loop the backends on the real machine share.
constexpr HostWaitParts kWaitParts{
    HostMonotonicUs,
    present_frame,
    [](std::int64_t) { take_keys(); },
    [](std::int64_t now_us) {
      show_title();
      present_frame(now_us);
    },
    next_due,
    sleep_until,
    nullptr,
};

}  // namespace

void StartWebBackend() {
  std::string error, note;
  if (!LoadChosenConsoleFont(nullptr, kWebConsoleFont, font, error, note)) {
    std::fprintf(stderr, "tesserae: %s\n", error.c_str());
    std::exit(1);
  }
  if (!note.empty()) std::fprintf(stderr, "tesserae: %s\n", note.c_str());
  if (chdir(kWebPictureFolder) != 0) std::fprintf(stderr, "tesserae: no %s\n", kWebPictureFolder);
  web_start_page();
  emscripten_set_keydown_callback(EMSCRIPTEN_EVENT_TARGET_WINDOW, nullptr, EM_TRUE, take_key_down);
  pacer.WindowMeasured(true);
  started = true;
}

const HostWaitParts& HostBackendWaitParts() {
  return kWaitParts;
}

void BackendPollInput() {
  if (!started) return;
  take_keys();
  const std::int64_t now = HostMonotonicUs();
  if (pacer.PresentAfterPoll(now, KeyboardHasKey())) present_frame(now);
}

void BackendCloseKeyboard() {
  keyboard_closed = true;
  pending_keys.clear();
}

void BackendPresent() {
  present_frame(HostMonotonicUs());
}

void BackendRetraceStarted() {
  present_frame(HostMonotonicUs());
}

WallTime BackendWallTime() {
  return HostWallTime();
}

// The closing banner stays on the canvas; the page is told the program has ended.
void BackendEndProgram(int exit_code) {
  if (started) {
    pacer.ForgetLastFrame();
    page_needs_frame = true;
    present_frame(HostMonotonicUs());
    web_ended(exit_code);
  }
  std::fflush(stdout);
  std::fflush(stderr);
  KeepingReport();
  emscripten_force_exit(exit_code);
  std::abort();  // emscripten_force_exit does not return
}

// The browser's clipboard, where the page may write it (a secure context: 127.0.0.1 is one).
void BackendCopyText(std::string_view utf8) {
  if (!started) return;
  const std::string text(utf8);
  web_copy_text(text.c_str());
}

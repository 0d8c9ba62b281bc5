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
#include <string>
#include <string_view>
#include <vector>

#include "platform/host/frame_pacer.h"
#include "platform/host/host_clock.h"
#include "platform/host/host_waits.h"
#include "platform/host/keeping.h"
#include "platform/host/pending_keys.h"
#include "platform/pc/backend.h"
#include "platform/pc/keyboard_buffer.h"
#include "platform/pc/text_frame.h"
#include "platform/raster/console_font.h"
#include "platform/raster/screen_changes.h"
#include "platform/raster/vga_renderer.h"
#include "platform/web/web_files.h"
#include "platform/web/web_keys.h"

// The page's side, in page_script.js: the canvas, the sleeper's promise and its timer, the title,
// the clipboard and the end. Module.tesserae holds their state.
extern "C" {
void web_start_page();
// The room above the controls in device pixels, as width * 65536 + height.
int web_room();
// The canvas's backing store of backing_width x backing_height pixels shown over width x height
// device pixels, centred above the controls.
void web_size_canvas(int backing_width, int backing_height, int width, int height);
// The canvas's rectangle at x, y of width by height from RGBA bytes (the canvas's width a line).
void web_put_rect(const std::uint8_t* rgba, int canvas_width, int x, int y, int width, int height);
void web_frame_shown();
// Ends the sleep now, if the program sleeps.
void web_wake();
// Sleeps until web_wake, or timeout_ms (no limit when negative): the one call that sleeps.
void web_sleep(int timeout_ms);
void web_set_title(const char* title);
void web_copy_text(const char* utf8);
void web_ended(int exit_code);
}

namespace {

constexpr const char* kTitle = "tesserae";

bool started = false;
bool ended = false;  // after the program's end the browser has its keys back
ConsoleFont font;
VgaFrame frame;     // the emulated screen as the VGA draws it
ShownScreen shown;  // what frame was last drawn from
FramePacer pacer;   // when frames go out and the next wait ends
bool page_needs_frame = true;

// The canvas: the frame scaled by the window's own scaling to its backing store, as the window
// would draw it, and the same as the RGBA bytes the canvas takes (what it shows, so that only the
// pixels that changed go out).
FrameRect backing{0, 0, 0, 0};
std::vector<Pixel> picture;
std::vector<std::uint8_t> rgba;

TextFrame screen_at(std::int64_t now_us) {
  return CurrentTextFrame(BlinkPhaseOn(now_us), CursorBlinkOn(now_us));
}

// The screen's area for the room the page has: a whole multiple of 720x540 (each frame line a
// whole number of rows, each pixel column repeated evenly) wherever one fits, else the largest
// 4:3 area, scaled down as the window scales.
void fit_canvas() {
  const int room = web_room();
  const int width = room >> 16, height = room & 0xFFFF;
  const int whole = std::min(width / 720, height / 540);
  FrameRect shown_at{0, 0, 0, 0};
  if (whole >= 1) {
    // The window at k x 720x540 repeats each pixel column k times and shows each row the frame
    // line under its centre: the page draws those rows at 720 wide and the browser repeats the
    // columns, exactly, at a k-th of the pixels to put.
    shown_at = {0, 0, 720 * whole, 540 * whole};
    backing = {0, 0, 720, 540 * whole};
  } else {
    const FrameRect fit = FitFrameToWindow(width, height);
    shown_at = {0, 0, std::max(fit.width, 1), std::max(fit.height, 1)};
    backing = shown_at;
  }
  web_size_canvas(backing.width, backing.height, shown_at.width, shown_at.height);
  const auto pixels =
      static_cast<std::size_t>(backing.width) * static_cast<std::size_t>(backing.height);
  picture.assign(pixels, 0);
  rgba.assign(pixels * 4, 0);
  page_needs_frame = true;
  pacer.ForgetLastFrame();
}

// Scales the frame's text rows in the set onto the canvas and puts just the pixels that changed,
// as one rectangle a run of rows: a cursor blink sends its cell, not its row.
void show_rows(const RowSet& rows) {
  ForEachRowRun(rows, [](int first_row, int last_row) {
    const RowSpan span =
        ScaleFrameLines(frame, backing, first_row * kCellHeight, (last_row + 1) * kCellHeight - 1,
                        picture.data(), backing.width);
    if (span.first > span.last) return;
    int left = backing.width, right = -1, top = backing.height, bottom = -1;
    for (int y = span.first; y <= span.last; ++y) {
      const std::size_t line =
          static_cast<std::size_t>(y) * static_cast<std::size_t>(backing.width);
      for (int x = 0; x < backing.width; ++x) {
        const Pixel pixel = picture[line + static_cast<std::size_t>(x)];
        std::uint8_t* out = &rgba[(line + static_cast<std::size_t>(x)) * 4];
        const std::uint8_t red = static_cast<std::uint8_t>(pixel >> 16),
                           green = static_cast<std::uint8_t>(pixel >> 8),
                           blue = static_cast<std::uint8_t>(pixel);
        if (out[0] == red && out[1] == green && out[2] == blue && out[3] == 0xFF) continue;
        out[0] = red;
        out[1] = green;
        out[2] = blue;
        out[3] = 0xFF;
        left = std::min(left, x);
        right = std::max(right, x);
        top = std::min(top, y);
        bottom = std::max(bottom, y);
      }
    }
    // Rows drawn again with no pixel changed (new text on a black palette) still go out whole,
    // as the window sends them: the frame is there to be seen, if only as black.
    if (right < left) {
      left = 0;
      right = backing.width - 1;
      top = span.first;
      bottom = span.last;
    }
    web_put_rect(rgba.data(), backing.width, left, top, right - left + 1, bottom - top + 1);
  });
  web_frame_shown();
}

// Presents the emulated screen if it changed, at most once per retrace period.
void present_frame(std::int64_t now_us) {
  if (!started) return;
  const TextFrame screen = screen_at(now_us);
  if (!page_needs_frame && !DiffersFromShown(shown, screen, font)) return;
  if (!pacer.RenderNow(now_us)) return;
  const RowSet rows = DrawScreenChanges(screen, font, page_needs_frame, shown, frame);
  page_needs_frame = false;
  show_rows(rows);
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
// act on the key) for every key the editor takes, while the program runs.
EM_BOOL take_key_down(int, const EmscriptenKeyboardEvent* event, void*) {
  if (ended || event->metaKey) return EM_FALSE;  // the system's and the browser's own chords
  BrowserKeyDown key;
  key.key = event->key;
  key.code = event->code;
  key.shift = event->shiftKey;
  key.alt_graph = looks_like_alt_graph(*event);
  key.ctrl = event->ctrlKey && !key.alt_graph;
  key.alt = event->altKey && !key.alt_graph;
  const BrowserKeyAction action = TakeBrowserKeyDown(key);
  if (action.down.stroke) PutPendingKey(*action.down.stroke);
  if (action.down.ctrl_break) PutPendingKey(PressCtrlBreak());
  if (action.text) TypeWindowText(*action.text, PutPendingKey);
  web_wake();
  return action.taken ? EM_TRUE : EM_FALSE;
}

// A new size or pixel ratio: the canvas is sized again and drawn whole at the next wait.
EM_BOOL take_resize(int, const EmscriptenUiEvent*, void*) {
  if (ended) return EM_FALSE;
  fit_canvas();
  web_wake();
  return EM_FALSE;
}

std::int64_t next_due(std::int64_t now_us) {
  return NextScreenDue(pacer, screen_at(now_us), font, now_us);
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
  TakePendingKeys();
}

// The page's parts of the wait loop the backends on the real machine share.
constexpr HostWaitParts kWaitParts{
    HostMonotonicUs,
    present_frame,
    [](std::int64_t) { TakePendingKeys(); },
    [](std::int64_t now_us) {
      StoreKeptWebPicture();
      show_title();
      present_frame(now_us);
    },
    next_due,
    sleep_until,
    nullptr,
};

}  // namespace

const ConsoleFont& WebConsoleFont() {
  return font;
}

void StartWebBackend() {
  std::string error, note;
  if (!LoadChosenConsoleFont(nullptr, kWebConsoleFont, font, error, note)) {
    std::fprintf(stderr, "tesserae: %s\n", error.c_str());
    std::exit(1);
  }
  if (!note.empty()) std::fprintf(stderr, "tesserae: %s\n", note.c_str());
  if (chdir(kWebPictureFolder) != 0) std::fprintf(stderr, "tesserae: no %s\n", kWebPictureFolder);
  web_start_page();
  fit_canvas();
  emscripten_set_keydown_callback(EMSCRIPTEN_EVENT_TARGET_WINDOW, nullptr, EM_TRUE, take_key_down);
  emscripten_set_resize_callback(EMSCRIPTEN_EVENT_TARGET_WINDOW, nullptr, EM_FALSE, take_resize);
  StartWebFiles();
  pacer.WindowMeasured(true);
  started = true;
}

const HostWaitParts& HostBackendWaitParts() {
  return kWaitParts;
}

void BackendPollInput() {
  if (!started) return;
  TakePendingKeys();
  const std::int64_t now = HostMonotonicUs();
  if (pacer.PresentAfterPoll(now, KeyboardHasKey())) present_frame(now);
}

void BackendCloseKeyboard() {
  ClosePendingKeys();
}

WallTime BackendWallTime() {
  return HostWallTime();
}

// The closing banner stays on the canvas and the page offers to start again. The program does
// not exit: the picture stays on the canvas for the downloads, and nothing runs from here on.
void BackendEndProgram(int exit_code) {
  if (started) {
    pacer.ForgetLastFrame();
    page_needs_frame = true;
    present_frame(HostMonotonicUs());
  }
  StoreKeptWebPicture();
  std::fflush(stdout);
  std::fflush(stderr);
  SayWhereThePictureWent();
  ended = true;
  ClosePendingKeys();
  web_ended(exit_code);
  for (;;) web_sleep(-1);
}

// The browser's clipboard, where the page may write it (a secure context: 127.0.0.1 is one).
void BackendCopyText(std::string_view utf8) {
  if (!started) return;
  const std::string text(utf8);
  web_copy_text(text.c_str());
}

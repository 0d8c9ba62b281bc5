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

#include "platform/host/host_clock.h"
#include "platform/host/host_waits.h"
#include "platform/host/keeping.h"
#include "platform/host/pending_keys.h"
#include "platform/pc/backend.h"
#include "platform/pc/keyboard_buffer.h"
#include "platform/raster/console_font.h"
#include "platform/raster/pixel_presenter.h"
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

bool ended = false;  // after the program's end the browser has its keys back

// The canvas: the frame scaled by the window's own scaling to its backing store, as the window
// would draw it, and the same as the RGBA bytes the canvas takes (what it shows, so that only the
// pixels that changed go out).
FrameRect backing{0, 0, 0, 0};
std::vector<Pixel> picture;
std::vector<std::uint8_t> rgba;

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
  PixelPictureLost();
}

// Scales the frame's text rows in the set onto the canvas and puts just the pixels that changed,
// as one rectangle a run of rows: a cursor blink sends its cell, not its row. The canvas has no
// border of its own to draw: a whole frame is its every row.
void show_rows(const RowSet& rows, bool) {
  ForEachRowRun(rows, [](int first_row, int last_row) {
    const RowSpan span =
        ScaleFrameLines(PixelFrame, backing, first_row * kCellHeight,
                        (last_row + 1) * kCellHeight - 1, picture.data(), backing.width);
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

// Sleeps until a key comes or wake_us passes; the key callbacks have queued what came.
void sleep_until(std::int64_t now_us, std::int64_t wake_us) {
  web_sleep(SleepTimeoutMs(now_us, wake_us));
  TakePendingKeys();
}

// The page's parts of the wait loop the backends on the real machine share.
constexpr HostWaitParts kWaitParts{
    HostMonotonicUs,
    PresentPixelFrame,
    [](std::int64_t) { TakePendingKeys(); },
    [](std::int64_t now_us) {
      StoreKeptWebPicture();
      ShowPixelTitle();
      PresentPixelFrame(now_us);
    },
    NextPixelFrameDue,
    sleep_until,
    nullptr,
};

constexpr PixelDisplay kDisplay{show_rows, web_set_title, TakePendingKeys, kTitle};

}  // namespace

const ConsoleFont& WebConsoleFont() {
  return PixelFont;
}

void StartWebBackend() {
  std::string error, note;
  if (!LoadChosenConsoleFont(nullptr, kWebConsoleFont, PixelFont, error, note)) {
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
  StartPixelFrames(kDisplay);
}

const HostWaitParts& HostBackendWaitParts() {
  return kWaitParts;
}

void BackendPollInput() {
  PollPixelInput();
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
  PresentLastPixelFrame(HostMonotonicUs());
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
  if (!PixelFramesStarted()) return;
  const std::string text(utf8);
  web_copy_text(text.c_str());
}

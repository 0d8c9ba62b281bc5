// Every wait sleeps in SDL's event wait until an event or the next thing to show (a deferred
// frame, a blink phase of the characters or the cursor) is due; with none pending it sleeps
// without a timeout. When frames go out is the frame pacer's decision, as in the terminal.
#include "platform/window/window_backend.h"

#include <SDL.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/host/host_clock.h"
#include "platform/host/host_waits.h"
#include "platform/host/keeping.h"
#include "platform/host/pending_keys.h"
#include "platform/pc/backend.h"
#include "platform/pc/keyboard_buffer.h"
#include "platform/pc/text_frame.h"
#include "platform/pc/video_bios.h"
#include "platform/raster/console_font.h"
#include "platform/raster/pixel_presenter.h"
#include "platform/raster/terminal_colours.h"
#include "platform/raster/vga_renderer.h"
#include "platform/raster/window_keys.h"
#include "platform/window/colour_depth.h"
#include "platform/window/time_of_day.h"

namespace {

constexpr const char* kTitle = "tesserae-vga";

SDL_Window* window = nullptr;
std::vector<Pixel> staging;          // the window's picture, when its surface is not in 00RRGGBBh
std::optional<WallTime> fixed_time;  // the time of day the DOS clock reads, when one is given

// A call into SDL that may wait on the X server, which holds it for as long as the server is
// frozen: a keep that falls due meanwhile is made from the keeping's timer.
template <typename Call>
auto on_display(Call call) {
  KeepingBlockingCallBegins();
  const auto result = call();
  KeepingBlockingCallEnds();
  return result;
}

// Draws the frame's text rows in the set into the window, scaled, and shows just those (on an
// idle screen, a cursor blink costs one row of cells, a few blinking cells their rows); with the
// border, the black around the picture as well, after a resize or when the window lost its
// picture. The window's own surface keeps its picture between frames, so nothing else is drawn.
void show_rows(const RowSet& rows, bool border) {
  SDL_Surface* surface = SDL_GetWindowSurface(window);
  if (surface == nullptr) return;
  const FrameRect fit = FitFrameToWindow(surface->w, surface->h);
  const bool direct = surface->format->format == SDL_PIXELFORMAT_RGB888;
  if (!direct) staging.resize(static_cast<std::size_t>(surface->w) * surface->h);
  if (SDL_MUSTLOCK(surface)) SDL_LockSurface(surface);
  Pixel* pixels = direct ? static_cast<Pixel*>(surface->pixels) : staging.data();
  const int pitch = direct ? surface->pitch / static_cast<int>(sizeof(Pixel)) : surface->w;
  if (border) std::fill_n(pixels, static_cast<std::size_t>(pitch) * surface->h, Pixel{0});
  std::vector<SDL_Rect> rects;
  ForEachRowRun(rows, [&](int first_row, int last_row) {
    const RowSpan span = ScaleFrameLines(PixelFrame, fit, first_row * kCellHeight,
                                         (last_row + 1) * kCellHeight - 1, pixels, pitch);
    if (span.first <= span.last)
      rects.push_back({fit.x, span.first, fit.width, span.last - span.first + 1});
  });
  if (!direct) {
    auto convert = [&](int first, int count) {
      const auto from = static_cast<std::size_t>(first) * surface->w;
      SDL_ConvertPixels(surface->w, count, SDL_PIXELFORMAT_RGB888, staging.data() + from,
                        surface->w * static_cast<int>(sizeof(Pixel)), surface->format->format,
                        static_cast<std::uint8_t*>(surface->pixels) + first * surface->pitch,
                        surface->pitch);
    };
    if (border) {
      convert(0, surface->h);
    } else {
      for (const SDL_Rect& rect : rects) convert(rect.y, rect.h);
    }
  }
  if (SDL_MUSTLOCK(surface)) SDL_UnlockSurface(surface);
  if (border) {
    on_display([] { return SDL_UpdateWindowSurface(window); });
  } else if (!rects.empty()) {
    on_display([&rects] {
      return SDL_UpdateWindowSurfaceRects(window, rects.data(), static_cast<int>(rects.size()));
    });
  }
}

// The window was closed: the program ends as a terminal hang-up ends it, leaving nothing behind
// (the X server frees the window with the connection). Not through SDL_Quit: SDL wakes its own
// event wait with a message to the window over a second connection, sent as the close came in;
// when the server takes the window's destruction first, closing that connection reads back the
// error, and Xlib's default handler printed it and ended the program with 1 (5 closes in 51
// while the window tests ran on a busy machine).
[[noreturn]] void window_closed() {
  KeepOnTheWayOut();
  SayWhereThePictureWent();
  std::_Exit(128 + 1);
}

void set_title(const char* title) {
  on_display([title] {
    SDL_SetWindowTitle(window, title);
    return 0;
  });
}

// The key unit's copy of SDL's values, which lets it build without SDL.
static_assert(sdl_key::kReturn == SDLK_RETURN && sdl_key::kEscape == SDLK_ESCAPE &&
              sdl_key::kBackspace == SDLK_BACKSPACE && sdl_key::kTab == SDLK_TAB &&
              sdl_key::kSpace == SDLK_SPACE && sdl_key::kDelete == SDLK_DELETE);
static_assert(sdl_key::kF1 == SDLK_F1 && sdl_key::kF12 == SDLK_F12 &&
              sdl_key::kPause == SDLK_PAUSE && sdl_key::kInsert == SDLK_INSERT &&
              sdl_key::kHome == SDLK_HOME && sdl_key::kPageUp == SDLK_PAGEUP &&
              sdl_key::kEnd == SDLK_END && sdl_key::kPageDown == SDLK_PAGEDOWN &&
              sdl_key::kRight == SDLK_RIGHT && sdl_key::kLeft == SDLK_LEFT &&
              sdl_key::kDown == SDLK_DOWN && sdl_key::kUp == SDLK_UP &&
              sdl_key::kUnknownKey == SDL_SCANCODE_TO_KEYCODE(SDL_SCANCODE_UNKNOWN));
static_assert(sdl_key::kKpDivide == SDLK_KP_DIVIDE && sdl_key::kKpEnter == SDLK_KP_ENTER &&
              sdl_key::KeypadDigit(1) == SDLK_KP_1 && sdl_key::KeypadDigit(9) == SDLK_KP_9 &&
              sdl_key::KeypadDigit(0) == SDLK_KP_0 && sdl_key::kKpPeriod == SDLK_KP_PERIOD);
static_assert(sdl_key::kLeftShift == KMOD_LSHIFT && sdl_key::kRightShift == KMOD_RSHIFT &&
              sdl_key::kLeftCtrl == KMOD_LCTRL && sdl_key::kRightCtrl == KMOD_RCTRL &&
              sdl_key::kLeftAlt == KMOD_LALT && sdl_key::kRightAlt == KMOD_RALT &&
              sdl_key::kNumLock == KMOD_NUM && sdl_key::kModeSwitch == KMOD_MODE);

// A key press as the BIOS would put it in its buffer. SDL queues the key's own text right after
// its key-down, in the same batch: the key decides, seeing the event queued next, whether that
// is its own text and whether it is typed; a text it swallows goes from the queue here.
void take_key_down(const SDL_Keysym& keysym) {
  SDL_Event next;
  std::optional<std::string_view> next_text;
  if (SDL_PeepEvents(&next, 1, SDL_PEEKEVENT, SDL_FIRSTEVENT, SDL_LASTEVENT) == 1 &&
      next.type == SDL_TEXTINPUT)
    next_text = next.text.text;
  const KeyDownAction action = TakeWindowKeyDown({keysym.sym, keysym.mod}, next_text);
  if (action.swallows_next_text)
    SDL_PeepEvents(&next, 1, SDL_GETEVENT, SDL_TEXTINPUT, SDL_TEXTINPUT);
  if (action.stroke) PutPendingKey(*action.stroke);
  if (action.ctrl_break) PutPendingKey(PressCtrlBreak());
}

// A text event types its characters, whether a key-down came before it or not.
void take_text(std::string_view utf8) {
  TypeWindowText(utf8, PutPendingKey);
}

// Alt-Enter and F11 (without Shift, Ctrl or Alt) switch between the window and the whole screen;
// the PC never sees them. Enter gives no text event, nor does F11, so no text is left to swallow.
bool switches_full_screen(const SDL_Keysym& keysym) {
  const bool alt = (keysym.mod & KMOD_ALT) != 0, ctrl = (keysym.mod & KMOD_CTRL) != 0;
  if (keysym.sym == SDLK_F11) return !alt && !ctrl && !(keysym.mod & KMOD_SHIFT);
  return (keysym.sym == SDLK_RETURN || keysym.sym == SDLK_KP_ENTER) && alt && !ctrl;
}

// The desktop's own resolution, not a mode change: the picture is scaled to it as to any window.
// The window comes back at the size it had.
void switch_full_screen() {
  const bool full = (SDL_GetWindowFlags(window) & SDL_WINDOW_FULLSCREEN) != 0;
  SDL_SetWindowFullscreen(window, full ? 0 : SDL_WINDOW_FULLSCREEN_DESKTOP);
  PixelPictureLost();
}

void take_event(const SDL_Event& event) {
  switch (event.type) {
    case SDL_QUIT: window_closed();
    case SDL_KEYDOWN:
      if (switches_full_screen(event.key.keysym)) {
        if (!event.key.repeat) switch_full_screen();
        break;
      }
      take_key_down(event.key.keysym);
      break;
    case SDL_TEXTINPUT: take_text(event.text.text); break;
    case SDL_WINDOWEVENT:
      if (event.window.event == SDL_WINDOWEVENT_CLOSE) window_closed();
      if (event.window.event == SDL_WINDOWEVENT_EXPOSED ||
          event.window.event == SDL_WINDOWEVENT_SIZE_CHANGED)
        PixelPictureLost();
      break;
    default: break;
  }
}

void take_events() {
  SDL_Event event;
  while (on_display([&event] { return SDL_PollEvent(&event); })) take_event(event);
  TakePendingKeys();
}

// Sleeps in SDL's event wait until an event or wake_us, and takes the event.
void sleep_until(std::int64_t now_us, std::int64_t wake_us) {
  const int timeout_ms = SleepTimeoutMs(now_us, wake_us);
  SDL_Event event;
  if (on_display([&event, timeout_ms] { return SDL_WaitEventTimeout(&event, timeout_ms); }))
    take_event(event);
}

// The window's parts of the wait loop the three backends on the real machine share.
constexpr HostWaitParts kWaitParts{
    HostMonotonicUs,
    PresentPixelFrame,
    [](std::int64_t) { take_events(); },
    [](std::int64_t now_us) {
      ShowPixelTitle();
      PresentPixelFrame(now_us);
    },
    NextPixelFrameDue,
    sleep_until,
    nullptr,
};

constexpr PixelDisplay kDisplay{show_rows, set_title, take_events, kTitle};

// The window's first size: scale times 720x540 when asked, else twice or once that, where the
// columns scale evenly; the largest 4:3 that the desktop has room for when that does not fit.
void start_size(int scale, int& width, int& height) {
  SDL_Rect room{0, 0, 1440, 1080};
  if (SDL_GetDisplayUsableBounds(0, &room) != 0) room = {0, 0, 1440, 1080};
  for (int factor : {scale > 0 ? scale : 2, scale > 0 ? scale : 1}) {
    width = kFrameWidth * factor;
    height = width * 3 / 4;
    if (width <= room.w && height <= room.h) return;
  }
  const FrameRect fit = FitFrameToWindow(room.w, room.h);
  width = std::max(fit.width, 1);
  height = std::max(fit.height, 1);
}

[[noreturn]] void sdl_failed(const char* what) {
  std::fprintf(stderr, "tesserae-vga: %s: %s\n", what, SDL_GetError());
  SDL_Quit();
  std::exit(1);
}

// What the closing rows become on standard output: in the terminal's colours on a terminal, as
// plain text elsewhere.
std::string closing_rows() {
  const TextFrame screen = CurrentTextFrame(true, true);
  if (isatty(STDOUT_FILENO))
    return MainScreenText(screen, BiosCursorRow, ColoursOfTerminal(FactsFromEnvironment()));
  return MainScreenText(screen, BiosCursorRow, TerminalColours{}, MainScreenColours::kPlainText);
}

}  // namespace

void StartWindowBackend(int start_scale) {
  std::string error, note;
  if (!LoadChosenConsoleFont(std::getenv(kConsoleFontVariable), kDefaultConsoleFont, PixelFont,
                             error, note)) {
    std::fprintf(stderr, "tesserae-vga: %s\n", error.c_str());
    std::exit(1);
  }
  if (!note.empty()) std::fprintf(stderr, "tesserae-vga: %s\n", note.c_str());
  if (const char* time = std::getenv(kTimeOfDayVariable); time && *time) {
    fixed_time = ParseTimeOfDay(time);
    if (!fixed_time) {
      std::fprintf(stderr, "tesserae-vga: %s must be HH:MM:SS.hh, not \"%s\"\n", kTimeOfDayVariable,
                   time);
      std::exit(1);
    }
  }
  // Signals keep their usual meaning: SDL would otherwise turn them into a quit event. Those that
  // end the program keep the named picture first.
  SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
  InstallKeepingSignalHandlers();
  // The window's own surface, not a texture behind it: it keeps its picture between frames, so
  // a frame sends only the rows that changed, and no 3D driver is loaded.
  SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
  if (SDL_Init(SDL_INIT_VIDEO) != 0) sdl_failed("cannot start the video");
  // Without a display SDL falls back to a driver that shows nothing, and the program would wait
  // unseen for keys that never come. Such a driver is taken only when asked for by name.
  const std::string_view driver = SDL_GetCurrentVideoDriver() ? SDL_GetCurrentVideoDriver() : "";
  const char* asked = std::getenv("SDL_VIDEODRIVER");
  if ((driver == "offscreen" || driver == "dummy") && (asked == nullptr || driver != asked)) {
    std::fprintf(stderr, "tesserae-vga: no display: set DISPLAY, or use tesserae in a terminal\n");
    SDL_Quit();
    std::exit(1);
  }
  int width = 0, height = 0;
  start_size(start_scale, width, height);
  window = SDL_CreateWindow(kTitle, SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, width, height,
                            SDL_WINDOW_RESIZABLE);
  if (window == nullptr) sdl_failed("cannot open a window");
  const SDL_Surface* surface = SDL_GetWindowSurface(window);
  if (surface == nullptr) sdl_failed("cannot draw in the window");
  const std::string depth =
      ApproximateColoursNote(surface->format->BitsPerPixel, surface->format->BytesPerPixel);
  if (!depth.empty()) std::fprintf(stderr, "tesserae-vga: %s\n", depth.c_str());
  SDL_StartTextInput();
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
  if (fixed_time) return *fixed_time;
  return HostWallTime();
}

void BackendEndProgram(int exit_code) {
  std::string after;
  if (PixelFramesStarted()) {
    // The last frame shows before the window goes.
    PresentLastPixelFrame(HostMonotonicUs());
    if (exit_code == 0) after = closing_rows();
    // The window goes now; SDL_Quit would also unload the X libraries, and what they still hold
    // would then count as leaked at exit (under the leak checker, an exit code of 1).
    SDL_DestroyWindow(window);
  }
  std::fwrite(after.data(), 1, after.size(), stdout);
  // Out before anything at exit can end the process another way.
  std::fflush(stdout);
  SayWhereThePictureWent();
  std::exit(exit_code);
}

// The window's clipboard. On X11 it stays owned by this program: it is gone once the program ends
// (a clipboard manager, where one runs, keeps a copy).
void BackendCopyText(std::string_view utf8) {
  if (!PixelFramesStarted()) return;
  const std::string text(utf8);        // SDL takes a C string
  SDL_SetClipboardText(text.c_str());  // a failure leaves the clipboard as it was, unseen
}

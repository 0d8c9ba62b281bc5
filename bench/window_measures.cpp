#include "bench/window_measures.h"

#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include "bench/process_measures.h"
#include "tests/support/processes.h"
#include "tests/support/spawned.h"

// Xlib last: its macros (None, Status, Bool) would otherwise reach the headers above.
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/extensions/Xdamage.h>
#include <X11/keysym.h>

namespace bench {

namespace {

namespace fs = std::filesystem;

// SDL sends one put-image for each rectangle of a frame and then waits for the server, so the
// damage of one frame lands within a millisecond or so; frames at 70 Hz are 14 ms apart.
constexpr std::int64_t kFrameGapUs = 3000;
constexpr int kQuietMs = 300;
// The cursor's phase is 8 retrace periods (114 ms), the characters' 16; anything sooner is a
// frame of something moving.
constexpr std::int64_t kBlinkPhaseAtLeastUs = 100'000;
constexpr int kIdleMs = 10'000;
// Single key presses timed to their frames: this many Right, then as many Left, far enough apart
// (about three retrace periods) that each has a frame of its own.
constexpr int kMovesEachWay = 50;
constexpr int kMoveSpacingMs = 40;
// A move's frame later than this waited for something: most take about half a millisecond.
constexpr double kSlowUs = 2000;

// The screen of the benchmark's Xvfb: the program opens its window at twice 720 wide, as on a
// desktop of that size.
constexpr const char* kScreen = "1600x1200x24";

std::string ProgramPath() {
  return TESSERAE_VGA_BINARY;
}

// A window that goes away while the benchmark attaches to it is no fault of the program.
int IgnoreXErrors(Display*, XErrorEvent*) {
  return 0;
}

// One presented frame: the damage events that landed together, their bounding box, and when the
// first and last arrived.
struct WindowFrame {
  std::int64_t first_us = 0, last_us = 0;
  int events = 0;
  int left = 0, top = 0, right = 0, bottom = 0;
  int Height() const { return bottom - top; }
};

// The benchmark's connection to its Xvfb. Every top-level window gets a Damage object as soon as
// it is created, before it can draw; the first top-level window mapped is the program's. Events
// are read only inside Pump, so every wait goes through it and each event's time is when Pump
// found it on the socket.
class Watcher {
 public:
  explicit Watcher(const std::string& display_name) {
    display_ = XOpenDisplay(display_name.c_str());
    if (display_ == nullptr) throw std::runtime_error("cannot open " + display_name);
    XSetErrorHandler(IgnoreXErrors);
    int error_base = 0, major = 0, minor = 0;
    if (!XDamageQueryExtension(display_, &damage_event_base_, &error_base))
      throw std::runtime_error("Xvfb has no DAMAGE extension");
    int xtest_event = 0;
    if (!XTestQueryExtension(display_, &xtest_event, &error_base, &major, &minor))
      throw std::runtime_error("Xvfb has no XTEST extension");
    root_ = XDefaultRootWindow(display_);
    XSelectInput(display_, root_, SubstructureNotifyMask);
    XSync(display_, False);
  }
  ~Watcher() { XCloseDisplay(display_); }
  Watcher(const Watcher&) = delete;
  Watcher& operator=(const Watcher&) = delete;

  // Forgets the last program's window, for the next program.
  void Forget() {
    window_ = 0;
    frames_.clear();
    sizes_.clear();
  }

  bool Mapped() const { return window_ != 0; }
  const std::vector<WindowFrame>& frames() const { return frames_; }
  int width() const { return width_; }
  int height() const { return height_; }

  // A frame no taller than one text row (and its rounding): the cursor's blink, a typed key.
  bool RowFrame(const WindowFrame& frame) const { return frame.Height() <= height_ / 25 + 2; }
  bool Whole(const WindowFrame& frame) const {
    return frame.left == 0 && frame.top == 0 && frame.right == width_ && frame.bottom == height_;
  }

  // Reads events until done() holds or timeout_ms passes; false at the timeout.
  bool Pump(const std::function<bool()>& done, int timeout_ms) {
    const std::int64_t deadline = NowUs() + std::int64_t{timeout_ms} * 1000;
    for (;;) {
      const std::int64_t now = NowUs();
      TakePending(now);
      if (done()) return true;
      if (now >= deadline) return false;
      pollfd in{XConnectionNumber(display_), POLLIN, 0};
      poll(&in, 1, static_cast<int>(std::min<std::int64_t>((deadline - now) / 1000 + 1, 1000)));
    }
  }

  void PumpFor(int ms) {
    Pump([] { return false; }, ms);
  }

  // Reads events until the time (to the next millisecond).
  void PumpUntil(std::int64_t until_us) {
    const std::int64_t left_us = until_us - NowUs();
    if (left_us > 0) PumpFor(static_cast<int>((left_us + 999) / 1000));
  }

  // Until no frame came at the frame rate for quiet_ms, only blink phases (which are 8 retrace
  // periods apart at the least); false when frames still come so at timeout_ms.
  bool WaitSettled(int quiet_ms, int timeout_ms) {
    return Pump(
        [&] {
          std::int64_t last = settle_from_;
          for (std::size_t i = frames_.size(); i-- > 1;) {
            if (Animated(i)) {
              last = std::max(last, frames_[i].last_us);
              break;
            }
          }
          return NowUs() - last >= std::int64_t{quiet_ms} * 1000;
        },
        timeout_ms);
  }

  // Whether frame i came sooner after the one before than any blink phase could bring it.
  bool Animated(std::size_t i) const {
    return i > 0 && frames_[i].first_us - frames_[i - 1].first_us < kBlinkPhaseAtLeastUs;
  }

  // Until a frame taller than a row follows frame `after`.
  bool WaitScreenFrame(std::size_t after, int timeout_ms) {
    return Pump(
        [&] {
          for (std::size_t i = after; i < frames_.size(); ++i) {
            if (!RowFrame(frames_[i])) return true;
          }
          return false;
        },
        timeout_ms);
  }

  // A key through XTest, with Alt held when alt; keysym as XStringToKeysym names it.
  void Key(const char* keysym, bool alt = false) {
    const KeyCode alt_code = XKeysymToKeycode(display_, XK_Alt_L);
    const KeyCode code = XKeysymToKeycode(display_, XStringToKeysym(keysym));
    if (code == 0) throw std::runtime_error(std::string("no key for ") + keysym);
    if (alt) XTestFakeKeyEvent(display_, alt_code, True, 0);
    XTestFakeKeyEvent(display_, code, True, 0);
    XTestFakeKeyEvent(display_, code, False, 0);
    if (alt) XTestFakeKeyEvent(display_, alt_code, False, 0);
    XFlush(display_);
  }

  // Lower-case letters and dots, a key each, apart as a typist's.
  void Type(const std::string& text) {
    for (char c : text) {
      const std::string name = c == '.' ? "period" : std::string(1, c);
      Key(name.c_str());
      PumpFor(30);
    }
  }

  // Waits run from now, not from a frame that came before.
  void SettleFromNow() { settle_from_ = NowUs(); }

  // A request's round trip to the server on this connection: an XSync. The events it brings in
  // are taken at once, as Pump would.
  double RoundTripUs() {
    const std::int64_t from = NowUs();
    XSync(display_, False);
    const std::int64_t to = NowUs();
    TakePending(to);
    return static_cast<double>(to - from);
  }

 private:
  void TakePending(std::int64_t now) {
    while (XPending(display_) > 0) {
      XEvent event;
      XNextEvent(display_, &event);
      Take(event, now);
    }
  }

  void Take(const XEvent& event, std::int64_t now) {
    if (event.type == damage_event_base_ + XDamageNotify) {
      const auto& damage = reinterpret_cast<const XDamageNotifyEvent&>(event);
      if (window_ == 0 || damage.drawable != window_) return;
      const XRectangle& a = damage.area;
      if (!frames_.empty() && now - frames_.back().last_us <= kFrameGapUs) {
        WindowFrame& f = frames_.back();
        f.last_us = now;
        ++f.events;
        f.left = std::min(f.left, int{a.x});
        f.top = std::min(f.top, int{a.y});
        f.right = std::max(f.right, a.x + a.width);
        f.bottom = std::max(f.bottom, a.y + a.height);
      } else {
        frames_.push_back({now, now, 1, a.x, a.y, a.x + a.width, a.y + a.height});
      }
      return;
    }
    switch (event.type) {
      case CreateNotify:
        if (event.xcreatewindow.parent == root_) {
          XDamageCreate(display_, event.xcreatewindow.window, XDamageReportRawRectangles);
          sizes_[event.xcreatewindow.window] = {event.xcreatewindow.width,
                                                event.xcreatewindow.height};
        }
        break;
      case ConfigureNotify:
        if (sizes_.contains(event.xconfigure.window))
          sizes_[event.xconfigure.window] = {event.xconfigure.width, event.xconfigure.height};
        break;
      case MapNotify:
        if (window_ == 0 && sizes_.contains(event.xmap.window)) {
          window_ = event.xmap.window;
          // No window manager gives it the focus, so the keys are sent to it.
          XSetInputFocus(display_, window_, RevertToPointerRoot, CurrentTime);
          XFlush(display_);
        }
        break;
      default: break;
    }
    if (window_ != 0 && sizes_.contains(window_)) {
      width_ = sizes_[window_].first;
      height_ = sizes_[window_].second;
    }
  }

  Display* display_ = nullptr;
  ::Window root_ = 0;
  ::Window window_ = 0;
  int damage_event_base_ = 0;
  std::map<::Window, std::pair<int, int>> sizes_;
  int width_ = 0, height_ = 0;
  std::vector<WindowFrame> frames_;
  std::int64_t settle_from_ = 0;
};

// The program under the benchmark's Xvfb, in the folder, at a fixed time of day (the same
// speckles in every dialog frame, run after run).
class Program {
 public:
  Program(const std::string& display, const std::string& folder) : folder_(folder) {
    started_us_ = NowUs();
    pid_ =
        Spawn({ProgramPath()},
              {"DISPLAY=" + display, "SDL_VIDEODRIVER=x11", "TESSERAE_VGA_TIME_OF_DAY=12:34:56.78"},
              Path("vga-stdout"), Path("vga-stderr"), folder);
    if (pid_ <= 0) throw std::runtime_error("cannot start " + ProgramPath());
  }
  ~Program() {
    if (pid_ <= 0) return;
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
  Program(const Program&) = delete;
  Program& operator=(const Program&) = delete;

  pid_t pid() const { return pid_; }
  std::int64_t started_us() const { return started_us_; }

  // The exit code, waiting at most timeout_ms; -1 when it did not end.
  int Exit(Watcher& watcher, int timeout_ms) {
    int status = 0;
    if (!watcher.Pump([&] { return waitpid(pid_, &status, WNOHANG) == pid_; }, timeout_ms))
      return -1;
    pid_ = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }

  void Stop() {
    kill(pid_, SIGTERM);
    waitpid(pid_, nullptr, 0);
    pid_ = -1;
  }

  [[noreturn]] void Fail(const std::string& why) const {
    std::string message = "tesserae-vga: " + why;
    const std::string err = ReadWholeFile(Path("vga-stderr"));
    if (!err.empty()) message += "; it wrote: " + err;
    throw std::runtime_error(message);
  }

 private:
  std::string Path(const char* name) const { return (fs::path(folder_) / name).string(); }

  std::string folder_;
  pid_t pid_ = -1;
  std::int64_t started_us_ = 0;
};

void ShowFrames(const char* what, const std::vector<WindowFrame>& frames, std::size_t first,
                std::size_t end, std::int64_t from_us) {
  std::fprintf(stderr, "%s: %zu frames\n", what, end - first);
  for (std::size_t i = first; i < end; ++i) {
    const WindowFrame& f = frames[i];
    std::fprintf(stderr, "  %4zu  +%8.2f ms  %d events over %.2f ms  %dx%d at %d,%d\n", i - first,
                 static_cast<double>(f.first_us - from_us) / 1000.0, f.events,
                 static_cast<double>(f.last_us - f.first_us) / 1000.0, f.right - f.left, f.Height(),
                 f.left, f.top);
  }
}

// Waits for the program's window and its first frame; the time from exec to that frame.
double FirstFrameMs(Watcher& watcher, Program& program) {
  if (!watcher.Pump([&] { return !watcher.frames().empty(); }, 10'000))
    program.Fail(watcher.Mapped() ? "no frame in its window" : "no window");
  return static_cast<double>(watcher.frames().front().first_us - program.started_us()) / 1000.0;
}

void Settle(Watcher& watcher, Program& program, const char* what) {
  watcher.SettleFromNow();
  if (!watcher.WaitSettled(kQuietMs, 10'000)) {
    const auto& f = watcher.frames();
    ShowFrames("last frames", f, f.size() > 20 ? f.size() - 20 : 0, f.size(), NowUs());
    program.Fail(std::string("still drawing: ") + what);
  }
}

// A key, the frame it brings, and the frames after it until they stop.
void KeyToNewScreen(Watcher& watcher, Program& program, const char* key, bool alt,
                    const char* what) {
  const std::size_t seen = watcher.frames().size();
  watcher.Key(key, alt);
  if (!watcher.WaitScreenFrame(seen, 5000)) program.Fail(std::string("no frame for ") + what);
  Settle(watcher, program, what);
}

// Single cursor moves on the editor screen, there and back so the cursor ends where it began, each
// given time for a frame of its own. A move's frame is the first after its key taller than a row:
// it draws the cursor's cell in the view and its column in the status line, while the cursor's
// blink draws one row alone. Its time runs from just before the key is sent to that frame's last
// damage. Halfway between keys, the round trip of the same connection, to read the time against.
void MeasureKeyToPixel(Watcher& watcher, Program& program, bool show, WindowFigures& figures) {
  const std::vector<WindowFrame>& frames = watcher.frames();
  const std::size_t first = frames.size();
  const std::int64_t from_us = NowUs();
  std::vector<double> latencies, trips;
  for (int i = 0; i < 2 * kMovesEachWay; ++i) {
    const char* key = i < kMovesEachWay ? "Right" : "Left";
    const std::string move = "cursor move " + std::to_string(i + 1) + " (" + key + ")";
    const std::size_t seen = frames.size();
    const std::int64_t sent = NowUs();
    watcher.Key(key);
    // The last frame may still grow: every frame since the key is looked at again.
    std::size_t shown = seen;
    const auto found = [&] {
      for (shown = seen; shown < frames.size(); ++shown) {
        if (!watcher.RowFrame(frames[shown])) return true;
      }
      return false;
    };
    if (!watcher.Pump(found, 2000)) {
      ShowFrames("frames since the move before", frames, seen > 0 ? seen - 1 : 0, frames.size(),
                 sent);
      program.Fail("no frame within 2 s for " + move);
    }
    // Once no damage has come for the gap that ends a frame, its last is known.
    watcher.PumpUntil(sent + kMoveSpacingMs * 500);
    for (int waits = 0; NowUs() - frames[shown].last_us <= kFrameGapUs; ++waits) {
      if (waits == 100) program.Fail("the frame of " + move + " does not end");
      watcher.PumpUntil(frames[shown].last_us + kFrameGapUs + 1000);
    }
    latencies.push_back(static_cast<double>(frames[shown].last_us - sent));
    trips.push_back(watcher.RoundTripUs());
    watcher.PumpUntil(sent + kMoveSpacingMs * 1000);
  }
  figures.key_to_pixel_moves = static_cast<int>(latencies.size());
  figures.key_to_pixel_slow.Add(static_cast<double>(
      std::count_if(latencies.begin(), latencies.end(), [](double us) { return us > kSlowUs; })));
  figures.key_to_pixel_p50_us.Add(Percentile(latencies, 50));
  figures.key_to_pixel_p99_us.Add(Percentile(latencies, 99));
  figures.round_trip_p50_us.Add(Percentile(trips, 50));
  figures.round_trip_p99_us.Add(Percentile(trips, 99));
  if (show) ShowFrames("cursor moves", frames, first, frames.size(), from_us);
}

double CpuPercent(std::int64_t cpu_ns, std::int64_t wall_us) {
  return wall_us > 0 ? 100.0 * static_cast<double>(cpu_ns) / (static_cast<double>(wall_us) * 1000.0)
                     : 0;
}

void RunSession(Watcher& watcher, const Xvfb& server, const std::string& folder, bool show,
                WindowFigures& figures) {
  watcher.Forget();
  Program program(server.display(), folder);
  figures.start_ms.Add(FirstFrameMs(watcher, program));
  figures.window_width = watcher.width();
  figures.window_height = watcher.height();

  // The title fades in and waits; its key is carried out as the first command.
  Settle(watcher, program, "title");
  KeyToNewScreen(watcher, program, "Home", false, "the title's key");
  MeasureKeyToPixel(watcher, program, show, figures);

  // Waiting for a key: the cursor's blink phases are all that should draw.
  Settle(watcher, program, "before idling");
  const std::size_t idle_first = watcher.frames().size();
  const std::int64_t idle_from = NowUs();
  const std::int64_t cpu_before = CpuNs(program.pid());
  const long switches_before = ContextSwitches(program.pid());
  watcher.PumpFor(kIdleMs);
  figures.idle_cpu_ms.Add(static_cast<double>(CpuNs(program.pid()) - cpu_before) / 1e6);
  figures.idle_wakeups.Add(static_cast<double>(ContextSwitches(program.pid()) - switches_before));
  const std::vector<WindowFrame>& frames = watcher.frames();
  figures.idle_frames.Add(static_cast<double>(frames.size() - idle_first));
  std::vector<double> gaps;
  for (std::size_t i = idle_first + 1; i < frames.size(); ++i)
    gaps.push_back(static_cast<double>(frames[i].first_us - frames[i - 1].first_us) / 1000.0);
  figures.idle_frame_gap_ms.Add(Median(gaps));
  if (show) ShowFrames("idle", frames, idle_first, frames.size(), idle_from);

  // The dense picture, through the Load File dialog.
  KeyToNewScreen(watcher, program, "l", true, "the Load File dialog");
  watcher.Type("dense.ans");
  KeyToNewScreen(watcher, program, "Return", false, "the picture");

  // The help screen: the editor fades out to black, the help screen fades in from black.
  Settle(watcher, program, "before help");
  const std::size_t first = watcher.frames().size();
  const std::int64_t cpu_at_key = CpuNs(program.pid());
  const std::int64_t server_at_key = CpuNs(server.pid());
  const std::int64_t key_us = NowUs();
  KeyToNewScreen(watcher, program, "h", true, "the help screen");
  const std::int64_t cpu_after = CpuNs(program.pid());
  const std::int64_t server_after = CpuNs(server.pid());
  if (show) ShowFrames("help", frames, first, frames.size(), key_us);
  std::size_t end = frames.size();
  while (end > first + 1 && !watcher.Animated(end - 1)) --end;  // blinks after the fades
  // Every frame of a fade is whole, as the palette changes; the help screen's text goes in between,
  // while the screen is black, as a frame of just the rows it changes. The fade-in counts from that
  // frame, as the terminal's does from the help screen's first.
  std::size_t text = first + 1;
  while (text < end && (watcher.Whole(frames[text]) || watcher.RowFrame(frames[text]))) ++text;
  if (text >= end)
    program.Fail("no frame of the help screen's text between the fades, in " +
                 std::to_string(end - first) + " frames");
  figures.fade_out_frames.Add(static_cast<double>(text - first));
  figures.fade_out_ms.Add(static_cast<double>(frames[text - 1].last_us - key_us) / 1000.0);
  figures.fade_in_frames.Add(static_cast<double>(end - text));
  figures.fade_in_ms.Add(static_cast<double>(frames[end - 1].last_us - frames[text - 1].last_us) /
                         1000.0);
  // Both fades' CPU time over both fades' time; the server's beside it, as it copies each frame.
  const std::int64_t fades_us = frames[end - 1].last_us - key_us;
  figures.fade_cpu_percent.Add(CpuPercent(cpu_after - cpu_at_key, fades_us));
  figures.fade_server_cpu_percent.Add(CpuPercent(server_after - server_at_key, fades_us));

  KeyToNewScreen(watcher, program, "Home", false, "leaving the help screen");
  watcher.Key("x", true);
  const int code = program.Exit(watcher, 10'000);
  if (code != 0) program.Fail("Alt-X ended with " + std::to_string(code));
}

}  // namespace

void MeasureWindow(const std::string& folder, int runs, int extra_starts, bool show,
                   WindowFigures& figures) {
  Xvfb server(kScreen);
  if (!server.started()) throw std::runtime_error("Xvfb did not start");
  Watcher watcher(server.display());
  for (int run = 0; run < runs; ++run) {
    std::fprintf(stderr, "window session %d of %d ...\n", run + 1, runs);
    RunSession(watcher, server, folder, show && run == 0, figures);
  }
  // Exec to the first frame, on its own.
  for (int i = 0; i < extra_starts; ++i) {
    watcher.Forget();
    Program program(server.display(), folder);
    figures.start_ms.Add(FirstFrameMs(watcher, program));
    program.Stop();
  }
}

std::string WindowBenchUnavailable() {
  if (ProgramPath().empty() || !fs::exists(ProgramPath()))
    return "tesserae-vga is not built (no SDL2)";
  if (FindOnPath("Xvfb").empty())
    return "Xvfb is not installed (tools/install-deps.sh installs it)";
  return "";
}

}  // namespace bench

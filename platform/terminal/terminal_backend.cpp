// The terminal backend: the emulated PC's clock, waits, keyboard and display on a real terminal.
// Every wait sleeps in ppoll until a key, a signal or the next thing to show (a deferred frame, a
// blink phase, the Esc timeout) is due; with none of those pending it sleeps without a timeout.
#include "platform/terminal/terminal_backend.h"

#include <poll.h>
#include <signal.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <limits>
#include <optional>
#include <string>

#include "platform/backend.h"
#include "platform/pc/keyboard_buffer.h"
#include "platform/pc/text_memory.h"
#include "platform/pc/vga_status.h"
#include "platform/pc/video_bios.h"
#include "platform/terminal/key_decoder.h"
#include "platform/terminal/presenter.h"
#include "platform/terminal/terminal_kind.h"
#include "platform/terminal/tty.h"

namespace {

// A lone ESC this long without a following byte is the Esc key.
constexpr std::int64_t kEscTimeoutUs = 40'000;
// The VGA blinks at 16 frames on, 16 frames off.
constexpr std::int64_t kBlinkPhaseUs = 16 * kFramePeriodUs;
// The start-up queries wait this long at most for the terminal's answers.
constexpr std::int64_t kQueryTimeoutUs = 200'000;
constexpr std::int64_t kNever = std::numeric_limits<std::int64_t>::max();

bool started = false;
TerminalKind kind;
std::optional<KeyDecoder> decoder;
std::optional<Presenter> presenter;
std::int64_t escape_deadline_us = kNever;  // when held-back key bytes are taken as they stand
std::string outbox;               // the part of the last frame the terminal has not taken yet
std::int64_t last_frame = -1;     // the retrace period (now / kFramePeriodUs) of the last frame
bool frame_deferred = false;      // a frame came too soon after the last; show it next period
TtySize window{0, 0};
bool too_small = false;           // the window cannot hold 80x25: a notice is shown instead
std::int64_t burst_started_us = kNever;  // since then keys have been handled with more waiting

std::int64_t Now() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<std::int64_t>(now.tv_sec) * 1'000'000 + now.tv_nsec / 1000;
}

// The terminal went away under us: nothing more can be shown, so end at once.
[[noreturn]] void TerminalGone() {
  TtyRestore();
  std::_Exit(128 + SIGHUP);
}

void FlushOutbox() {
  while (!outbox.empty()) {
    const ssize_t written = write(TtyOutputFd(), outbox.data(), outbox.size());
    if (written > 0) {
      outbox.erase(0, static_cast<std::size_t>(written));
      continue;
    }
    if (written < 0 && errno == EINTR) continue;
    if (written < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return;
    TerminalGone();
  }
}

bool BlinkOn(std::int64_t now_us) { return (now_us / kBlinkPhaseUs) % 2 == 0; }

void ShowTooSmallNotice() {
  auto fit = [](std::string text) {
    if (static_cast<int>(text.size()) > window.columns) text.resize(static_cast<std::size_t>(std::max(window.columns, 0)));
    return text;
  };
  outbox += "\x1b[?2026h\x1b[0m\x1b[H\x1b[2J\x1b[?25l";
  outbox += fit("Tesserae needs a window of 80x25.");
  if (window.rows > 1) {
    outbox += "\r\n" + fit("This one is " + std::to_string(window.columns) + "x" +
                           std::to_string(window.rows) + ".");
  }
  outbox += "\x1b[?2026l";
  FlushOutbox();
}

// Presents the emulated screen if it changed, at most once per retrace period.
void Present(std::int64_t now_us) {
  if (!started || too_small) {
    frame_deferred = false;  // nothing to show until the window is large enough
    return;
  }
  FlushOutbox();
  const std::int64_t frame = now_us / kFramePeriodUs;
  if (!outbox.empty() || frame == last_frame) {
    frame_deferred = true;
    return;
  }
  frame_deferred = false;
  const std::array<Rgb8, 16> colours = CurrentAttributeColours();
  std::string bytes = presenter->Render(
      {TextScreen, colours, BlinkOn(now_us), CursorColumn0, CursorRow0, CursorVisible()});
  if (bytes.empty()) return;
  last_frame = frame;
  outbox = std::move(bytes);
  FlushOutbox();
}

void CheckWindow() {
  window = TtyWindowSize();
  // A terminal that gives no size is taken to be large enough.
  too_small = window.columns > 0 && window.rows > 0 &&
              (window.columns < kScreenColumns || window.rows < kScreenRows);
  presenter->Invalidate();
  last_frame = -1;
  if (too_small) ShowTooSmallNotice();
}

void TakeKeys() {
  for (const KeyStroke& key : decoder->TakeKeys()) {
    // Ctrl-C stands for Ctrl-Break, which the BIOS also puts in the buffer as character 03h.
    if (key.character == 0x03) CtrlBreakPressed = true;
    KeyboardPutKey(key);
  }
}

// Reads what the terminal has sent. Returns the replies found among the keys.
std::vector<TerminalReply> ReadInput() {
  char bytes[4096];
  for (;;) {
    const ssize_t count = read(TtyInputFd(), bytes, sizeof bytes);
    if (count > 0) {
      decoder->Feed(std::string_view(bytes, static_cast<std::size_t>(count)));
      if (count < static_cast<ssize_t>(sizeof bytes)) break;
      continue;
    }
    if (count < 0 && errno == EINTR) continue;
    if (count < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
    TerminalGone();  // end of file or EIO: the terminal was closed
  }
  escape_deadline_us = decoder->Waiting() ? Now() + kEscTimeoutUs : kNever;
  TakeKeys();
  return decoder->TakeReplies();
}

// Work that is due by now: the Esc timeout, the signals' leftovers, a deferred frame or a blink
// (the frame only when present).
void DoDueWork(std::int64_t now_us, bool present = true) {
  if (escape_deadline_us != kNever && now_us >= escape_deadline_us) {
    decoder->Expire();
    escape_deadline_us = kNever;
    TakeKeys();
  }
  bool window_changed = TtyTakeResized();
  if (TtyTakeContinued()) window_changed = true;
  if (window_changed) CheckWindow();
  if (present) Present(now_us);
}

// When the next piece of work is due, kNever when nothing is waiting for time.
std::int64_t NextDue(std::int64_t now_us) {
  std::int64_t due = escape_deadline_us;
  // While the terminal has not taken the last frame, its readiness to write is what wakes us.
  if (frame_deferred && outbox.empty()) due = std::min(due, (last_frame + 1) * kFramePeriodUs);
  if (started && !too_small && HasVisibleBlink(TextScreen, CurrentAttributeColours())) {
    due = std::min(due, (now_us / kBlinkPhaseUs + 1) * kBlinkPhaseUs);
  }
  return due;
}

// Sleeps until input comes or deadline_us passes, doing the due work meanwhile. True when keys
// were put into the keyboard buffer.
bool Pump(std::int64_t deadline_us) {
  const int keys_before = KeyboardKeyCount();
  for (;;) {
    std::int64_t now = Now();
    // Bytes already waiting may complete a held sequence: read them before its Esc timeout is
    // judged, or a long stretch of work would turn the rest of an arrow key into typed text.
    if (escape_deadline_us != kNever && now >= escape_deadline_us) {
      pollfd in{TtyInputFd(), POLLIN, 0};
      if (poll(&in, 1, 0) > 0) ReadInput();
    }
    DoDueWork(now);
    if (KeyboardKeyCount() != keys_before) return true;
    if (now >= deadline_us) return false;
    const std::int64_t wake = std::min(deadline_us, NextDue(now));
    pollfd fds[3] = {{TtyInputFd(), POLLIN, 0},
                     {TtyWakeFd(), POLLIN, 0},
                     {TtyOutputFd(), static_cast<short>(outbox.empty() ? 0 : POLLOUT), 0}};
    timespec timeout{};
    timespec* timeout_pointer = nullptr;
    if (wake != kNever) {
      const std::int64_t wait_us = std::max<std::int64_t>(wake - now, 0);
      timeout.tv_sec = static_cast<time_t>(wait_us / 1'000'000);
      timeout.tv_nsec = static_cast<long>(wait_us % 1'000'000 * 1000);
      timeout_pointer = &timeout;
    }
    const int ready = ppoll(fds, 3, timeout_pointer, nullptr);
    if (ready < 0) continue;  // a signal: its work is picked up at the top
    if (fds[1].revents & POLLIN) TtyDrainWake();
    if (fds[2].revents & (POLLERR | POLLHUP | POLLNVAL)) TerminalGone();
    if (fds[2].revents & POLLOUT) FlushOutbox();
    if (fds[0].revents & (POLLIN | POLLERR | POLLHUP | POLLNVAL)) ReadInput();
  }
}

// Asks what the terminal is and what it can do, and waits a moment for the answers. DA1 goes
// last: every terminal answers it, so its answer means all others have come.
TerminalFacts QueryTerminal() {
  auto environment = [](const char* name) {
    const char* value = std::getenv(name);
    return std::string(value ? value : "");
  };
  TerminalFacts facts;
  facts.term = environment("TERM");
  facts.colorterm = environment("COLORTERM");
  facts.vte_version = environment("VTE_VERSION");
  if (!TerminalTakesQueries(facts.term)) return facts;

  // The keyboard protocol's query first: its answer counts only when it comes before DA1's.
  TtyWriteAll(TtyOutputFd(), "\x1b[?u\x1b[?1036$p\x1b[>q\x1b[>c\x1b[c", 200);
  const std::int64_t give_up = Now() + kQueryTimeoutUs;
  for (;;) {
    const std::int64_t now = Now();
    if (now >= give_up) break;
    pollfd in{TtyInputFd(), POLLIN, 0};
    const int wait_ms = static_cast<int>((give_up - now + 999) / 1000);
    if (poll(&in, 1, wait_ms) <= 0) continue;
    bool done = false;
    for (const TerminalReply& reply : ReadInput()) {
      switch (reply.kind) {
        case TerminalReply::Kind::kPrimaryAttributes:
          done = true;
          break;
        case TerminalReply::Kind::kSecondaryAttributes:
          facts.secondary = reply.text;
          break;
        case TerminalReply::Kind::kVersion:
          facts.version = reply.text;
          break;
        case TerminalReply::Kind::kModeReport:
          if (reply.mode == 1036) facts.meta_sends_escape = reply.value;
          break;
        case TerminalReply::Kind::kKeyboardFlags:
          if (!done) facts.keyboard_flags = true;
          break;
      }
    }
    if (done) break;
  }
  return facts;
}

std::string EnterSequence() {
  std::string enter;
  if (kind.alternate_screen) enter += "\x1b[?1049h";
  // The alternate screen has a stack of keyboard modes of its own: pushed after entering it.
  if (kind.keyboard_protocol) enter += "\x1b[>1u";
  if (kind.set_meta_sends_escape) enter += "\x1b[?1036h";  // Alt-x as ESC x, not as a character
  if (kind.cursor_style) enter += "\x1b[3 q";  // the VGA's blinking underline
  enter += "\x1b[?25l";
  return enter;
}

std::string LeaveSequence() {
  // CAN and ESU first: a frame cut off by a signal may have left a sequence or an update open.
  std::string leave = "\x18\x1b[?2026l\x1b[0m";
  if (kind.keyboard_protocol) leave += "\x1b[<u";  // popped before leaving the alternate screen
  if (kind.set_meta_sends_escape) leave += "\x1b[?1036l";
  leave += kind.cursor_style_reset;
  leave += "\x1b[?25h";
  // Cleared first: where the alternate screen is switched off (GNU screen's default), the
  // picture would otherwise stay on the main screen.
  leave += "\x1b[H\x1b[2J";
  if (kind.alternate_screen) leave += "\x1b[?1049l";
  return leave;
}

}  // namespace

void StartTerminalBackend() {
  std::string error;
  if (!TtyOpen(error)) {
    std::fprintf(stderr, "tesserae: %s\n", error.c_str());
    std::exit(1);
  }
  TtyEnterRawMode();
  TerminalFacts from_environment;
  from_environment.term = std::getenv("TERM") ? std::getenv("TERM") : "";
  decoder.emplace(DescribeTerminal(from_environment).family);
  const TerminalFacts facts = QueryTerminal();
  kind = DescribeTerminal(facts);
  decoder->SetFamily(kind.family);
  decoder->SetKeyboardProtocol(kind.keyboard_protocol);
  presenter.emplace(kind);
  TtyEnterSession(EnterSequence(), LeaveSequence());
  started = true;
  CheckWindow();
}

std::int64_t BackendNowUs() { return Now(); }

void BackendWaitUntil(std::int64_t deadline_us) {
  Present(Now());
  while (Now() < deadline_us) Pump(deadline_us);
}

void BackendWaitForInput() {
  Present(Now());
  while (!Pump(kNever)) {
  }
}

void BackendPollInput() {
  if (!started) return;
  pollfd in{TtyInputFd(), POLLIN, 0};
  if (poll(&in, 1, 0) > 0) ReadInput();
  const std::int64_t now = Now();
  // Keys still waiting change the screen again at once: their frames are merged into the one
  // shown when the buffer runs dry, or after a retrace period of them, so that a paste shows.
  bool present = true;
  if (KeyboardHasKey()) {
    if (burst_started_us == kNever) burst_started_us = now;
    present = now - burst_started_us >= kFramePeriodUs;
  }
  if (present) burst_started_us = kNever;
  DoDueWork(now, present);
}

void BackendPresent() { Present(Now()); }

void BackendRetraceStarted() { Present(Now()); }

WallTime BackendWallTime() {
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  std::tm local{};
  const time_t seconds = now.tv_sec;
  localtime_r(&seconds, &local);
  return {local.tm_hour, local.tm_min, local.tm_sec, static_cast<int>(now.tv_nsec / 10'000'000)};
}

void BackendEndProgram(int exit_code) {
  if (started) {
    // The last frame, then whatever of it the terminal has not taken yet.
    last_frame = -1;
    Present(Now());
    TtyWriteAll(TtyOutputFd(), outbox, 500);
    outbox.clear();
    std::string after;
    if (exit_code == 0) {
      // What stays of the session: the rows down to the cursor, as the DOS screen kept them.
      const std::array<Rgb8, 16> colours = CurrentAttributeColours();
      after = MainScreenText({TextScreen, colours, true, CursorColumn0, CursorRow0, CursorVisible()},
                             CursorRow0, kind);
    }
    TtyRestore(after);
  }
  std::exit(exit_code);
}

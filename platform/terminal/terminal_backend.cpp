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
#include <deque>
#include <limits>
#include <optional>
#include <string>
#include <string_view>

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
// A control sequence or string cut off this long is given up (only a slow link cuts one).
constexpr std::int64_t kSequenceTimeoutUs = 500'000;
// The VGA blinks at 16 frames on, 16 frames off.
constexpr std::int64_t kBlinkPhaseUs = 16 * kFramePeriodUs;
// The first frame waits this long at most for the terminal's answers; later ones are still taken.
constexpr std::int64_t kQueryTimeoutUs = 200'000;
// Until the answers have come, or this long after asking, an ESC is more likely the start of an
// answer cut by the link than the Esc key, and is held until more comes.
constexpr std::int64_t kAnswersExpectedUs = 3'000'000;
constexpr std::int64_t kNever = std::numeric_limits<std::int64_t>::max();

// The probe for UTF-8: one two-byte character at a known place, then a cursor position report.
// A terminal that decodes UTF-8 moves one column; one that takes bytes as characters, two. Row 2,
// because a report for row 1 reads like Shift-F3.
constexpr int kProbeRow = 2;
constexpr std::string_view kSetMetaSendsEscape = "\x1b[?1036h";  // Alt-x as ESC x, not a character
// The line is cleared at once behind it, so the character is never seen.
constexpr std::string_view kUtf8Probe = "\x1b[2;1H\xc2\xa2\x1b[6n\r\x1b[2K";

bool started = false;
TerminalFacts facts;
TerminalKind kind;
std::optional<KeyDecoder> decoder;
std::optional<Presenter> presenter;
std::int64_t escape_deadline_us = kNever;  // when held-back key bytes are taken as they stand
std::int64_t answers_due_us = kNever;      // the queries' answers are awaited until then
bool keyboard_protocol_pushed = false;
std::optional<int> probe_column;     // where the UTF-8 probe left the cursor, once answered
bool keyboard_closed = false;        // the program reads no more keys: input is left unread
std::deque<KeyStroke> decoded_keys;  // decoded, waiting for room in the keyboard buffer
std::string outbox;                  // the part of the last frame the terminal has not taken yet
std::int64_t last_frame = -1;        // the retrace period (now / kFramePeriodUs) of the last frame
bool frame_deferred = false;         // a frame came too soon after the last; show it next period
TtySize window{0, 0};
bool too_small = false;                  // the window cannot hold 80x25: a notice is shown instead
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

bool BlinkOn(std::int64_t now_us) {
  return (now_us / kBlinkPhaseUs) % 2 == 0;
}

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
  if (!started) return;  // the start looks once it is ready to show anything
  window = TtyWindowSize();
  // A terminal that gives no size is taken to be large enough.
  too_small = window.columns > 0 && window.rows > 0 &&
              (window.columns < kScreenColumns || window.rows < kScreenRows);
  presenter->Invalidate();
  last_frame = -1;
  if (too_small) ShowTooSmallNotice();
}

// Moves decoded keys into the keyboard buffer as far as it has room; the rest wait their turn.
void TakeKeys() {
  for (const KeyStroke& key : decoder->TakeKeys()) decoded_keys.push_back(key);
  while (!decoded_keys.empty() && KeyboardKeyCount() < kKeyboardBufferSize) {
    const KeyStroke key = decoded_keys.front();
    decoded_keys.pop_front();
    // Ctrl-C stands for Ctrl-Break, which the BIOS also puts in the buffer as character 03h.
    if (key.character == 0x03) CtrlBreakPressed = true;
    // Ctrl-Z stops the program, as in any full-screen program; 1Ah types nothing in the editor.
    if (key.character == 0x1A && key.scan == 0) {
      TtySuspend();
      continue;
    }
    KeyboardPutKey(key);
  }
}

// Room for keys from new input: every byte gives at most one key, so reading no more bytes than
// this never drops one. The rest stays in the terminal's input queue until the program has room.
std::size_t InputRoom() {
  if (keyboard_closed || too_small || !decoded_keys.empty()) return 0;
  return static_cast<std::size_t>(kKeyboardBufferSize - KeyboardKeyCount());
}

std::string EnterSequence(bool set_meta_sends_escape = true);
std::string LeaveSequence();

// The terminal's kind follows the facts known so far; an answer that comes after the first frame
// changes the colours, the key table or the modes from then on.
void ApplyFacts() {
  const TerminalKind before = kind;
  kind = DescribeTerminal(facts);
  decoder->SetFamily(kind.family);
  decoder->SetKeyboardProtocol(kind.keyboard_protocol);
  if (!started) return;
  if (kind.depth != before.depth || kind.bright_backgrounds != before.bright_backgrounds) {
    presenter.emplace(kind);
    last_frame = -1;
  }
  // Appended after whatever of a frame is still waiting, so no update is cut in two.
  if (kind.keyboard_protocol && !keyboard_protocol_pushed) outbox += "\x1b[>1u";
  if (kind.cursor_style && !before.cursor_style) outbox += "\x1b[3 q";
  keyboard_protocol_pushed = kind.keyboard_protocol;
  TtyUpdateSession(EnterSequence(), LeaveSequence());
}

// The answers to the start-up queries, whenever they come.
void TakeReplies() {
  bool changed = false;
  for (const TerminalReply& reply : decoder->TakeReplies()) {
    switch (reply.kind) {
      case TerminalReply::Kind::kPrimaryAttributes:
        answers_due_us = kNever;  // DA1 was asked last: all answers are in
        break;
      case TerminalReply::Kind::kSecondaryAttributes:
        changed |= facts.secondary != reply.text;
        facts.secondary = reply.text;
        break;
      case TerminalReply::Kind::kVersion:
        changed |= facts.version != reply.text;
        facts.version = reply.text;
        break;
      case TerminalReply::Kind::kModeReport:
        if (reply.mode == 1036) {
          changed |= facts.meta_sends_escape != reply.value;
          facts.meta_sends_escape = reply.value;
        }
        break;
      case TerminalReply::Kind::kKeyboardFlags:
        // Counts only before DA1's answer: a terminal without the protocol answers DA1 alone.
        if (answers_due_us != kNever && !facts.keyboard_flags) {
          facts.keyboard_flags = true;
          changed = true;
        }
        break;
      case TerminalReply::Kind::kCursorPosition:
        if (reply.mode == kProbeRow && !started) probe_column = reply.value;
        break;
    }
  }
  if (changed) ApplyFacts();
}

// When what the decoder holds back is to be taken as it stands.
void SetEscapeDeadline(std::int64_t now_us) {
  if (!decoder->Waiting()) {
    escape_deadline_us = kNever;
  } else if (decoder->HoldingSequence()) {
    escape_deadline_us = now_us + kSequenceTimeoutUs;
  } else if (answers_due_us != kNever && now_us < answers_due_us) {
    escape_deadline_us = answers_due_us;  // brought forward when the answers come
  } else {
    escape_deadline_us = now_us + kEscTimeoutUs;
  }
}

// Reads what the terminal has sent, as far as the keyboard buffer has room for it.
void ReadInput() {
  char bytes[4096];
  for (std::size_t room = InputRoom(); room > 0; room = InputRoom()) {
    const ssize_t count = read(TtyInputFd(), bytes, std::min(room, sizeof bytes));
    if (count > 0) {
      decoder->Feed(std::string_view(bytes, static_cast<std::size_t>(count)));
      TakeReplies();
      TakeKeys();
      continue;
    }
    if (count < 0 && errno == EINTR) continue;
    if (count < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
    TerminalGone();  // end of file or EIO: the terminal was closed
  }
  if (!keyboard_closed) SetEscapeDeadline(Now());
}

// Work that is due by now: the Esc timeout, the signals' leftovers, a deferred frame or a blink
// (the frame only when present).
void DoDueWork(std::int64_t now_us, bool present = true) {
  if (answers_due_us != kNever && now_us >= answers_due_us) answers_due_us = kNever;
  if (escape_deadline_us != kNever && now_us >= escape_deadline_us) {
    decoder->Expire();
    escape_deadline_us = kNever;
    TakeReplies();
  }
  if (!keyboard_closed) TakeKeys();
  if (TtyTakeBreak()) CtrlBreakPressed = true;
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

// Sleeps until stop() holds or deadline_us passes, doing the due work meanwhile. False at the
// deadline.
template <typename Stop>
bool Pump(std::int64_t deadline_us, Stop stop) {
  for (;;) {
    std::int64_t now = Now();
    // Bytes already waiting may complete a held sequence: read them before its Esc timeout is
    // judged, or a long stretch of work would turn the rest of an arrow key into typed text.
    if (escape_deadline_us != kNever && now >= escape_deadline_us) {
      pollfd in{TtyInputFd(), POLLIN, 0};
      if (poll(&in, 1, 0) > 0) ReadInput();
    }
    DoDueWork(now);
    if (stop()) return true;
    if (now >= deadline_us) return false;
    const std::int64_t wake = std::min(deadline_us, NextDue(now));
    // Input the program has no room for, or will not read, is not polled for: it waits in the
    // terminal. A hang-up is reported all the same.
    const short input_events = InputRoom() > 0 ? POLLIN : 0;
    pollfd fds[3] = {{TtyInputFd(), input_events, 0},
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
    if (fds[0].revents & (POLLERR | POLLHUP | POLLNVAL)) {
      if (input_events == 0) TerminalGone();
      ReadInput();  // finds the end of the input, after the last bytes
    }
    if (fds[0].revents & POLLIN) ReadInput();
  }
}

// True once keys have come into the keyboard buffer.
bool PumpForKeys(std::int64_t deadline_us) {
  const int keys_before = KeyboardKeyCount();
  return Pump(deadline_us, [keys_before] { return KeyboardKeyCount() != keys_before; });
}

// While the notice says the window is too small, no key is carried out unseen: the program waits
// here, and what the user types waits in the terminal.
void WaitForWindow() {
  while (started && too_small) Pump(kNever, [] { return !too_small; });
}

// Asks what the terminal is and what it can do, and whether it decodes UTF-8, from inside the
// alternate screen (where a terminal that misreads a query harms nothing). DA1 goes last: every
// terminal answers it, so its answer means all others have come. The first frame waits a moment
// for them; later answers are taken when they come.
void QueryTerminal() {
  // Mode 1036 is set after its state is asked for, so that the answer tells the terminal's own.
  if (!TerminalTakesQueries(facts.term)) {
    TtyWriteAll(TtyOutputFd(), kSetMetaSendsEscape, 200);
    return;
  }
  std::string queries(kUtf8Probe);
  queries += "\x1b[?u\x1b[?1036$p\x1b[>q\x1b[>c\x1b[c";
  queries += kSetMetaSendsEscape;
  TtyWriteAll(TtyOutputFd(), queries, 200);
  const std::int64_t asked = Now();
  answers_due_us = asked + kAnswersExpectedUs;
  Pump(asked + kQueryTimeoutUs, [] { return answers_due_us == kNever; });
}

std::string EnterSequence(bool set_meta_sends_escape) {
  std::string enter;
  if (kind.alternate_screen) enter += "\x1b[?1049h";
  // Mouse reports an earlier program may have left on would only be junk here; not set again.
  enter += "\x1b[?1000l\x1b[?1002l\x1b[?1003l\x1b[?1005l\x1b[?1006l\x1b[?1015l";
  // The alternate screen has a stack of keyboard modes of its own: pushed after entering it.
  if (keyboard_protocol_pushed) enter += "\x1b[>1u";
  if (set_meta_sends_escape) enter += kSetMetaSendsEscape;
  if (kind.cursor_style) enter += "\x1b[3 q";  // the VGA's blinking underline
  enter += "\x1b[?25l";
  return enter;
}

std::string LeaveSequence() {
  // CAN and ESU first: a frame cut off by a signal may have left a sequence or an update open.
  std::string leave = "\x18\x1b[?2026l\x1b[0m";
  if (keyboard_protocol_pushed) leave += "\x1b[<u";  // popped before leaving the alternate screen
  if (kind.reset_meta_sends_escape) leave += "\x1b[?1036l";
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
  auto environment = [](const char* name) {
    const char* value = std::getenv(name);
    return std::string(value ? value : "");
  };
  facts.term = environment("TERM");
  facts.colorterm = environment("COLORTERM");
  facts.vte_version = environment("VTE_VERSION");
  if (facts.term == "dumb") {
    std::fprintf(stderr,
                 "tesserae: this terminal (TERM=dumb) cannot place the cursor; run it in a "
                 "terminal emulator\n");
    std::exit(1);
  }
  std::string error;
  if (!TtyOpen(error)) {
    std::fprintf(stderr, "tesserae: %s\n", error.c_str());
    std::exit(1);
  }
  TtyEnterRawMode();
  kind = DescribeTerminal(facts);
  decoder.emplace(kind.family);
  TtyEnterSession(EnterSequence(false), LeaveSequence());
  QueryTerminal();
  if (probe_column && *probe_column != 2) {
    TtyRestore();
    std::fprintf(stderr,
                 "tesserae: this terminal does not decode UTF-8; run it in one set up for UTF-8\n");
    std::exit(1);
  }
  // The answers that came in time.
  const TerminalKind from_environment = kind;
  ApplyFacts();
  presenter.emplace(kind);
  started = true;
  std::string modes;
  if (kind.keyboard_protocol) {
    keyboard_protocol_pushed = true;
    modes += "\x1b[>1u";
  }
  if (kind.cursor_style && !from_environment.cursor_style) modes += "\x1b[3 q";
  TtyWriteAll(TtyOutputFd(), modes, 200);
  TtyUpdateSession(EnterSequence(), LeaveSequence());
  CheckWindow();
}

std::int64_t BackendNowUs() {
  return Now();
}

void BackendWaitUntil(std::int64_t deadline_us) {
  Present(Now());
  while (Now() < deadline_us) PumpForKeys(deadline_us);
}

void BackendWaitForInput() {
  Present(Now());
  WaitForWindow();
  while (!PumpForKeys(kNever)) {
  }
}

void BackendPollInput() {
  if (!started) return;
  WaitForWindow();
  pollfd in{TtyInputFd(), POLLIN, 0};
  if (InputRoom() > 0 && poll(&in, 1, 0) > 0) ReadInput();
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

void BackendCloseKeyboard() {
  if (!started) return;
  keyboard_closed = true;
  decoded_keys.clear();
  escape_deadline_us = kNever;
  TtyInterruptAsBreak();
}

void BackendPresent() {
  Present(Now());
}

void BackendRetraceStarted() {
  Present(Now());
}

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
      after =
          MainScreenText({TextScreen, colours, true, CursorColumn0, CursorRow0, CursorVisible()},
                         CursorRow0, kind);
    }
    TtyRestore(after);
  }
  std::exit(exit_code);
}

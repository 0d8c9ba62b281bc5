// Every wait sleeps in ppoll until a key, a signal or the next thing to show (a deferred frame, a
// blink phase, the Esc timeout) is due; with none of those pending it sleeps without a timeout.
// When those are due is the frame pacer's decision; this file does the reading and writing.
#include "platform/terminal/terminal_backend.h"

#include <poll.h>
#include <signal.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <optional>
#include <string>
#include <string_view>

#include "platform/backend.h"
#include "platform/frame_pacer.h"
#include "platform/host_clock.h"
#include "platform/keeping.h"
#include "platform/pc/keyboard_buffer.h"
#include "platform/pc/text_memory.h"
#include "platform/pc/vga_status.h"
#include "platform/pc/video_bios.h"
#include "platform/terminal/key_decoder.h"
#include "platform/terminal/presenter.h"
#include "platform/terminal/terminal_kind.h"
#include "platform/terminal/tty.h"

namespace {

// The first frame waits this long at most for the terminal's answers; later ones are still taken.
constexpr std::int64_t kQueryTimeoutUs = 200'000;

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
FramePacer pacer;  // when frames go out and when the next wait ends
bool keyboard_protocol_pushed = false;
std::optional<int> probe_column;     // where the UTF-8 probe left the cursor, once answered
bool keyboard_closed = false;        // the program reads no more keys: input is left unread
std::deque<KeyStroke> decoded_keys;  // decoded, waiting for room in the keyboard buffer
std::string outbox;                  // the part of the last frame the terminal has not taken yet
TtySize window{0, 0};                // as last measured; too small, it gets a notice instead

// A window too small at start is asked once to grow to fit (where the terminal may be asked), and
// given its size back at the end if it took exactly the asked size and the user changed it not.
enum class SizeRequest { kNone, kAsked, kHonoured, kDone };
SizeRequest size_request = SizeRequest::kNone;
TtySize size_at_start{0, 0}, size_asked{0, 0};

// The named picture's title: pushed over the terminal's own once, set again when it changes.
bool title_pushed = false;
std::uint32_t title_shown = 0;
std::int64_t keep_due_us = kNeverUs;  // when the named picture is to be kept next

// The tail of what was last written, for the synchronized-update marks cut between two writes.
std::string written_tail;

// The terminal went away under us: nothing more can be shown, so end at once, the picture kept.
[[noreturn]] void terminal_gone() {
  KeepingFinish();
  TtyRestore();
  KeepingReport();
  std::_Exit(128 + SIGHUP);
}

// Tells the tty layer whether the bytes written so far leave a synchronized update open, so that
// the restore ends it then and only then.
void note_written(std::string_view bytes) {
  constexpr std::string_view kBegin = "\x1b[?2026h", kEnd = "\x1b[?2026l";
  written_tail += bytes;
  const std::size_t begin = written_tail.rfind(kBegin), end = written_tail.rfind(kEnd);
  if (begin != std::string::npos && (end == std::string::npos || end < begin)) {
    TtySetFrameOpen(true);
  } else if (end != std::string::npos) {
    TtySetFrameOpen(false);
  }
  // Shorter than a mark, so no mark is found twice.
  if (written_tail.size() >= kBegin.size())
    written_tail.erase(0, written_tail.size() - (kBegin.size() - 1));
}

void flush_outbox() {
  while (!outbox.empty()) {
    const ssize_t written = write(TtyOutputFd(), outbox.data(), outbox.size());
    if (written > 0) {
      note_written(std::string_view(outbox).substr(0, static_cast<std::size_t>(written)));
      outbox.erase(0, static_cast<std::size_t>(written));
      continue;
    }
    if (written < 0 && errno == EINTR) continue;
    if (written < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      pacer.OutputWaiting();
      return;
    }
    terminal_gone();
  }
  pacer.OutputDrained();
}

void show_too_small_notice() {
  auto fit = [](std::string text) {
    if (static_cast<int>(text.size()) > window.columns)
      text.resize(static_cast<std::size_t>(std::max(window.columns, 0)));
    return text;
  };
  outbox += "\x1b[?2026h\x1b[0m\x1b[H\x1b[2J\x1b[?25l";
  outbox += fit("Tesserae needs a window of 80x25.");
  if (window.rows > 1) {
    outbox += "\r\n" + fit("This one is " + std::to_string(window.columns) + "x" +
                           std::to_string(window.rows) + ".");
  }
  // What to do, for a terminal that did not take the request to grow (or was not asked).
  if (window.rows > 2) {
    auto count = [](int n, const char* one, const char* many) {
      return n == 1 ? std::string("one ") + one : std::to_string(n) + " " + many;
    };
    const int rows = kScreenRows - window.rows, columns = kScreenColumns - window.columns;
    std::string how = "Make it ";
    if (rows > 0) how += count(rows, "row", "rows") + " taller";
    if (rows > 0 && columns > 0) how += " and ";
    if (columns > 0) how += count(columns, "column", "columns") + " wider";
    outbox += "\r\n" + fit(how + ".");
  }
  outbox += "\x1b[?2026l";
  flush_outbox();
}

// Presents the emulated screen if it changed, at most once per retrace period.
void present_frame(std::int64_t now_us) {
  if (pacer.ShowsFrames()) flush_outbox();
  if (!pacer.RenderNow(now_us)) return;
  const std::array<Rgb8, 16> colours = CurrentAttributeColours();
  std::string bytes = presenter->Render(
      {TextScreen, colours, BlinkPhaseOn(now_us), CursorColumn0, CursorRow0, CursorVisible()});
  if (bytes.empty()) return;
  pacer.FrameQueued(now_us);
  outbox = std::move(bytes);
  flush_outbox();
}

std::string size_sequence(TtySize size) {
  return "\x1b[8;" + std::to_string(size.rows) + ";" + std::to_string(size.columns) + "t";
}

// Asks a window too small at start to grow, once, never to less than it has; follows whether it
// did, so that the end gives back only a size the request changed.
void follow_size_request() {
  const bool fits = window.columns >= kScreenColumns && window.rows >= kScreenRows;
  const bool at_asked = window.columns == size_asked.columns && window.rows == size_asked.rows;
  switch (size_request) {
    case SizeRequest::kNone:
      if (fits || window.columns <= 0 || window.rows <= 0 || !kind.resize_request) {
        size_request = SizeRequest::kDone;
        return;
      }
      size_at_start = window;
      size_asked = {std::max(window.columns, kScreenColumns), std::max(window.rows, kScreenRows)};
      size_request = SizeRequest::kAsked;
      outbox += size_sequence(size_asked);
      return;
    case SizeRequest::kAsked:
      if (!at_asked) return;  // not yet, or never: the notice says what to do
      size_request = SizeRequest::kHonoured;
      TtySetEndBytes(size_sequence(size_at_start));
      return;
    case SizeRequest::kHonoured:
      if (at_asked) return;
      size_request = SizeRequest::kDone;  // the user's own size from now on
      TtySetEndBytes({});
      return;
    case SizeRequest::kDone: return;
  }
}

void check_window() {
  if (!started) return;  // the start looks once it is ready to show anything
  window = TtyWindowSize();
  follow_size_request();
  // A terminal that gives no size is taken to be large enough.
  const bool too_small = window.columns > 0 && window.rows > 0 &&
                         (window.columns < kScreenColumns || window.rows < kScreenRows);
  presenter->Invalidate();
  presenter->SetWindowSize(window.columns, window.rows);
  pacer.WindowMeasured(!too_small);
  if (too_small) show_too_small_notice();
}

// Moves decoded keys into the keyboard buffer as far as it has room; the rest wait their turn.
void take_keys() {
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
std::size_t input_room() {
  if (keyboard_closed || pacer.WindowTooSmall() || !decoded_keys.empty()) return 0;
  return static_cast<std::size_t>(kKeyboardBufferSize - KeyboardKeyCount());
}

std::string enter_sequence(bool set_meta_sends_escape = true);
std::string leave_sequence();

// The terminal's kind follows the facts known so far; an answer that comes after the first frame
// changes the colours, the key table or the modes from then on.
void apply_facts() {
  const TerminalKind before = kind;
  kind = DescribeTerminal(facts);
  decoder->SetFamily(kind.family);
  decoder->SetKeyboardProtocol(kind.keyboard_protocol);
  if (!started) return;
  if (kind.depth != before.depth || kind.bright_backgrounds != before.bright_backgrounds) {
    presenter.emplace(kind);
    presenter->SetWindowSize(window.columns, window.rows);
    pacer.ForgetLastFrame();
  }
  // Appended after whatever of a frame is still waiting, so no update is cut in two.
  if (kind.keyboard_protocol && !keyboard_protocol_pushed) outbox += "\x1b[>1u";
  if (kind.cursor_style && !before.cursor_style) outbox += "\x1b[3 q";
  if (!outbox.empty()) pacer.OutputWaiting();
  keyboard_protocol_pushed = kind.keyboard_protocol;
  TtyUpdateSession(enter_sequence(), leave_sequence());
}

// The answers to the start-up queries, whenever they come.
void take_replies() {
  bool changed = false;
  for (const TerminalReply& reply : decoder->TakeReplies()) {
    switch (reply.kind) {
      case TerminalReply::Kind::kPrimaryAttributes:
        pacer.AnswersCame();  // DA1 was asked last: all answers are in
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
        if (pacer.AwaitingAnswers() && !facts.keyboard_flags) {
          facts.keyboard_flags = true;
          changed = true;
        }
        break;
      case TerminalReply::Kind::kCursorPosition:
        if (reply.mode == kProbeRow && !started) probe_column = reply.value;
        break;
      case TerminalReply::Kind::kStatusString:
        if (!facts.reports_direct_colour && ReportsProbeColour(reply.text)) {
          facts.reports_direct_colour = true;
          changed = true;
        }
        break;
    }
  }
  if (changed) apply_facts();
}

// What the decoder holds back, for the pacer to give it its deadline.
HeldInput held_input() {
  if (!decoder->Waiting()) return HeldInput::kNothing;
  return decoder->HoldingSequence() ? HeldInput::kSequence : HeldInput::kKeyPart;
}

// Reads what the terminal has sent, as far as the keyboard buffer has room for it.
void read_input() {
  char bytes[4096];
  for (std::size_t room = input_room(); room > 0; room = input_room()) {
    const ssize_t count = read(TtyInputFd(), bytes, std::min(room, sizeof bytes));
    if (count > 0) {
      decoder->Feed(std::string_view(bytes, static_cast<std::size_t>(count)));
      take_replies();
      take_keys();
      continue;
    }
    if (count < 0 && errno == EINTR) continue;
    if (count < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
    terminal_gone();  // end of file or EIO: the terminal was closed
  }
  if (!keyboard_closed) pacer.InputHeld(HostMonotonicUs(), held_input());
}

std::string title_sequence() {
  return "\x1b]2;" + std::string(KeepingTitle()) + "\x07";
}

// The named picture's title, once the last frame's bytes have gone out (never inside a frame).
void show_title() {
  if (KeepingTitleSerial() == title_shown || !kind.window_title || !outbox.empty()) return;
  title_shown = KeepingTitleSerial();
  if (!title_pushed) {
    title_pushed = true;
    outbox += "\x1b[22;0t";
  }
  outbox += title_sequence();
  TtyUpdateSession(enter_sequence(), leave_sequence());
  flush_outbox();
}

// Work that is due by now: the Esc timeout, the signals' leftovers, a deferred frame or a blink
// (the frame only when present), the named picture's keeping and title.
void do_due_work(std::int64_t now_us, bool present = true) {
  if (pacer.TakeEscapeTimeout(now_us)) {
    decoder->Expire();
    take_replies();
  }
  if (!keyboard_closed) take_keys();
  if (TtyTakeBreak()) CtrlBreakPressed = true;
  bool window_changed = TtyTakeResized();
  if (TtyTakeContinued()) window_changed = true;
  if (window_changed) check_window();
  keep_due_us = KeepingWork(now_us);
  if (present) present_frame(now_us);
  show_title();
}

// When the next piece of work is due, kNeverUs when nothing is waiting for time.
std::int64_t next_due(std::int64_t now_us) {
  const bool blinks = pacer.ShowsFrames() && HasVisibleBlink(TextScreen, CurrentAttributeColours());
  return std::min(pacer.WakeAt(now_us, blinks), keep_due_us);
}

// Sleeps until stop() holds or deadline_us passes, doing the due work meanwhile. False at the
// deadline.
template <typename Stop>
bool pump(std::int64_t deadline_us, Stop stop) {
  for (;;) {
    std::int64_t now = HostMonotonicUs();
    // Bytes already waiting may complete a held sequence: read them before its Esc timeout is
    // judged, or a long stretch of work would turn the rest of an arrow key into typed text.
    if (pacer.EscapeDue(now)) {
      pollfd in{TtyInputFd(), POLLIN, 0};
      if (poll(&in, 1, 0) > 0) read_input();
    }
    do_due_work(now);
    if (stop()) return true;
    if (now >= deadline_us) return false;
    const std::int64_t wake = std::min(deadline_us, next_due(now));
    // Input the program has no room for, or will not read, is not polled for: it waits in the
    // terminal. A hang-up is reported all the same.
    const short input_events = input_room() > 0 ? POLLIN : 0;
    pollfd fds[3] = {{TtyInputFd(), input_events, 0},
                     {TtyWakeFd(), POLLIN, 0},
                     {TtyOutputFd(), static_cast<short>(outbox.empty() ? 0 : POLLOUT), 0}};
    timespec timeout{};
    timespec* timeout_pointer = nullptr;
    if (wake != kNeverUs) {
      const std::int64_t wait_us = std::max<std::int64_t>(wake - now, 0);
      timeout.tv_sec = static_cast<time_t>(wait_us / 1'000'000);
      timeout.tv_nsec = static_cast<long>(wait_us % 1'000'000 * 1000);
      timeout_pointer = &timeout;
    }
    const int ready = ppoll(fds, 3, timeout_pointer, nullptr);
    if (ready < 0) continue;  // a signal: its work is picked up at the top
    if (fds[1].revents & POLLIN) TtyDrainWake();
    if (fds[2].revents & (POLLERR | POLLHUP | POLLNVAL)) terminal_gone();
    if (fds[2].revents & POLLOUT) flush_outbox();
    if (fds[0].revents & (POLLERR | POLLHUP | POLLNVAL)) {
      if (input_events == 0) terminal_gone();
      read_input();  // finds the end of the input, after the last bytes
    }
    if (fds[0].revents & POLLIN) read_input();
  }
}

// True once keys have come into the keyboard buffer.
bool pump_for_keys(std::int64_t deadline_us) {
  const int keys_before = KeyboardKeyCount();
  return pump(deadline_us, [keys_before] { return KeyboardKeyCount() != keys_before; });
}

// While the notice says the window is too small, no key is carried out unseen: the program waits
// here, and what the user types waits in the terminal.
void wait_for_window() {
  while (pacer.WindowTooSmall()) pump(kNeverUs, [] { return !pacer.WindowTooSmall(); });
}

// Asks what the terminal is and what it can do, and whether it decodes UTF-8, from inside the
// alternate screen (where a terminal that misreads a query harms nothing). DA1 goes last: every
// terminal answers it, so its answer means all others have come. The first frame waits a moment
// for them; later answers are taken when they come.
void query_terminal() {
  // Mode 1036 is set after its state is asked for, so that the answer tells the terminal's own.
  // Without an alternate screen, a query a terminal misreads would land on the main screen.
  if (!TerminalTakesQueries(facts.term) || !kind.alternate_screen) {
    TtyWriteAll(TtyOutputFd(), kSetMetaSendsEscape, 200);
    return;
  }
  std::string queries(kUtf8Probe);
  queries += "\x1b[?u\x1b[?1036$p\x1b[>q\x1b[>c";
  queries += kDirectColourProbe;
  queries += "\x1b[c";
  queries += kSetMetaSendsEscape;
  TtyWriteAll(TtyOutputFd(), queries, 200);
  const std::int64_t asked = HostMonotonicUs();
  pacer.AnswersAsked(asked);
  pump(asked + kQueryTimeoutUs, [] { return !pacer.AwaitingAnswers(); });
}

std::string enter_sequence(bool set_meta_sends_escape) {
  std::string enter;
  if (kind.alternate_screen) enter += "\x1b[?1049h";
  // Mouse reports an earlier program may have left on would only be junk here; not set again.
  enter += "\x1b[?1000l\x1b[?1002l\x1b[?1003l\x1b[?1005l\x1b[?1006l\x1b[?1015l";
  // The alternate screen has a stack of keyboard modes of its own: pushed after entering it.
  if (keyboard_protocol_pushed) enter += "\x1b[>1u";
  if (set_meta_sends_escape) enter += kSetMetaSendsEscape;
  if (kind.cursor_style) enter += "\x1b[3 q";  // the VGA's blinking underline
  if (title_pushed) enter += "\x1b[22;0t" + title_sequence();
  enter += "\x1b[?25l";
  return enter;
}

// The tty layer puts CAN before it, and the end of a synchronized update when one is open.
std::string leave_sequence() {
  std::string leave = "\x1b[0m";
  if (keyboard_protocol_pushed) leave += "\x1b[<u";  // popped before leaving the alternate screen
  if (kind.reset_meta_sends_escape) leave += "\x1b[?1036l";
  leave += kind.cursor_style_reset;
  if (title_pushed) leave += "\x1b[23;0t";  // the terminal's own title back
  leave += "\x1b[?25h";
  // Cleared first: where the alternate screen is switched off (GNU screen's default), the
  // picture would otherwise stay on the main screen.
  leave += "\x1b[H\x1b[2J";
  if (kind.alternate_screen) leave += "\x1b[?1049l";
  return leave;
}

}  // namespace

void StartTerminalBackend() {
  facts = FactsFromEnvironment();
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
  TtyEnterSession(enter_sequence(false), leave_sequence());
  query_terminal();
  if (probe_column && *probe_column != 2) {
    TtyRestore();
    std::fprintf(stderr,
                 "tesserae: this terminal does not decode UTF-8; run it in one set up for UTF-8\n");
    std::exit(1);
  }
  // The answers that came in time.
  const TerminalKind from_environment = kind;
  apply_facts();
  presenter.emplace(kind);
  started = true;
  std::string modes;
  if (kind.keyboard_protocol) {
    keyboard_protocol_pushed = true;
    modes += "\x1b[>1u";
  }
  if (kind.cursor_style && !from_environment.cursor_style) modes += "\x1b[3 q";
  TtyWriteAll(TtyOutputFd(), modes, 200);
  TtyUpdateSession(enter_sequence(), leave_sequence());
  check_window();
}

std::int64_t BackendNowUs() {
  return HostMonotonicUs();
}

void BackendWaitUntil(std::int64_t deadline_us) {
  present_frame(HostMonotonicUs());
  while (HostMonotonicUs() < deadline_us) pump_for_keys(deadline_us);
}

void BackendWaitForInput() {
  present_frame(HostMonotonicUs());
  wait_for_window();
  while (!pump_for_keys(kNeverUs)) {
  }
}

void BackendPollInput() {
  if (!started) return;
  wait_for_window();
  pollfd in{TtyInputFd(), POLLIN, 0};
  if (input_room() > 0 && poll(&in, 1, 0) > 0) read_input();
  const std::int64_t now = HostMonotonicUs();
  do_due_work(now, pacer.PresentAfterPoll(now, KeyboardHasKey()));
}

void BackendCloseKeyboard() {
  if (!started) return;
  keyboard_closed = true;
  decoded_keys.clear();
  pacer.InputHeld(HostMonotonicUs(), HeldInput::kNothing);
  TtyInterruptAsBreak();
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

void BackendEndProgram(int exit_code) {
  if (started) {
    // The last frame, then whatever of it the terminal has not taken yet.
    pacer.ForgetLastFrame();
    present_frame(HostMonotonicUs());
    if (TtyWriteAll(TtyOutputFd(), outbox, 500)) {
      note_written(outbox);
    } else if (outbox.find("\x1b[?2026h") != std::string::npos) {
      TtySetFrameOpen(true);  // how much of it went out is not known
    }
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
  KeepingReport();  // after the closing banner
  std::exit(exit_code);
}

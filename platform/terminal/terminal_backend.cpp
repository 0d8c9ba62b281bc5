// Every wait sleeps in ppoll until a key, a signal or the next thing to show (a deferred frame, a
// blink phase, the Esc timeout) is due; with none of those pending it sleeps without a timeout.
// The decisions are the pure units' (the frame pacer, the input deadlines, the size request, the
// notice, the folding of the answers) and the loop is the one the three backends on the real
// machine share; this file does the reading and writing.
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

#include "platform/host/frame_pacer.h"
#include "platform/host/host_clock.h"
#include "platform/host/host_waits.h"
#include "platform/host/keeping.h"
#include "platform/pc/backend.h"
#include "platform/pc/keyboard_buffer.h"
#include "platform/pc/text_frame.h"
#include "platform/pc/text_memory.h"
#include "platform/pc/vga_status.h"
#include "platform/pc/video_bios.h"
#include "platform/raster/terminal_colours.h"
#include "platform/terminal/clipboard_sequence.h"
#include "platform/terminal/input_deadlines.h"
#include "platform/terminal/input_decoder.h"
#include "platform/terminal/presenter.h"
#include "platform/terminal/size_request.h"
#include "platform/terminal/synchronized_update.h"
#include "platform/terminal/terminal_kind.h"
#include "platform/terminal/too_small_notice.h"
#include "platform/terminal/tty.h"

namespace {

// The first frame waits this long at most for the terminal's answers; later ones are still taken.
constexpr std::int64_t kQueryTimeoutUs = 200'000;

constexpr std::string_view kSetMetaSendsEscape = "\x1b[?1036h";  // Alt-x as ESC x, not a character

bool started = false;
TerminalFacts facts;
TerminalKind kind;
std::optional<InputDecoder> decoder;
std::optional<Presenter> presenter;
FramePacer pacer;          // when frames go out and when the next wait ends for one
InputDeadlines deadlines;  // how long held-back input and the start-up answers are waited for
bool keyboard_protocol_pushed = false;
bool keyboard_closed = false;        // the program reads no more keys: input is left unread
std::deque<KeyStroke> decoded_keys;  // decoded, waiting for room in the keyboard buffer
std::string outbox;                  // the part of the last frame the terminal has not taken yet
WindowSize window{0, 0};             // as last measured; too small, it gets a notice instead
SizeRequest size_request;            // a window too small at start is asked once to grow

// The named picture's title: pushed over the terminal's own once, set again when it changes.
bool title_pushed = false;
std::uint32_t title_shown = 0;

// Whether what went out so far leaves a synchronized update open, for the restore.
UpdateTracker update_marks;

// The terminal went away under us: nothing more can be shown, so end at once, the picture kept.
[[noreturn]] void terminal_gone() {
  KeepOnTheWayOut();
  TtyRestore();
  SayWhereThePictureWent();
  std::_Exit(128 + SIGHUP);
}

// Tells the tty layer whether the bytes written so far leave a synchronized update open, so that
// the restore ends it then and only then.
void note_written(std::string_view bytes) {
  TtySetFrameOpen(update_marks.Written(bytes));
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

// Presents the emulated screen if it changed, at most once per retrace period.
void present_frame(std::int64_t now_us) {
  if (pacer.ShowsFrames()) flush_outbox();
  if (!pacer.RenderNow(now_us)) return;
  // The terminal blinks its own cursor.
  std::string bytes = presenter->Render(CurrentTextFrame(BlinkPhaseOn(now_us), true));
  if (bytes.empty()) return;
  pacer.FrameQueued(now_us);
  outbox = std::move(bytes);
  flush_outbox();
}

void check_window() {
  if (!started) return;  // the start looks once it is ready to show anything
  window = TtyWindowSize();
  const SizeRequest::Step step = size_request.Measured(window, kind.resize_request);
  outbox += step.ask;
  if (step.end_bytes) TtySetEndBytes(*step.end_bytes);
  const bool too_small = TooSmallForScreen(window);
  presenter->Invalidate();
  presenter->SetWindowSize(window.columns, window.rows);
  pacer.WindowMeasured(!too_small);
  if (too_small) {
    outbox += TooSmallNotice(window);
    flush_outbox();
  }
}

// Moves decoded keys into the keyboard buffer as far as it has room; the rest wait their turn.
void take_keys() {
  for (const KeyStroke& key : decoder->TakeKeys()) decoded_keys.push_back(key);
  while (!decoded_keys.empty() && KeyboardKeyCount() < kKeyboardBufferSize) {
    KeyStroke key = decoded_keys.front();
    // Ctrl-Z stops the program, as in any full-screen program; 1Ah types nothing in the editor.
    // The keys before it are done first and the picture kept: a stop may last for ever.
    const bool stops = key.character == 0x1A && key.scan == 0;
    if (stops && KeyboardKeyCount() > 0) break;
    decoded_keys.pop_front();
    if (stops) {
      KeepNow();
      TtySuspend();
      continue;
    }
    // Ctrl-C stands for Ctrl-Break, which also types character 03h.
    if (key.character == 0x03) key = PressCtrlBreak();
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

// The answers still owed would reach whatever reads the terminal next (echoed, and typed into the
// shell's line) once its modes are given back: they are read and dropped first, until DA1's
// (asked last) or their time is up. A terminal answers the queries one by one as it reads them, so
// the probe's answer may come well before the rest.
void drop_owed_answers() {
  while (deadlines.AwaitingAnswers()) {
    deadlines.TakeHeldInputTimeout(HostMonotonicUs());  // ends the wait once their time is up
    pollfd in{TtyInputFd(), POLLIN, 0};
    if (!deadlines.AwaitingAnswers() || poll(&in, 1, 50) <= 0) continue;
    char bytes[4096];
    const ssize_t count = read(TtyInputFd(), bytes, sizeof bytes);
    if (count < 0 && errno == EINTR) continue;
    if (count <= 0) return;
    decoder->Feed(std::string_view(bytes, static_cast<std::size_t>(count)));
    for (const TerminalReply& reply : decoder->TakeReplies()) {
      if (reply.kind == TerminalReply::Kind::kPrimaryAttributes) deadlines.AnswersCame();
    }
  }
}

// The UTF-8 probe's answer says the terminal shows bytes as characters of their own: everything
// the program draws would be garbage. However late the answer came, even with a screen up, the
// program ends (the picture kept as on every way out).
[[noreturn]] void refuse_without_utf8() {
  KeepOnTheWayOut();
  drop_owed_answers();
  TtyRestore();
  std::fprintf(stderr,
               "tesserae: this terminal does not decode UTF-8; run it in one set up for UTF-8\n");
  SayWhereThePictureWent();
  std::exit(1);
}

// The answers to the start-up queries, whenever they come.
void take_replies() {
  bool changed = false, refused = false;
  for (const TerminalReply& reply : decoder->TakeReplies()) {
    // The probe's answer counts while the answers are awaited; nothing else asks for a report.
    if (reply.kind == TerminalReply::Kind::kCursorPosition && !deadlines.AwaitingAnswers())
      continue;
    // DA1 was asked last: all answers are in.
    if (reply.kind == TerminalReply::Kind::kPrimaryAttributes) deadlines.AnswersCame();
    if (refused) continue;  // the rest only for whether DA1's came with them
    changed |= FoldAnswer(facts, reply, deadlines.AwaitingAnswers());
    refused = !DecodesUtf8(facts);
  }
  if (refused) refuse_without_utf8();
  if (changed) apply_facts();
}

// What the decoder holds back, for the input's deadlines.
HeldInput held_input() {
  if (!decoder->Waiting()) return HeldInput::kNothing;
  if (decoder->HoldingReplyStart()) return HeldInput::kReplyStart;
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
  if (!keyboard_closed) deadlines.InputHeld(HostMonotonicUs(), held_input());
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

// What came or fell due by now: held input taken as it stands once its time is up, the keys
// waiting for room, the signals' leftovers (the interrupt key, a resize, the end of a stop).
void take_what_came(std::int64_t now_us) {
  const bool timed_out = deadlines.TakeHeldInputTimeout(now_us);
  // No answer is awaited once their time is over: the start of one kept for its rest is taken as it
  // stands.
  if (!deadlines.AwaitingAnswers()) decoder->ExpectReplies(0);
  if (timed_out) {
    decoder->Expire();
    take_replies();
    // What the timeout kept as an answer's start waits for its rest.
    if (!keyboard_closed) deadlines.InputHeld(now_us, held_input());
  }
  if (!keyboard_closed) take_keys();
  if (TtyTakeBreak()) PressCtrlBreak();  // the keyboard is closed: its key is not typed
  bool window_changed = TtyTakeResized();
  if (TtyTakeContinued()) window_changed = true;
  if (window_changed) check_window();
}

// The wait loop's first step. Bytes already waiting may complete a held sequence: they are read
// before its timeout is judged, or a long stretch of work would turn the rest of an arrow key into
// typed text.
void take_input(std::int64_t now_us) {
  if (deadlines.HeldInputDue(now_us)) {
    pollfd in{TtyInputFd(), POLLIN, 0};
    if (poll(&in, 1, 0) > 0) read_input();
  }
  take_what_came(now_us);
}

// After the picture's keeping: a deferred frame or a blink, then the title.
void show(std::int64_t now_us) {
  present_frame(now_us);
  show_title();
}

// When the next piece of work is due, kNeverUs when nothing is waiting for time.
std::int64_t next_due(std::int64_t now_us) {
  const bool blinks = pacer.ShowsFrames() && HasVisibleBlink(TextScreen, CurrentAttributeColours());
  return std::min(pacer.WakeAt(now_us, blinks), deadlines.WakeAt());
}

// Sleeps in ppoll until input, a signal, room in the output or wake_us, and takes what came.
void sleep_until(std::int64_t now_us, std::int64_t wake_us) {
  // Input the program has no room for, or will not read, is not polled for: it waits in the
  // terminal. A hang-up is reported all the same.
  const short input_events = input_room() > 0 ? POLLIN : 0;
  pollfd fds[3] = {{TtyInputFd(), input_events, 0},
                   {TtyWakeFd(), POLLIN, 0},
                   {TtyOutputFd(), static_cast<short>(outbox.empty() ? 0 : POLLOUT), 0}};
  timespec timeout{};
  timespec* timeout_pointer = nullptr;
  if (wake_us != kNeverUs) {
    const std::int64_t wait_us = std::max<std::int64_t>(wake_us - now_us, 0);
    timeout.tv_sec = static_cast<time_t>(wait_us / 1'000'000);
    timeout.tv_nsec = static_cast<long>(wait_us % 1'000'000 * 1000);
    timeout_pointer = &timeout;
  }
  const int ready = ppoll(fds, 3, timeout_pointer, nullptr);
  if (ready < 0) return;  // a signal: its work is picked up at the loop's next step
  if (fds[1].revents & POLLIN) TtyDrainWake();
  if (fds[2].revents & (POLLERR | POLLHUP | POLLNVAL)) terminal_gone();
  if (fds[2].revents & POLLOUT) flush_outbox();
  if (fds[0].revents & (POLLERR | POLLHUP | POLLNVAL)) {
    if (input_events == 0) terminal_gone();
    read_input();  // finds the end of the input, after the last bytes
  }
  if (fds[0].revents & POLLIN) read_input();
}

bool window_too_small() {
  return pacer.WindowTooSmall();
}

// The terminal's parts of the wait loop the three backends on the real machine share. While the
// notice says the window is too small, no key is carried out unseen: the program waits, and what
// the user types waits in the terminal.
constexpr HostWaitParts kWaitParts{HostMonotonicUs, present_frame, take_input,      show,
                                   next_due,        sleep_until,   window_too_small};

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
  decoder->ExpectReplies(kStartupReplies);
  TtyWriteAll(TtyOutputFd(), StartupQueries() + std::string(kSetMetaSendsEscape), 200);
  const std::int64_t asked = HostMonotonicUs();
  deadlines.AnswersAsked(asked);
  RunHostWaitLoop(kWaitParts, asked + kQueryTimeoutUs, [] { return !deadlines.AwaitingAnswers(); });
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
  query_terminal();  // a probe's answer that says "no UTF-8" ends the program, now or later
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

const HostWaitParts& HostBackendWaitParts() {
  return kWaitParts;
}

void BackendPollInput() {
  if (!started) return;
  HostWaitWhileKeysHeld(kWaitParts);
  pollfd in{TtyInputFd(), POLLIN, 0};
  if (input_room() > 0 && poll(&in, 1, 0) > 0) read_input();
  const std::int64_t now = HostMonotonicUs();
  const bool present = pacer.PresentAfterPoll(now, KeyboardHasKey());
  take_what_came(now);
  KeepWhenDue(now);  // its deadline is asked again by the next wait
  if (present) present_frame(now);
  show_title();
}

void BackendCloseKeyboard() {
  if (!started) return;
  keyboard_closed = true;
  decoded_keys.clear();
  deadlines.InputHeld(HostMonotonicUs(), HeldInput::kNothing);
  TtyInterruptAsBreak();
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
    } else if (outbox.find(kBeginUpdate) != std::string::npos) {
      TtySetFrameOpen(true);  // how much of it went out is not known
    }
    outbox.clear();
    std::string after;
    if (exit_code == 0) {
      // What stays of the session: the rows down to the cursor, as the DOS screen kept them.
      after = MainScreenText(CurrentTextFrame(true, true), BiosCursorRow,
                             {kind.depth, kind.bright_backgrounds});
    }
    TtyRestore(after);
  }
  SayWhereThePictureWent();  // after the closing banner
  std::exit(exit_code);
}

// The copied text goes after whatever of the last frame is still waiting, so no synchronized
// update is cut in two; the next wait writes it out with the frames.
void BackendCopyText(std::string_view utf8) {
  if (!started || !SendsClipboardSequence(facts, kind)) return;
  outbox += ClipboardSequence(utf8);
  pacer.OutputWaiting();
}

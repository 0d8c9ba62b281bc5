// Everything a handler touches is a fixed buffer or a sig_atomic_t flag, and it calls only
// async-signal-safe functions (write, poll, tcsetattr, fcntl, sigaction, raise), so the terminal is
// left sane even after a crash.
#include "platform/terminal/tty.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <exception>

#include "platform/host/keeping.h"
#include "platform/terminal/job_control.h"
#include "platform/terminal/synchronized_update.h"

namespace {

struct Device {
  int fd = -1;
  bool reopened = false;    // our own open file description, closed at the end
  int original_flags = -1;  // the shared description's flags, when we had to change them
  termios saved{};          // the modes found at start
  bool have_saved = false;
};

Device input;
Device output;
bool output_is_input_device = true;  // one device: its modes are saved and set once
termios raw_modes{};
int wake_pipe[2] = {-1, -1};

// The session's bytes for the handlers: set up the screen, and undo it.
constexpr std::size_t kSequenceRoom = 512;
char enter_bytes[kSequenceRoom];
std::size_t enter_length = 0;
char leave_bytes[kSequenceRoom];
std::size_t leave_length = 0;
char end_bytes[64];
std::size_t end_length = 0;
constexpr char kCancel[] = "\x18";
volatile sig_atomic_t frame_open = 0;  // a synchronized update begun and not yet ended

volatile sig_atomic_t raw_active = 0;     // raw mode is in force
volatile sig_atomic_t screen_active = 0;  // the enter bytes were written, the leave bytes not yet
volatile sig_atomic_t session_over = 0;   // restored for good: a SIGCONT must not set up again
volatile sig_atomic_t resized = 0;
volatile sig_atomic_t continued = 0;
volatile sig_atomic_t interrupt_is_break = 0;  // the terminal's interrupt key stands for Ctrl-Break
volatile sig_atomic_t break_pressed = 0;

constexpr std::array<int, 6> kCrashSignals = {SIGSEGV, SIGABRT, SIGBUS, SIGFPE, SIGILL, SIGSYS};
struct sigaction previous_actions[NSIG];  // what each signal did before we took it, by number

bool is_crash_signal(int signal_number) {
  return std::find(kCrashSignals.begin(), kCrashSignals.end(), signal_number) !=
         kCrashSignals.end();
}

// Whether a signal's default action ends the process: all of them but the ones that stop,
// continue or are ignored, and the crashes, which are handled apart. The numbers between the
// classic signals and SIGRTMIN belong to the C library.
bool ends_the_program(int signal_number) {
  switch (signal_number) {
    case SIGKILL:
    case SIGSTOP:
    case SIGTSTP:
    case SIGTTIN:
    case SIGTTOU:
    case SIGCONT:
    case SIGCHLD:
    case SIGURG:
    case SIGWINCH: return false;
    default: break;
  }
  if (is_crash_signal(signal_number)) return false;
  return signal_number < 32 || (signal_number >= SIGRTMIN && signal_number <= SIGRTMAX);
}

std::int64_t monotonic_ms() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<std::int64_t>(now.tv_sec) * 1000 + now.tv_nsec / 1'000'000;
}

// write() until done, sleeping in poll while the terminal is full; async-signal-safe.
bool write_bounded(int fd, const char* data, std::size_t length, int timeout_ms) {
  const std::int64_t give_up = monotonic_ms() + timeout_ms;
  while (length > 0) {
    const ssize_t written = write(fd, data, length);
    if (written > 0) {
      data += written;
      length -= static_cast<std::size_t>(written);
      continue;
    }
    if (written < 0 && errno == EINTR) continue;
    if (written < 0 && errno != EAGAIN && errno != EWOULDBLOCK) return false;
    const std::int64_t left = give_up - monotonic_ms();
    if (left <= 0) return false;
    pollfd wait_out{fd, POLLOUT, 0};
    if (poll(&wait_out, 1, static_cast<int>(left)) < 0 && errno != EINTR) return false;
  }
  return true;
}

void set_modes(const termios& modes) {
  tcsetattr(input.fd, TCSANOW, &modes);
  if (!output_is_input_device) tcsetattr(output.fd, TCSANOW, &modes);
}

void restore_modes() {
  if (input.have_saved) tcsetattr(input.fd, TCSANOW, &input.saved);
  if (!output_is_input_device && output.have_saved) tcsetattr(output.fd, TCSANOW, &output.saved);
  // Output first: where both share one open file, the output found it non-blocking already, and
  // the input's flags are the ones it had.
  if (output.original_flags >= 0) fcntl(output.fd, F_SETFL, output.original_flags);
  if (input.original_flags >= 0) fcntl(input.fd, F_SETFL, input.original_flags);
}

void wake() {
  if (wake_pipe[1] < 0) return;
  const char byte = 1;
  [[maybe_unused]] const ssize_t ignored = write(wake_pipe[1], &byte, 1);
}

// The leave bytes, after a CAN and the end of an open update.
void write_leave(int timeout_ms) {
  write_bounded(output.fd, kCancel, sizeof kCancel - 1, timeout_ms);
  if (frame_open) {
    frame_open = 0;
    write_bounded(output.fd, kEndUpdate.data(), kEndUpdate.size(), timeout_ms);
  }
  write_bounded(output.fd, leave_bytes, leave_length, timeout_ms);
}

// Undoes the session; the handlers' part of TtyRestore. ending: for good, not for a stop.
void restore_from_handler(int timeout_ms, bool ending) {
  const int saved_errno = errno;
  if (screen_active) {
    screen_active = 0;
    write_leave(timeout_ms);
    if (ending) write_bounded(output.fd, end_bytes, end_length, timeout_ms);
  }
  if (raw_active) {
    raw_active = 0;
    restore_modes();
  }
  errno = saved_errno;
}

// Sets the session up again after a stop.
void enter_again() {
  if (session_over) return;
  if (output.original_flags >= 0) fcntl(output.fd, F_SETFL, output.original_flags | O_NONBLOCK);
  if (input.original_flags >= 0) fcntl(input.fd, F_SETFL, input.original_flags | O_NONBLOCK);
  set_modes(raw_modes);
  raw_active = 1;
  write_bounded(output.fd, enter_bytes, enter_length, 200);
  screen_active = 1;
  continued = 1;
  wake();
}

void reraise(int signal_number, const struct sigaction& action) {
  sigaction(signal_number, &action, nullptr);
  sigset_t only{};
  sigemptyset(&only);
  sigaddset(&only, signal_number);
  sigprocmask(SIG_UNBLOCK, &only, nullptr);
  raise(signal_number);
}

// Every signal that ends the program by default (SIGTERM, SIGHUP, SIGINT, SIGQUIT, SIGUSR1,
// SIGALRM, SIGPIPE, the real-time ones ...): restore, then let the signal do what it did before we
// took it (the default action, as a rule). Once the keyboard is closed, the terminal's interrupt
// key is Ctrl-Break instead; a SIGINT sent by a process still ends the program.
void on_ending_signal(int signal_number, siginfo_t* info, void*) {
  if (signal_number == SIGINT && interrupt_is_break && info != nullptr &&
      info->si_code == SI_KERNEL) {
    break_pressed = 1;
    wake();
    return;
  }
  KeepOnTheWayOut();  // the picture first: restoring may block on a terminal that went away
  restore_from_handler(200, true);
  SayWhereThePictureWent();
  session_over = 1;
  struct sigaction action = previous_actions[signal_number];
  if (action.sa_handler == SIG_IGN) action.sa_handler = SIG_DFL;
  reraise(signal_number, action);
}

// A crash: restore, give the signal back to whoever had it, and let the fault happen again on
// return, so that a core dump or a sanitizer's report shows the real place. A crash signal sent
// with kill would not come again; it is raised.
void on_crash(int signal_number, siginfo_t* info, void*) {
  KeepOnTheWayOut();
  restore_from_handler(200, true);
  SayWhereThePictureWent();
  session_over = 1;
  struct sigaction action = previous_actions[signal_number];
  if (action.sa_handler == SIG_IGN) action.sa_handler = SIG_DFL;
  if (info == nullptr || info->si_code <= 0) {
    reraise(signal_number, action);
    return;
  }
  sigaction(signal_number, &action, nullptr);
}

void on_stop(int) {
  const int saved_errno = errno;
  restore_from_handler(200, false);
  struct sigaction default_action {};
  default_action.sa_handler = SIG_DFL;
  sigemptyset(&default_action.sa_mask);
  reraise(SIGTSTP, default_action);
  // Continued: SIGCONT's handler has set the session up again, unless it could not run.
  struct sigaction again {};
  again.sa_handler = on_stop;
  sigemptyset(&again.sa_mask);
  sigaction(SIGTSTP, &again, nullptr);
  if (!raw_active) enter_again();
  errno = saved_errno;
}

void on_continue(int) {
  const int saved_errno = errno;
  // The shell may have changed the modes while we were stopped, whatever stopped us.
  enter_again();
  errno = saved_errno;
}

void on_resize(int) {
  const int saved_errno = errno;
  resized = 1;
  wake();
  errno = saved_errno;
}

void install(int signal_number, void (*handler)(int), bool keep_if_ignored,
             void (*info_handler)(int, siginfo_t*, void*) = nullptr) {
  struct sigaction action {};
  if (info_handler) {
    action.sa_sigaction = info_handler;
    action.sa_flags = SA_SIGINFO | SA_RESTART;
  } else {
    action.sa_handler = handler;
    action.sa_flags = SA_RESTART;
  }
  // The ways out run with every signal held off: a second signal (the shell's hang-up right after
  // the terminal's) waits for the picture to be kept instead of ending the program halfway.
  if (info_handler) {
    sigfillset(&action.sa_mask);
  } else {
    sigemptyset(&action.sa_mask);
  }
  struct sigaction previous {};
  sigaction(signal_number, nullptr, &previous);
  // A signal ignored by whoever started us (nohup) stays ignored.
  if (keep_if_ignored && previous.sa_handler == SIG_IGN) return;
  previous_actions[signal_number] = previous;
  sigaction(signal_number, &action, nullptr);
}

void restore_at_exit() {
  TtyRestore();
}

void restore_on_terminate() {
  TtyRestore();
  std::abort();
}

// A descriptor of our own for the terminal behind fd, so that non-blocking mode does not leak to
// the shell that shares fd's open file.
Device open_device(int fd) {
  Device device;
  char name[256];
  if (ttyname_r(fd, name, sizeof name) == 0) {
    device.fd = open(name, O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    device.reopened = device.fd >= 0;
  }
  if (device.fd < 0) {
    device.fd = fd;
    device.original_flags = fcntl(fd, F_GETFL);
    if (device.original_flags >= 0) fcntl(fd, F_SETFL, device.original_flags | O_NONBLOCK);
  }
  return device;
}

// Runs f with every signal held off, so that no handler sees the session bytes half replaced.
template <typename F>
void with_signals_blocked(F&& f) {
  sigset_t all{}, previous{};
  sigfillset(&all);
  sigprocmask(SIG_BLOCK, &all, &previous);
  f();
  sigprocmask(SIG_SETMASK, &previous, nullptr);
}

}  // namespace

bool TtyOpen(std::string& error) {
  if (!isatty(STDIN_FILENO) || !isatty(STDOUT_FILENO)) {
    error = "standard input and output must be a terminal";
    return false;
  }
  return TtyOpen(STDIN_FILENO, STDOUT_FILENO, error);
}

bool TtyOpen(int input_fd, int output_fd, std::string& error) {
  input = open_device(input_fd);
  output = open_device(output_fd);
  struct stat in_status {
  }, out_status{};
  output_is_input_device = fstat(input.fd, &in_status) == 0 && fstat(output.fd, &out_status) == 0 &&
                           in_status.st_rdev == out_status.st_rdev;
  if (pipe2(wake_pipe, O_NONBLOCK | O_CLOEXEC) != 0) {
    error = std::string("cannot create a pipe: ") + std::strerror(errno);
    return false;
  }
  return true;
}

int TtyInputFd() {
  return input.fd;
}
int TtyOutputFd() {
  return output.fd;
}
int TtyWakeFd() {
  return wake_pipe[0];
}

void TtyEnterRawMode() {
  input.have_saved = tcgetattr(input.fd, &input.saved) == 0;
  if (!output_is_input_device) output.have_saved = tcgetattr(output.fd, &output.saved) == 0;
  raw_modes = input.saved;
  cfmakeraw(&raw_modes);
  raw_modes.c_cc[VMIN] = 1;
  raw_modes.c_cc[VTIME] = 0;

  for (int signal_number = 1; signal_number < NSIG; ++signal_number) {
    if (ends_the_program(signal_number)) install(signal_number, nullptr, true, on_ending_signal);
  }
  for (int signal_number : kCrashSignals) install(signal_number, nullptr, false, on_crash);
  install(SIGTSTP, on_stop, true);
  install(SIGCONT, on_continue, false);
  install(SIGWINCH, on_resize, false);
  std::atexit(restore_at_exit);
  std::set_terminate(restore_on_terminate);

  set_modes(raw_modes);
  raw_active = 1;
}

void TtyEnterSession(std::string_view enter, std::string_view leave) {
  TtyUpdateSession(enter, leave);
  with_signals_blocked([&] {
    write_bounded(output.fd, enter_bytes, enter_length, 1000);
    screen_active = 1;
  });
}

void TtyUpdateSession(std::string_view enter, std::string_view leave) {
  with_signals_blocked([&] {
    enter_length = std::min(enter.size(), kSequenceRoom);
    std::memcpy(enter_bytes, enter.data(), enter_length);
    leave_length = std::min(leave.size(), kSequenceRoom);
    std::memcpy(leave_bytes, leave.data(), leave_length);
  });
}

void TtySetEndBytes(std::string_view bytes) {
  with_signals_blocked([&] {
    end_length = std::min(bytes.size(), sizeof end_bytes);
    if (end_length > 0) std::memcpy(end_bytes, bytes.data(), end_length);
  });
}

void TtySetFrameOpen(bool open) {
  frame_open = open ? 1 : 0;
}

void TtyInterruptAsBreak() {
  with_signals_blocked([&] {
    // Only the interrupt key makes a signal; NOFLSH keeps what was typed for the shell.
    raw_modes.c_lflag |= ISIG | NOFLSH;
    raw_modes.c_cc[VINTR] = input.have_saved ? input.saved.c_cc[VINTR] : 0x03;
    raw_modes.c_cc[VQUIT] = _POSIX_VDISABLE;
    raw_modes.c_cc[VSUSP] = _POSIX_VDISABLE;
    interrupt_is_break = 1;
    if (raw_active) set_modes(raw_modes);
  });
}

bool TtyTakeBreak() {
  if (!break_pressed) return false;
  break_pressed = 0;
  return true;
}

void TtySuspend() {
  // Stopped, the program could only come back through a shell's job control: without one (the
  // program started straight by a terminal or a multiplexer) a stop would never end. A SIGTSTP
  // ignored by whoever started us would stop the others in the group and not us.
  struct sigaction current {};
  sigaction(SIGTSTP, nullptr, &current);
  if (current.sa_handler == SIG_IGN || !StopCanBeResumed(getpid(), ReadProcessIds)) return;
  // The whole group, as the terminal's own suspend key stops its foreground group (ours, since we
  // read its keys; never another group, whatever tcgetpgrp says): a wrapper in it (make run)
  // stops with us, and the shell's fg continues both.
  const pid_t group = getpgrp();
  // The terminal is restored before anything stops: a wrapper stops at once, and its shell takes
  // the terminal back while our own handler may not have run yet.
  with_signals_blocked([] { restore_from_handler(1000, false); });
  kill(-group, SIGTSTP);
  // Continued, SIGCONT's handler has set the session up again; a stop that never came (the
  // group became orphaned meanwhile) leaves that to us.
  if (!raw_active) enter_again();
}

void TtyRestore(std::string_view after) {
  with_signals_blocked([&] {
    const bool first_time = !session_over;
    session_over = 1;
    const bool was_active = screen_active;
    if (screen_active) {
      screen_active = 0;
      write_leave(1000);
    }
    if (first_time && !after.empty()) write_bounded(output.fd, after.data(), after.size(), 1000);
    if (was_active) write_bounded(output.fd, end_bytes, end_length, 1000);
    if (raw_active) {
      raw_active = 0;
      restore_modes();
    }
  });
}

bool TtyWriteAll(int fd, std::string_view bytes, int timeout_ms) {
  return write_bounded(fd, bytes.data(), bytes.size(), timeout_ms);
}

bool TtyTakeResized() {
  if (!resized) return false;
  resized = 0;
  return true;
}

bool TtyTakeContinued() {
  if (!continued) return false;
  continued = 0;
  return true;
}

void TtyDrainWake() {
  char bytes[64];
  while (read(wake_pipe[0], bytes, sizeof bytes) > 0) {
  }
}

WindowSize TtyWindowSize() {
  winsize size{};
  if (ioctl(output.fd, TIOCGWINSZ, &size) != 0) return {0, 0};
  return {size.ws_col, size.ws_row};
}

// The pseudo-terminal side of the benchmark: fork, exec, answer, record. Output is cut at the
// synchronized-update marks; everything is fed to libvterm in order, so each frame's snapshots
// show exactly the terminal before its first byte and after its last.
#include "bench/pty_program.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <sstream>

namespace bench {

namespace {

// Process compares these with a whole sequence, so a mark counts only when mode 2026 is set or
// reset by itself.
constexpr std::string_view kBeginUpdate = "\x1b[?2026h";
constexpr std::string_view kEndUpdate = "\x1b[?2026l";

// A file that cannot be opened gives an empty string, which CpuNs takes as the sign to fall back
// to clock ticks.
std::string ProcFile(pid_t pid, const char* name) {
  std::ifstream file("/proc/" + std::to_string(pid) + "/" + name);
  std::stringstream text;
  text << file.rdbuf();
  return text.str();
}

long StatusField(const std::string& status, const std::string& field) {
  const std::size_t at = status.find(field + ":");
  if (at == std::string::npos) return -1;
  return std::atol(status.c_str() + at + field.size() + 1);
}

// ReadAvailable reads until read fails, so on a blocking descriptor it would hang once the output
// ran dry.
void SetNonBlocking(int fd) {
  fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
}

}  // namespace

std::int64_t NowUs() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<std::int64_t>(now.tv_sec) * 1'000'000 + now.tv_nsec / 1000;
}

PtyProgram::PtyProgram(const std::string& binary, const std::string& directory, Answers answers)
    : answers_(answers) {
  winsize size{};
  size.ws_row = kRows;
  size.ws_col = kColumns;
  started_us_ = NowUs();
  pid_ = forkpty(&master_, nullptr, nullptr, &size);
  if (pid_ == 0) {
    if (chdir(directory.c_str()) != 0) _exit(126);
    setenv("TERM", "xterm-256color", 1);
    setenv("COLORTERM", "truecolor", 1);
    // These variables would tell the program about the terminal or multiplexer the benchmark
    // itself runs in, not the one imitated here.
    for (const char* name : {"TMUX", "STY", "VTE_VERSION", "KITTY_WINDOW_ID", "TERM_PROGRAM"})
      unsetenv(name);
    execl(binary.c_str(), binary.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  if (pid_ > 0) SetNonBlocking(master_);
}

PtyProgram::~PtyProgram() {
  // Once WaitExit has collected the child, its pid may belong to another process, so it is neither
  // killed nor waited for again.
  if (pid_ > 0 && !status_) {
    kill(pid_, SIGKILL);
    int status = 0;
    waitpid(pid_, &status, 0);
  }
  if (master_ >= 0) close(master_);
}

// The returned time is taken before the first write, so latencies count from there. Short writes
// continue with the rest, a full input queue (EAGAIN) is tried again at once, and any other error
// but EINTR drops what is left.
std::int64_t PtyProgram::Send(std::string_view bytes) {
  const std::int64_t now = NowUs();
  while (!bytes.empty()) {
    const ssize_t written = write(master_, bytes.data(), bytes.size());
    if (written > 0) {
      bytes.remove_prefix(static_cast<std::size_t>(written));
    } else if (written < 0 && errno != EINTR && errno != EAGAIN) {
      break;
    }
  }
  return now;
}

void PtyProgram::ReadAvailable() {
  char buffer[65536];
  for (;;) {
    const ssize_t count = read(master_, buffer, sizeof buffer);
    if (count <= 0) break;  // EAGAIN, or EIO once the program's side is closed
    last_read_us_ = last_output_us_ = NowUs();
    output_.append(buffer, static_cast<std::size_t>(count));
  }
  Process();
}

// Feeds the new output to the screen model, stopping at each synchronized-update mark to take a
// snapshot, and answers the queries among it. A sequence cut off at the end waits for the rest.
void PtyProgram::Process() {
  // at is how far the scan has come, processed_ how much the screen model has been fed. Inside a
  // frame processed_ stays at the begin mark, so the model gets the whole frame in one piece when
  // the end mark arrives.
  std::size_t at = processed_;
  while (at < output_.size()) {
    const std::size_t escape = output_.find('\x1b', at);
    if (escape == std::string::npos) {
      at = output_.size();
      break;
    }
    if (escape + 1 >= output_.size()) {
      at = escape;
      break;
    }
    // Only CSI sequences can be marks or queries handled here; after any other escape the scan
    // skips two bytes and treats what follows as ordinary output.
    if (output_[escape + 1] != '[') {
      at = escape + 2;
      continue;
    }
    // The final byte of a CSI lies in 0x40..0x7E. '[' (0x5B) is in that range too, so the search
    // has to start after it.
    std::size_t final = escape + 2;
    while (final < output_.size() && !(output_[final] >= 0x40 && output_[final] <= 0x7E)) ++final;
    if (final >= output_.size()) {
      at = escape;
      break;
    }
    // This view points into output_, which must not grow while it is in use; Answer only writes to
    // the terminal and leaves output_ alone.
    const std::string_view csi(output_.data() + escape, final + 1 - escape);
    if (csi == kBeginUpdate) {
      // Everything before the mark is fed first, so that the before snapshot holds the output that
      // preceded the frame.
      screen_.Feed(std::string_view(output_).substr(processed_, escape - processed_));
      processed_ = escape;
      in_frame_ = true;
      open_frame_ = Frame{};
      open_frame_.begin = escape;
      open_frame_.begin_us = last_read_us_;
      open_frame_.before = screen_.Take();
    } else if (csi == kEndUpdate && in_frame_) {
      screen_.Feed(std::string_view(output_).substr(processed_, final + 1 - processed_));
      processed_ = final + 1;
      in_frame_ = false;
      // end is one past the final byte. With "ab", a begin mark, "X" and an end mark, begin is 2,
      // the marks take 8 bytes each, end is 19 and Bytes() is 17.
      open_frame_.end = final + 1;
      open_frame_.end_us = last_read_us_;
      open_frame_.after = screen_.Take();
      frames_.push_back(open_frame_);
    } else {
      // An end mark with no open frame also lands here and matches no query, so it has no effect.
      Answer(csi.substr(2));
    }
    at = final + 1;
  }
  // Outside a frame everything decided so far goes to the screen model at once.
  if (!in_frame_ && at > processed_) {
    screen_.Feed(std::string_view(output_).substr(processed_, at - processed_));
    processed_ = at;
  }
}

// Takes the sequence without its leading ESC [. Sequences that match no branch, and pushes and
// pops of keyboard flags, get no reply.
void PtyProgram::Answer(std::string_view csi) {
  const bool kitty = answers_ == Answers::kKitty;
  std::string reply;
  if (csi == "?u") {
    // An xterm stays silent here; the lack of an answer is what shows that it has no such
    // protocol.
    if (kitty) reply = "\x1b[?0u";
  } else if (csi.starts_with(">") && csi.ends_with("u")) {
    pushed_.push_back(std::string(csi));
  } else if (csi.starts_with("<") && csi.ends_with("u")) {
    pushed_.push_back(std::string(csi));
  } else if (csi == "?1036$p") {
    // In these mode reports the number after the semicolon is 0 for a mode the terminal does not
    // know and 2 for one it knows that is reset.
    reply = kitty ? "\x1b[?1036;0$y" : "\x1b[?1036;2$y";
  } else if (csi == "?2026$p") {
    reply = kitty ? "\x1b[?2026;2$y" : "\x1b[?2026;0$y";
  } else if (csi == ">q") {
    reply = kitty ? "\x1bP>|kitty(0.26.5)\x1b\\" : "\x1bP>|XTerm(379)\x1b\\";
  } else if (csi == ">c" || csi == ">0c") {
    reply = kitty ? "\x1b[>1;4000;26c" : "\x1b[>41;379;0c";
  } else if (csi == "c" || csi == "0c") {
    reply = kitty ? "\x1b[?62;c" : "\x1b[?64;1;2;6;9;15;16;17;18;21;22;28c";
  }
  if (!reply.empty()) Send(reply);
}

// Reads before the first test, so a condition already met by waiting output returns without a
// poll.
bool PtyProgram::PumpUntil(const std::function<bool()>& condition, int timeout_ms) {
  const std::int64_t give_up = NowUs() + static_cast<std::int64_t>(timeout_ms) * 1000;
  for (;;) {
    ReadAvailable();
    if (condition()) return true;
    const std::int64_t now = NowUs();
    if (now >= give_up) return false;
    pollfd in{master_, POLLIN, 0};
    // Adding 1 rounds up, so that the last fraction of a millisecond does not become a poll of 0:
    // 2500 us left gives 3 ms. The cap of 100 has conditions that depend on the clock tested again
    // while no output comes.
    const int wait_ms = static_cast<int>(std::min<std::int64_t>((give_up - now) / 1000 + 1, 100));
    // After a hang-up with nothing to read, poll would return at once every time; one last read
    // and test settles the result.
    if (poll(&in, 1, wait_ms) > 0 && (in.revents & (POLLHUP | POLLERR)) && !(in.revents & POLLIN)) {
      ReadAvailable();
      return condition();
    }
  }
}

void PtyProgram::PumpFor(int ms) {
  const std::int64_t until = NowUs() + static_cast<std::int64_t>(ms) * 1000;
  // The extra second keeps the timeout from firing before the condition does.
  PumpUntil([&] { return NowUs() >= until; }, ms + 1000);
}

bool PtyProgram::WaitQuiet(int quiet_ms, int timeout_ms) {
  const std::int64_t quiet_us = static_cast<std::int64_t>(quiet_ms) * 1000;
  ReadAvailable();
  const std::int64_t from = NowUs();
  // Silence from before the call does not count: if the last output came a second ago and quiet_ms
  // is 50, this still waits 50 ms.
  return PumpUntil([&] { return NowUs() - std::max(last_output_us_, from) >= quiet_us; },
                   timeout_ms);
}

bool PtyProgram::WaitFrame(int timeout_ms) {
  // Counted before any reading, so a frame still waiting in the pty, or one half received, counts
  // as the next.
  const std::size_t seen = frames_.size();
  return PumpUntil([&] { return frames_.size() > seen; }, timeout_ms);
}

std::optional<int> PtyProgram::WaitExit(int timeout_ms) {
  if (status_) return status_;
  const std::int64_t give_up = NowUs() + static_cast<std::int64_t>(timeout_ms) * 1000;
  while (NowUs() < give_up) {
    // Output is drained while waiting, since a program blocked on a full pty could not reach its
    // exit.
    ReadAvailable();
    int status = 0;
    if (waitpid(pid_, &status, WNOHANG) == pid_) {
      // Picks up what the program wrote between the last read and its end.
      ReadAvailable();
      status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      return status_;
    }
    pollfd in{master_, POLLIN, 0};
    poll(&in, 1, 5);
  }
  return std::nullopt;
}

std::int64_t PtyProgram::CpuNs() const {
  const std::string schedstat = ProcFile(pid_, "schedstat");
  if (!schedstat.empty()) return std::atoll(schedstat.c_str());
  // Without scheduler statistics: user and system time in clock ticks.
  const std::string stat = ProcFile(pid_, "stat");
  // The program's name stands in parentheses and may itself hold spaces or ')', so parsing starts
  // after the last ')'. The first field read is then number 3, and 14 and 15 are user and system
  // time.
  std::istringstream fields(stat.substr(stat.rfind(')') + 2));
  std::string field;
  long long ticks = 0;
  for (int i = 3; i <= 15 && fields >> field; ++i) {
    if (i >= 14) ticks += std::stoll(field);
  }
  // Multiplying first keeps the fraction of a second: 7 ticks at 100 per second give 70,000,000
  // ns.
  return ticks * 1'000'000'000 / sysconf(_SC_CLK_TCK);
}

long PtyProgram::ContextSwitches() const {
  const std::string status = ProcFile(pid_, "status");
  return StatusField(status, "voluntary_ctxt_switches") +
         StatusField(status, "nonvoluntary_ctxt_switches");
}

long PtyProgram::PeakResidentKiB() const {
  return StatusField(ProcFile(pid_, "status"), "VmHWM");
}

PtyEcho::PtyEcho(int reply_bytes) : reply_bytes_(reply_bytes) {
  winsize size{};
  size.ws_row = kRows;
  size.ws_col = kColumns;
  pid_ = forkpty(&master_, nullptr, nullptr, &size);
  if (pid_ == 0) {
    termios modes{};
    tcgetattr(STDIN_FILENO, &modes);
    cfmakeraw(&modes);
    tcsetattr(STDIN_FILENO, TCSANOW, &modes);
    const std::string reply(static_cast<std::size_t>(reply_bytes), 'x');
    // Sent only after the modes are set; the constructor reads this byte away, so that it is not
    // counted in the first reply.
    [[maybe_unused]] const ssize_t ready = write(STDOUT_FILENO, "r", 1);
    char byte = 0;
    while (read(STDIN_FILENO, &byte, 1) == 1 && byte != 'q') {
      if (write(STDOUT_FILENO, reply.data(), reply.size()) < 0) break;
    }
    _exit(0);
  }
  // Raw mode is set once the child says so.
  char ready = 0;
  pollfd in{master_, POLLIN, 0};
  if (poll(&in, 1, 2000) > 0) [[maybe_unused]]
    const ssize_t ignored = read(master_, &ready, 1);
}

PtyEcho::~PtyEcho() {
  // When forkpty failed there is no child to stop and no terminal to close.
  if (pid_ <= 0) return;
  [[maybe_unused]] const ssize_t ignored = write(master_, "q", 1);
  int status = 0;
  waitpid(pid_, &status, 0);
  close(master_);
}

std::int64_t PtyEcho::RoundTrip() {
  char buffer[65536];
  const std::int64_t sent = NowUs();
  // Any byte but 'q' would do, as that one ends the child.
  if (write(master_, "a", 1) != 1) return -1;
  int received = 0;
  while (received < reply_bytes_) {
    pollfd in{master_, POLLIN, 0};
    // Both a second without output and a failed poll end the trip with -1.
    if (poll(&in, 1, 1000) <= 0) return -1;
    const ssize_t count = read(master_, buffer, sizeof buffer);
    if (count <= 0) return -1;
    received += static_cast<int>(count);
  }
  return NowUs() - sent;
}

}  // namespace bench

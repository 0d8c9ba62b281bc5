// A byte-wise scanner finds the program's queries in its output however the reads cut it;
// libvterm is fed exactly up to each query (so a cursor report tells where the emulator's cursor
// was then), and the answers go out in order.
#include "tests/support/pty_terminal.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <system_error>
#include <thread>

#include "platform/pc/cp437.h"

namespace {

using namespace std::chrono_literals;

// The child's environment: ours, with the defaults and then the test's changes applied.
std::vector<std::string> ChildEnvironment(const TerminalOptions& options) {
  std::vector<std::string> environment;
  for (char** entry = environ; *entry != nullptr; ++entry) environment.emplace_back(*entry);
  auto apply = [&](const std::string& name, const std::optional<std::string>& value) {
    std::erase_if(environment, [&](const std::string& entry) {
      return entry.size() > name.size() && entry.compare(0, name.size(), name) == 0 &&
             entry[name.size()] == '=';
    });
    if (value) environment.push_back(name + "=" + *value);
  };
  apply("TERM", "xterm-256color");
  // What would make the program think it runs in some other terminal than the emulated one.
  for (const char* name :
       {"COLORTERM", "TMUX", "STY", "VTE_VERSION", "KITTY_WINDOW_ID", "TERM_PROGRAM"})
    apply(name, std::nullopt);
  if (!options.shell_command.empty()) apply("TESSERAE", std::string(TESSERAE_BINARY));
  for (const auto& [name, value] : options.environment) apply(name, value);
  return environment;
}

}  // namespace

EmulatedTerminal::EmulatedTerminal(TerminalOptions options)
    : options_(std::move(options)), screen_(options_.columns, options_.rows, options_.utf8) {
  // Everything the child needs is made before the fork, so that it only calls exec.
  const std::vector<std::string> environment = ChildEnvironment(options_);
  std::vector<char*> envp;
  for (const std::string& entry : environment) envp.push_back(const_cast<char*>(entry.c_str()));
  envp.push_back(nullptr);
  std::string binary = TESSERAE_BINARY, shell = "/bin/sh", dash_c = "-c";
  std::vector<char*> argv;
  if (options_.shell_command.empty()) {
    argv = {binary.data(), nullptr};
  } else {
    argv = {shell.data(), dash_c.data(), options_.shell_command.data(), nullptr};
  }

  winsize size{};
  size.ws_row = static_cast<unsigned short>(options_.rows);
  size.ws_col = static_cast<unsigned short>(options_.columns);
  started_ = Clock::now();
  pid_ = forkpty(&master_, nullptr, nullptr, &size);
  if (pid_ < 0) throw std::system_error(errno, std::generic_category(), "forkpty");
  if (pid_ == 0 && options_.child) {
    options_.child();
    _exit(0);
  }
  if (pid_ == 0) {
    // Ignored signals and the signal mask would pass through exec: a real terminal's child
    // starts with neither.
    struct sigaction default_action {};
    default_action.sa_handler = SIG_DFL;
    for (int signal_number = 1; signal_number < NSIG; ++signal_number)
      sigaction(signal_number, &default_action, nullptr);
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    if (!options_.working_directory.empty() && chdir(options_.working_directory.c_str()) != 0)
      _exit(126);
    execve(argv[0], argv.data(), envp.data());
    _exit(127);
  }
  fcntl(master_, F_SETFL, fcntl(master_, F_GETFL) | O_NONBLOCK);  // Send never blocks
  fcntl(master_, F_SETFD, FD_CLOEXEC);  // other tests' children must not hold our terminal open
  last_activity_ = Clock::now();
}

EmulatedTerminal::~EmulatedTerminal() {
  if (pid_ > 0 && !Reap()) {
    // The whole group: the shell's children too (forkpty made the child a session leader).
    kill(-pid_, SIGKILL);
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
  if (master_ >= 0) close(master_);
}

void EmulatedTerminal::Send(std::string_view bytes) {
  // The terminal answered before these keys were typed: over a slow link they arrive after the
  // answers, never between the parts of one.
  if (!answers_.empty()) {
    unsent_send_bytes_ += bytes.size();
    answers_.push_back({answers_.back().due, std::string(bytes), true});
    return;
  }
  QueueInput(std::string(bytes), true);
  WriteInput();
}

void EmulatedTerminal::SendAlt(char key) {
  if (options_.alt_as_eighth_bit && !meta_sends_escape_) {
    const unsigned code = 0x80u | static_cast<unsigned char>(key);
    std::string bytes;
    if (options_.utf8) {
      char utf8[4];
      bytes.append(utf8, static_cast<std::size_t>(AppendUtf8(static_cast<char32_t>(code), utf8)));
    } else {
      bytes += static_cast<char>(code);
    }
    Send(bytes);
  } else {
    Send(std::string("\x1b") + key);
  }
}

bool EmulatedTerminal::Pump(const std::function<bool()>& done, int timeout_ms) {
  const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(timeout_ms);
  for (;;) {
    Service();
    if (done()) return true;
    const Clock::time_point now = Clock::now();
    if (now >= deadline) return false;
    Clock::duration wait = std::min<Clock::duration>(deadline - now, 50ms);
    if (!answers_.empty())
      wait = std::clamp<Clock::duration>(answers_.front().due - now, 0ms, wait);
    const int wait_ms =
        static_cast<int>(std::chrono::ceil<std::chrono::milliseconds>(wait).count());
    pollfd fd{master_, 0, 0};
    if (!stop_reading_) fd.events |= POLLIN;
    if (!input_.empty()) fd.events |= POLLOUT;
    if (poll(&fd, 1, wait_ms) > 0 && (fd.revents & POLLHUP) && !(fd.revents & (POLLIN | POLLOUT))) {
      // Once the slave side is closed every poll returns at once: sleep instead of spinning.
      std::this_thread::sleep_for(std::min<Clock::duration>(wait, 10ms));
    }
  }
}

void EmulatedTerminal::PumpFor(int ms) {
  Pump([] { return false; }, ms);
}

bool EmulatedTerminal::WaitForText(std::string_view utf8, int timeout_ms) {
  return Pump([&] { return ScreenText().find(utf8) != std::string::npos; }, timeout_ms);
}

bool EmulatedTerminal::WaitForOutput(std::string_view needle, int count, int timeout_ms) {
  return Pump([&] { return Count(needle) >= count; }, timeout_ms);
}

bool EmulatedTerminal::WaitForQuiet(int quiet_ms, int timeout_ms) {
  const auto quiet = std::chrono::milliseconds(quiet_ms);
  return Pump([&] { return answers_.empty() && Clock::now() - last_activity_ >= quiet; },
              timeout_ms);
}

bool EmulatedTerminal::WaitForFrame(int timeout_ms) {
  const std::size_t seen = frames_.size();
  return Pump([&] { return frames_.size() > seen; }, timeout_ms);
}

std::optional<int> EmulatedTerminal::WaitForExit(int timeout_ms) {
  if (!Pump([&] { return Reap(); }, timeout_ms)) return std::nullopt;
  // Its last bytes may still be on their way through the pty: read until the other side is
  // closed, or for a moment when something else (the shell's children) still holds it.
  Pump([&] { return hung_up_; }, 500);
  return status_;
}

int EmulatedTerminal::Count(std::string_view needle) const {
  if (needle.empty()) return 0;
  int count = 0;
  for (std::size_t at = output_.find(needle); at != std::string::npos;
       at = output_.find(needle, at + needle.size()))
    ++count;
  return count;
}

void EmulatedTerminal::Resize(int columns, int rows) {
  winsize size{};
  size.ws_row = static_cast<unsigned short>(rows);
  size.ws_col = static_cast<unsigned short>(columns);
  ioctl(master_, TIOCSWINSZ, &size);
  screen_.Resize(columns, rows);
}

std::string EmulatedTerminal::TtyName() const {
  char name[128];
  return ptsname_r(master_, name, sizeof name) == 0 ? std::string(name) : std::string();
}

void EmulatedTerminal::Service() {
  ReleaseAnswers();
  WriteInput();
  if (!stop_reading_) ReadOutput();
  ReleaseAnswers();
  WriteInput();
}

void EmulatedTerminal::QueueInput(std::string bytes, bool from_send) {
  if (bytes.empty()) return;
  if (from_send) unsent_send_bytes_ += bytes.size();
  input_.push_back({std::move(bytes), from_send});
}

void EmulatedTerminal::WriteInput() {
  while (master_ >= 0 && !input_.empty()) {
    Pending& front = input_.front();
    const ssize_t written = write(master_, front.bytes.data(), front.bytes.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      if (errno != EAGAIN) {  // EIO: nobody holds the other side any more
        input_.clear();
        unsent_send_bytes_ = 0;
      }
      return;
    }
    const auto count = static_cast<std::size_t>(written);
    if (front.from_send) unsent_send_bytes_ -= count;
    last_activity_ = Clock::now();
    front.bytes.erase(0, count);
    if (front.bytes.empty()) input_.pop_front();
  }
}

void EmulatedTerminal::HangUp() {
  if (master_ >= 0) close(master_);
  master_ = -1;
  hung_up_ = true;
  input_.clear();
  unsent_send_bytes_ = 0;
}

void EmulatedTerminal::ReadOutput() {
  if (master_ < 0) return;
  char buffer[65536];
  // A bounded number of reads, so that a program that writes without pause still gets its input.
  for (int reads = 0; reads < 64; ++reads) {
    const ssize_t count = read(master_, buffer, sizeof buffer);
    if (count < 0 && errno == EINTR) continue;
    if (count <= 0) {
      // EIO once no one holds the slave side; EAGAIN while it is open and has nothing.
      hung_up_ = count == 0 || errno == EIO;
      return;
    }
    hung_up_ = false;
    read_at_ = last_activity_ = Clock::now();
    const std::size_t from = output_.size();
    output_.append(buffer, static_cast<std::size_t>(count));
    Process(from);
  }
}

// ECMA-48's shape of the sequences, enough to tell where each one ends: CSI parameters and
// intermediates up to a final byte; DCS up to ST; OSC, SOS, PM and APC skipped up to ST or BEL;
// CAN and SUB cancel any of them.
void EmulatedTerminal::Process(std::size_t from) {
  for (scan_at_ = from; scan_at_ < output_.size(); ++scan_at_) {
    const auto byte = static_cast<unsigned char>(output_[scan_at_]);
    if (byte == 0x18 || byte == 0x1A) {
      scan_ = Scan::kGround;
      continue;
    }
    switch (scan_) {
      case Scan::kGround:
        if (byte == 0x1B) scan_ = Scan::kEscape;
        break;
      case Scan::kEscape: EscapeByte(byte); break;
      case Scan::kEscapeIntermediate:
        if (byte == 0x1B) {
          scan_ = Scan::kEscape;
        } else if (byte >= 0x30 && byte <= 0x7E) {
          scan_ = Scan::kGround;
        }
        break;
      case Scan::kCsi:
        if (byte == 0x1B) {
          scan_ = Scan::kEscape;
        } else if (byte >= 0x40 && byte <= 0x7E) {
          sequence_ += static_cast<char>(byte);
          scan_ = Scan::kGround;
          CsiDone();
        } else if (byte >= 0x20 && byte <= 0x3F && sequence_.size() < 64) {
          sequence_ += static_cast<char>(byte);
        }  // C0 controls inside are carried out by the terminal, not part of the sequence
        break;
      case Scan::kDcs:
        if (byte == 0x1B) {
          scan_ = Scan::kDcsEscape;
        } else if (sequence_.size() < 256) {
          sequence_ += static_cast<char>(byte);
        }
        break;
      case Scan::kDcsEscape:
        if (byte == '\\') {
          scan_ = Scan::kGround;
          DcsDone();
        } else {
          EscapeByte(byte);  // the ESC ended the string and began a new sequence
        }
        break;
      case Scan::kString:
        if (byte == 0x1B) {
          scan_ = Scan::kStringEscape;
        } else if (byte == 0x07) {
          scan_ = Scan::kGround;
        }
        break;
      case Scan::kStringEscape:
        if (byte == '\\') {
          scan_ = Scan::kGround;
        } else {
          EscapeByte(byte);
        }
        break;
    }
  }
  Feed(output_.size());
}

void EmulatedTerminal::EscapeByte(unsigned char byte) {
  sequence_.clear();
  if (byte == '[') {
    scan_ = Scan::kCsi;
  } else if (byte == 'P') {
    scan_ = Scan::kDcs;
  } else if (byte == ']' || byte == 'X' || byte == '^' || byte == '_') {
    scan_ = Scan::kString;
  } else if (byte == 0x1B) {
    scan_ = Scan::kEscape;
  } else if (byte >= 0x20 && byte <= 0x2F) {
    scan_ = Scan::kEscapeIntermediate;
  } else {
    scan_ = Scan::kGround;
  }
}

void EmulatedTerminal::Feed(std::size_t to) {
  if (to <= fed_) return;
  screen_.Write(std::string_view(output_).substr(fed_, to - fed_));
  fed_ = to;
}

void EmulatedTerminal::CsiDone() {
  Feed(scan_at_ + 1);  // the emulator is where the terminal would be when it answers
  const std::string& csi = sequence_;
  if (options_.record_frames) RecordFrames(csi);
  const char final = csi.back();
  if (csi.size() > 1 && csi[0] == '?' && (final == 'h' || final == 'l')) {
    // DECSET / DECRST, possibly of several modes at once.
    const std::string_view modes(csi.data() + 1, csi.size() - 2);
    for (std::size_t at = 0; at <= modes.size();) {
      std::size_t end = modes.find(';', at);
      if (end == std::string_view::npos) end = modes.size();
      if (modes.substr(at, end - at) == "1036") meta_sends_escape_ = final == 'h';
      at = end + 1;
    }
  }
  if (final == 'm' && csi.find_first_of("?>=<") == std::string::npos) last_sgr_ = csi;
  if (options_.honour_resize_request && final == 't' && csi.starts_with("8;")) {
    int rows = 0, columns = 0;
    if (std::sscanf(csi.c_str(), "8;%d;%dt", &rows, &columns) == 2 && rows > 0 && columns > 0)
      Resize(columns, rows);
  }
  using Answers = TerminalOptions::Answers;
  if (options_.answers == Answers::kNone) return;
  if (csi == "6n") {
    QueueAnswer("\x1b[" + std::to_string(screen_.CursorRow() + 1) + ";" +
                std::to_string(screen_.CursorColumn() + 1) + "R");
    return;
  }
  if (options_.answers == Answers::kSt) {
    if (csi == "c" || csi == "0c") QueueAnswer("\x1b[?6c");
    return;
  }
  if (options_.answers == Answers::kUrxvt) {
    if (csi == "c" || csi == "0c") {
      QueueAnswer("\x1b[?1;2c");
    } else if (csi == ">c" || csi == ">0c") {
      QueueAnswer("\x1b[>85;95;0c");
    } else if (csi.starts_with('?') && csi.ends_with("$p")) {
      QueueAnswer("\x1b[" + csi.substr(0, csi.size() - 2) + ";0$y");
    }
    return;
  }
  const bool kitty = options_.answers == Answers::kKitty;
  const bool names = (csi == ">c" || csi == ">0c" || csi == ">q" || csi == ">0q");
  if (names && !options_.answer_names) return;
  if (csi == "c" || csi == "0c") {
    QueueAnswer(kitty ? "\x1b[?62;c" : "\x1b[?64;1;2;6;9;15;16;17;18;21;22;28c");
  } else if (csi == ">c" || csi == ">0c") {
    QueueAnswer(kitty ? "\x1b[>1;4000;26c" : "\x1b[>41;379;0c");
  } else if (csi == ">q" || csi == ">0q") {
    QueueAnswer(kitty ? "\x1bP>|kitty(0.26.5)\x1b\\" : "\x1bP>|XTerm(379)\x1b\\");
  } else if (csi == "?1036$p") {
    QueueAnswer(kitty                ? "\x1b[?1036;0$y"
                : meta_sends_escape_ ? "\x1b[?1036;1$y"
                                     : "\x1b[?1036;2$y");
  } else if (csi == "?2026$p") {
    QueueAnswer(kitty ? "\x1b[?2026;2$y" : "\x1b[?2026;0$y");
  } else if (csi == "?u") {
    if (kitty) QueueAnswer("\x1b[?0u");
  }
}

// Called with the emulator fed up to the end of the sequence; neither mark changes the screen, so
// a frame's first snapshot is the screen before it too.
void EmulatedTerminal::RecordFrames(const std::string& csi) {
  constexpr std::string_view kBegin = "\x1b[?2026h";
  if (csi == kBegin.substr(2)) {
    open_frame_.emplace();
    open_frame_->begin = scan_at_ + 1 - kBegin.size();
    open_frame_->begin_at = read_at_;
    open_frame_->before = screen_.Take();
  } else if (csi == "?2026l" && open_frame_) {
    open_frame_->end = scan_at_ + 1;
    open_frame_->end_at = read_at_;
    open_frame_->after = screen_.Take();
    frames_.push_back(std::move(*open_frame_));
    open_frame_.reset();
  }
}

void EmulatedTerminal::DcsDone() {
  Feed(scan_at_ + 1);
  const auto answers = options_.answers;
  if (answers != TerminalOptions::Answers::kXterm && answers != TerminalOptions::Answers::kKitty)
    return;
  if (!sequence_.starts_with("$q")) return;
  // DECRQSS: only a 24-bit background is reported, in each terminal's own form; any other
  // request is answered as invalid.
  int r = 0, g = 0, b = 0;
  char end = 0;
  const bool kitty = answers == TerminalOptions::Answers::kKitty;
  if (sequence_ == "$qm" &&
      std::sscanf(last_sgr_.c_str(), "48;2;%d;%d;%d%c", &r, &g, &b, &end) == 4 && end == 'm') {
    const std::string rgb = std::to_string(r) + ":" + std::to_string(g) + ":" + std::to_string(b);
    QueueAnswer(kitty ? "\x1bP1$r48:2:" + rgb + "m\x1b\\" : "\x1bP1$r0;48:2::" + rgb + "m\x1b\\");
  } else {
    QueueAnswer("\x1bP0$r\x1b\\");
  }
}

void EmulatedTerminal::QueueAnswer(std::string bytes) {
  // Never before the answer ahead of it, so that a split shows in every answer of a batch.
  Clock::time_point due = read_at_ + std::chrono::milliseconds(options_.answer_delay_ms);
  if (!answers_.empty()) due = std::max(due, answers_.back().due);
  if (options_.split_answers_ms > 0 && bytes.size() > 1) {
    const std::size_t cut =
        options_.split_answer_at > 0
            ? std::min(static_cast<std::size_t>(options_.split_answer_at), bytes.size() - 1)
            : bytes.size() / 2;
    answers_.push_back({due, bytes.substr(0, cut)});
    answers_.push_back(
        {due + std::chrono::milliseconds(options_.split_answers_ms), bytes.substr(cut)});
  } else {
    answers_.push_back({due, std::move(bytes)});
  }
}

// Due answers join the input in order: one not yet due holds back those after it.
void EmulatedTerminal::ReleaseAnswers() {
  const Clock::time_point now = Clock::now();
  while (!answers_.empty() && answers_.front().due <= now) {
    if (answers_.front().from_send) {
      input_.push_back({std::move(answers_.front().bytes), true});  // counted when sent
    } else {
      answered_ += answers_.front().bytes;
      QueueInput(std::move(answers_.front().bytes), false);
    }
    answers_.pop_front();
    last_activity_ = now;
  }
}

bool EmulatedTerminal::Reap() {
  if (status_) return true;
  int status = 0;
  if (waitpid(pid_, &status, WNOHANG) != pid_) return false;
  status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return true;
}

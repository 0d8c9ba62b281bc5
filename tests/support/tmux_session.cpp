// Every call runs the tmux client (TESSERAE_TMUX) against this session's own server and reads its
// standard output.
#include "tests/support/tmux_session.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <thread>

#include "platform/pc/vga_dac.h"

extern char** environ;

namespace {

constexpr char kTarget[] = "main";
constexpr auto kPollInterval = std::chrono::milliseconds(20);

// Our environment without the variables that would make tmux think it is nested.
std::vector<std::string> ChildEnvironment() {
  std::vector<std::string> variables;
  for (char** entry = environ; *entry; ++entry) {
    const std::string_view variable = *entry;
    if (variable.starts_with("TMUX=") || variable.starts_with("TMUX_PANE=")) continue;
    variables.emplace_back(variable);
  }
  return variables;
}

std::string ShellQuoted(std::string_view text) {
  std::string quoted = "'";
  for (char c : text) {
    if (c == '\'') {
      quoted += "'\\''";
    } else {
      quoted += c;
    }
  }
  return quoted + "'";
}

std::chrono::steady_clock::time_point Deadline(int timeout_ms) {
  return std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
}

// The 16 colours as the VGA shows them, in ANSI order.
constexpr std::array<std::uint32_t, 16> kSixteen = {
    0x000000, 0xAA0000, 0x00AA00, 0xAA5500, 0x0000AA, 0xAA00AA, 0x00AAAA, 0xAAAAAA,
    0x555555, 0xFF5555, 0x55FF55, 0xFFFF55, 0x5555FF, 0xFF55FF, 0x55FFFF, 0xFFFFFF};

std::uint32_t Xterm256(int index) {
  if (index < 16) return kSixteen[static_cast<std::size_t>(index)];
  if (index >= 232) {
    const auto level = static_cast<std::uint32_t>(8 + 10 * (index - 232));
    return level << 16 | level << 8 | level;
  }
  constexpr std::array<std::uint32_t, 6> levels = {0, 95, 135, 175, 215, 255};
  const int i = index - 16;
  return levels[static_cast<std::size_t>(i / 36)] << 16 |
         levels[static_cast<std::size_t>(i / 6 % 6)] << 8 | levels[static_cast<std::size_t>(i % 6)];
}

// The wait status of a process that has ended but not been reaped, from /proc.
std::optional<int> ZombieStatus(int pid) {
  std::FILE* file = std::fopen(("/proc/" + std::to_string(pid) + "/stat").c_str(), "r");
  if (!file) return std::nullopt;
  char text[4096];
  const std::size_t length = std::fread(text, 1, sizeof text - 1, file);
  std::fclose(file);
  text[length] = '\0';
  const char* fields = std::strrchr(text, ')');  // the command name may hold spaces
  if (!fields || fields[1] != ' ' || fields[2] != 'Z') return std::nullopt;
  // Field 3 is the state; the exit code is field 52, the last.
  const char* last = std::strrchr(text, ' ');
  if (!last) return std::nullopt;
  const int status = std::atoi(last + 1);
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return std::nullopt;
}

}  // namespace

TmuxSession::TmuxSession(const std::string& working_directory, int width, int height,
                         const std::string& command) {
  static std::atomic<int> sessions{0};
  socket_ = "tesserae-test-" + std::to_string(getpid()) + "-" + std::to_string(sessions++);
  const std::string program = command.empty() ? "exec " + ShellQuoted(TESSERAE_BINARY) : command;
  int status = 0;
  Tmux({"set",
        "-g",
        "default-terminal",
        "tmux-256color",
        ";",
        "set",
        "-g",
        "remain-on-exit",
        "on",
        ";",
        "set",
        "-g",
        "remain-on-exit-format",
        "",
        ";",
        "set",
        "-g",
        "status",
        "off",
        ";",
        "set",
        "-s",
        "escape-time",
        "10",
        ";",
        "new-session",
        "-d",
        "-s",
        kTarget,
        "-x",
        std::to_string(width),
        "-y",
        std::to_string(height),
        "-c",
        std::filesystem::absolute(working_directory).string(),
        "-e",
        "COLORTERM=truecolor",
        program},
       &status);
  if (status != 0) throw std::runtime_error("tmux did not start a session on " + socket_);
}

TmuxSession::~TmuxSession() {
  Tmux({"kill-server"});
}

std::string TmuxSession::Tmux(const std::vector<std::string>& arguments, int* status) {
  std::vector<std::string> words = {TESSERAE_TMUX, "-u", "-L", socket_, "-f", "/dev/null"};
  words.insert(words.end(), arguments.begin(), arguments.end());
  std::vector<char*> argv;
  for (std::string& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);
  std::vector<std::string> environment = ChildEnvironment();
  std::vector<char*> envp;
  for (std::string& variable : environment) envp.push_back(variable.data());
  envp.push_back(nullptr);

  int out[2];
  if (pipe(out) != 0) throw std::runtime_error("pipe failed");
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addclose(&actions, out[0]);
  posix_spawn_file_actions_addclose(&actions, out[1]);
  pid_t pid = 0;
  const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  close(out[1]);
  std::string output;
  if (spawned == 0) {
    char buffer[4096];
    ssize_t count;
    while ((count = read(out[0], buffer, sizeof buffer)) > 0 || (count < 0 && errno == EINTR)) {
      if (count > 0) output.append(buffer, static_cast<std::size_t>(count));
    }
  }
  close(out[0]);
  int wait_status = 0;
  if (spawned == 0) {
    while (waitpid(pid, &wait_status, 0) < 0 && errno == EINTR) {
    }
  }
  if (status) *status = spawned != 0 ? -1 : WIFEXITED(wait_status) ? WEXITSTATUS(wait_status) : -1;
  return output;
}

void TmuxSession::SendKeys(std::initializer_list<std::string> tmux_key_names) {
  std::vector<std::string> arguments = {"send-keys", "-t", kTarget};
  arguments.insert(arguments.end(), tmux_key_names.begin(), tmux_key_names.end());
  Tmux(arguments);
}

void TmuxSession::SendLiteral(std::string_view utf8) {
  Tmux({"send-keys", "-t", kTarget, "-l", "--", std::string(utf8)});
}

void TmuxSession::SendHex(std::string_view raw_bytes) {
  std::vector<std::string> arguments = {"send-keys", "-t", kTarget, "-H"};
  for (char byte : raw_bytes) {
    char hex[3];
    std::snprintf(hex, sizeof hex, "%02x", static_cast<unsigned char>(byte));
    arguments.emplace_back(hex);
  }
  Tmux(arguments);
}

std::string TmuxSession::Capture() {
  return Tmux({"capture-pane", "-p", "-N", "-t", kTarget});
}

std::string TmuxSession::CaptureWithEscapes() {
  return Tmux({"capture-pane", "-p", "-e", "-N", "-t", kTarget});
}

bool TmuxSession::WaitFor(const std::function<bool(const std::string& plain)>& condition,
                          int timeout_ms) {
  const auto deadline = Deadline(timeout_ms);
  for (;;) {
    if (condition(Capture())) return true;
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(kPollInterval);
  }
}

bool TmuxSession::WaitForText(std::string_view needle, int timeout_ms) {
  return WaitFor(
      [needle](const std::string& plain) { return plain.find(needle) != std::string::npos; },
      timeout_ms);
}

std::optional<int> TmuxSession::WaitForExit(int timeout_ms) {
  const auto deadline = Deadline(timeout_ms);
  for (;;) {
    // "1:status:signal" once dead; the field that does not apply is empty.
    const std::string state = Format("#{pane_dead}:#{pane_dead_status}:#{pane_dead_signal}");
    if (state.starts_with("1:")) {
      const std::size_t second = state.find(':', 2);
      const std::string exit_status = state.substr(2, second - 2);
      const std::string signal_number = second == std::string::npos ? "" : state.substr(second + 1);
      if (!exit_status.empty()) return std::atoi(exit_status.c_str());
      if (!signal_number.empty()) return 128 + std::atoi(signal_number.c_str());
      // Dead, but tmux has not collected the status. That can last: after a sanitizer's leak
      // check (which ptraces the process) tmux at times never reaps it. The zombie still holds
      // its status.
      if (const std::optional<int> status = ZombieStatus(Pid())) return status;
    }
    if (std::chrono::steady_clock::now() >= deadline) return std::nullopt;
    std::this_thread::sleep_for(kPollInterval);
  }
}

std::string TmuxSession::MainScreenAfterExit() {
  std::vector<std::string> lines = CaptureLines(Tmux({"capture-pane", "-p", "-t", kTarget}));
  for (std::string& line : lines) {
    while (!line.empty() && line.back() == ' ') line.pop_back();
  }
  while (!lines.empty() && lines.back().empty()) lines.pop_back();
  std::string screen;
  for (const std::string& line : lines) screen += line + "\n";
  return screen;
}

int TmuxSession::Pid() {
  return std::atoi(Format("#{pane_pid}").c_str());
}

bool TmuxSession::AlternateScreenOn() {
  return Format("#{alternate_on}") == "1";
}

void TmuxSession::Resize(int width, int height) {
  Tmux({"resize-window", "-t", kTarget, "-x", std::to_string(width), "-y", std::to_string(height)});
}

void TmuxSession::KillPane() {
  Tmux({"kill-pane", "-t", kTarget});
}

std::string TmuxSession::Format(std::string_view format) {
  std::string text = Tmux({"display-message", "-p", "-t", kTarget, std::string(format)});
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
  return text;
}

std::string TrimmedRow(const std::string& plain, int row) {
  const std::vector<std::string> lines = CaptureLines(plain);
  if (row < 0 || row >= static_cast<int>(lines.size())) return "";
  const std::string& line = lines[static_cast<std::size_t>(row)];
  const auto end = line.find_last_not_of(' ');
  return end == std::string::npos ? "" : line.substr(0, end + 1);
}

bool EditorScreenShown(const std::string& plain) {
  const std::vector<std::string> lines = CaptureLines(plain);
  // Found, not at a byte offset: the cell before the name may hold a leftover glyph of several
  // UTF-8 bytes.
  return lines.size() >= 25 && lines[22].starts_with("@@") &&
         lines[22].find(" Tesserae by Quon") != std::string::npos;
}

bool WaitForPosition(TmuxSession& session, const std::string& position) {
  return session.WaitFor([&](const std::string& plain) {
    const std::string status = TrimmedRow(plain, 24);
    return status.size() >= 70 && status.compare(70, position.size(), position) == 0;
  });
}

std::uint32_t Rgb(int colour) {
  return PackedRgb(AttributeColourRgb(colour));
}

bool LeaveTitleForEditor(TmuxSession& session) {
  const bool title = session.WaitFor([](const std::string& plain) {
    return plain.find_first_not_of(" \n") != std::string::npos && !EditorScreenShown(plain);
  });
  if (!title) return false;
  session.SendKeys({"Right"});
  return session.WaitFor(EditorScreenShown);
}

std::vector<std::string> CaptureLines(const std::string& plain) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < plain.size()) {
    std::size_t end = plain.find('\n', start);
    if (end == std::string::npos) end = plain.size();
    lines.push_back(plain.substr(start, end - start));
    start = end + 1;
  }
  return lines;
}

std::vector<std::vector<CapturedCell>> ParseCapture(const std::string& with_escapes) {
  std::vector<std::vector<CapturedCell>> rows(1);
  std::uint32_t fg = kCapturedDefaultColour, bg = kCapturedDefaultColour;
  bool reverse = false;
  std::size_t i = 0;
  auto apply_sgr = [&](const std::vector<int>& parameters) {
    for (std::size_t p = 0; p < parameters.size(); ++p) {
      const int n = parameters[p];
      auto extended = [&](std::uint32_t& colour) {
        if (p + 1 < parameters.size() && parameters[p + 1] == 5 && p + 2 < parameters.size()) {
          colour = Xterm256(parameters[p + 2] & 0xFF);
          p += 2;
        } else if (p + 1 < parameters.size() && parameters[p + 1] == 2 &&
                   p + 4 < parameters.size()) {
          colour = static_cast<std::uint32_t>((parameters[p + 2] & 0xFF) << 16 |
                                              (parameters[p + 3] & 0xFF) << 8 |
                                              (parameters[p + 4] & 0xFF));
          p += 4;
        }
      };
      if (n == 0) {
        fg = bg = kCapturedDefaultColour;
        reverse = false;
      } else if (n == 7) {
        reverse = true;
      } else if (n == 27) {
        reverse = false;
      } else if (n >= 30 && n <= 37) {
        fg = kSixteen[static_cast<std::size_t>(n - 30)];
      } else if (n >= 90 && n <= 97) {
        fg = kSixteen[static_cast<std::size_t>(n - 90 + 8)];
      } else if (n >= 40 && n <= 47) {
        bg = kSixteen[static_cast<std::size_t>(n - 40)];
      } else if (n >= 100 && n <= 107) {
        bg = kSixteen[static_cast<std::size_t>(n - 100 + 8)];
      } else if (n == 39) {
        fg = kCapturedDefaultColour;
      } else if (n == 49) {
        bg = kCapturedDefaultColour;
      } else if (n == 38) {
        extended(fg);
      } else if (n == 48) {
        extended(bg);
      }
    }
  };
  while (i < with_escapes.size()) {
    const char c = with_escapes[i];
    if (c == '\x1b' && i + 1 < with_escapes.size() && with_escapes[i + 1] == '[') {
      std::size_t j = i + 2;
      std::vector<int> parameters;
      int value = 0;
      bool have_value = false;
      while (j < with_escapes.size()) {
        const char p = with_escapes[j];
        if (p >= '0' && p <= '9') {
          value = value * 10 + (p - '0');
          have_value = true;
        } else if (p == ';' || p == ':') {
          parameters.push_back(have_value ? value : 0);
          value = 0;
          have_value = false;
        } else {
          break;
        }
        ++j;
      }
      parameters.push_back(have_value ? value : 0);
      if (j < with_escapes.size() && with_escapes[j] == 'm') apply_sgr(parameters);
      i = j + 1;
      continue;
    }
    if (c == '\n') {
      rows.emplace_back();
      ++i;
      continue;
    }
    std::size_t length = 1;
    const auto lead = static_cast<unsigned char>(c);
    if (lead >= 0xF0) {
      length = 4;
    } else if (lead >= 0xE0) {
      length = 3;
    } else if (lead >= 0xC0) {
      length = 2;
    }
    length = std::min(length, with_escapes.size() - i);
    rows.back().push_back({with_escapes.substr(i, length), reverse ? bg : fg, reverse ? fg : bg});
    i += length;
  }
  if (rows.back().empty()) rows.pop_back();
  return rows;
}

std::string RowText(const std::vector<CapturedCell>& row, int from_column, int length) {
  std::string text;
  for (int c = from_column; c < from_column + length && c >= 0 && c < static_cast<int>(row.size());
       ++c) {
    text += row[static_cast<std::size_t>(c)].glyph;
  }
  return text;
}

// Small helpers for tests that watch the real program from outside: its process state, CPU time
// and children from /proc, polling with a deadline, and reading a file whole.
#pragma once

#include <dirent.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

// Through rdbuf rather than istreambuf_iterator, which GCC 12 at -O2 reports as a possible null
// dereference.
inline std::string ReadWholeFile(const std::filesystem::path& path) {
  std::ifstream file(path);
  std::ostringstream text;
  text << file.rdbuf();
  return text.str();
}

// The state letter and parent of a process, from the fields of /proc/<pid>/stat after its name.
inline bool ProcessState(int pid, char* state, int* parent) {
  const std::string text = ReadWholeFile("/proc/" + std::to_string(pid) + "/stat");
  const std::size_t close = text.rfind(')');
  if (close == std::string::npos || close + 4 >= text.size()) return false;
  *state = text[close + 2];
  *parent = std::atoi(text.c_str() + close + 4);
  return true;
}

// The time a process has had on a CPU, user and system, in clock ticks, from /proc/<pid>/stat.
inline long long ProcessCpuTicks(int pid) {
  const std::string text = ReadWholeFile("/proc/" + std::to_string(pid) + "/stat");
  const std::size_t close = text.rfind(')');
  if (close == std::string::npos) return 0;
  std::istringstream fields(text.substr(close + 2));
  std::string field;
  long long ticks = 0;
  for (int i = 3; i <= 15 && fields >> field; ++i) {
    if (i >= 14) ticks += std::stoll(field);
  }
  return ticks;
}

// A child of parent_pid, or 0 when it has none.
inline int ChildOf(int parent_pid) {
  DIR* proc = opendir("/proc");
  int found = 0;
  while (dirent* entry = readdir(proc)) {
    const int pid = std::atoi(entry->d_name);
    char state = 0;
    int parent = 0;
    if (pid > 0 && ProcessState(pid, &state, &parent) && parent == parent_pid) found = pid;
  }
  closedir(proc);
  return found;
}

// Polls condition every 20 ms until it holds; false when timeout passes first.
template <typename Condition>
bool Eventually(Condition condition, std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (!condition()) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
}

// Polls until the process has had no processor time over a whole stretch of `quiet` (its CPU ticks
// the same from the stretch's start to its end), a stretch starting again whenever they change;
// false when timeout passes first, or the process is gone. For "uses no processor time while it
// waits": work left over from before the wait (a last frame going out late on a busy machine)
// does not fail it, a process that goes on working never has such a stretch.
inline bool IdleFor(int pid, std::chrono::milliseconds quiet,
                    std::chrono::milliseconds timeout = std::chrono::seconds(20)) {
  using Clock = std::chrono::steady_clock;
  const auto deadline = Clock::now() + timeout;
  const std::string stat = "/proc/" + std::to_string(pid) + "/stat";
  long long ticks = ProcessCpuTicks(pid);
  auto since = Clock::now();
  while (std::filesystem::exists(stat)) {
    const auto now = Clock::now();
    if (const long long now_ticks = ProcessCpuTicks(pid); now_ticks != ticks) {
      ticks = now_ticks;
      since = now;
    } else if (now - since >= quiet) {
      return true;
    }
    if (now >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return false;
}

// A temporary folder of its own for one test, removed with everything in it afterwards.
class ScratchFolder {
 public:
  explicit ScratchFolder(const std::string& prefix = "tesserae-test")
      : path_(std::filesystem::temp_directory_path() /
              (prefix + "-" + std::to_string(getpid()) + "-" + std::to_string(count_++))) {
    std::filesystem::create_directories(path_);
  }
  ~ScratchFolder() { std::filesystem::remove_all(path_); }
  ScratchFolder(const ScratchFolder&) = delete;
  ScratchFolder& operator=(const ScratchFolder&) = delete;
  const std::filesystem::path& path() const { return path_; }

 private:
  static inline int count_ = 0;
  std::filesystem::path path_;
};

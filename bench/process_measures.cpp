/*
 * Samples a process's per-thread counters in /proc, times a program from fork to exit, and bounces
 * bytes off a child behind a pseudo-terminal. Timing a program takes two processes: RunToEnd
 * spawns this same executable with kRunToEndOption in front of the command, and RunToEndAndPrint,
 * running in that copy, forks the program and prints one line of three numbers. RunToEnd reads
 * that line back through a pipe, so the printed format and the sscanf that parses it must change
 * together.
 */
#include "bench/process_measures.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/processes.h"

extern char** environ;

namespace bench {

namespace {

std::string ProcFile(pid_t pid, const char* name) {
  return "/proc/" + std::to_string(pid) + "/" + name;
}

// Takes the first match anywhere in the text. "voluntary_ctxt_switches:" is also the tail of the
// nonvoluntary line, and is found rightly because the kernel prints the voluntary line first. atol
// skips the padding and stops before a unit such as kB.
long StatusField(const std::string& status, const std::string& field) {
  const std::size_t at = status.find(field + ":");
  if (at == std::string::npos) return -1;
  return std::atol(status.c_str() + at + field.size() + 1);
}

// The process's threads, as "/proc/<pid>/task/<tid>/": a library may start threads of its own
// (SDL, the X server's input thread), and their time and wake-ups are the program's too.
std::vector<std::string> TaskFolders(pid_t pid) {
  std::vector<std::string> folders;
  std::error_code error;
  // With the error code, a task folder that cannot be opened gives an empty list instead of an
  // exception, and sums over it come to 0.
  for (const auto& entry :
       std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/task", error))
    folders.push_back(entry.path().string() + "/");
  return folders;
}

}  // namespace

std::int64_t Us(std::chrono::steady_clock::time_point at) {
  return std::chrono::duration_cast<std::chrono::microseconds>(at.time_since_epoch()).count();
}

std::int64_t NowUs() {
  return Us(std::chrono::steady_clock::now());
}

std::int64_t CpuNs(pid_t pid) {
  std::int64_t ns = 0;
  for (const std::string& task : TaskFolders(pid)) {
    const std::string schedstat = ReadWholeFile(task + "schedstat");
    // The tick figure covers all threads, so it replaces the sum so far instead of being added to
    // it. At 100 ticks a second, 250 ticks become 2,500,000,000 ns.
    if (schedstat.empty()) {
      // Without scheduler statistics: user and system time of the whole process in clock ticks.
      return ProcessCpuTicks(pid) * 1'000'000'000 / sysconf(_SC_CLK_TCK);
    }
    ns += std::atoll(schedstat.c_str());
  }
  return ns;
}

std::int64_t CpuTicks(pid_t pid) {
  std::int64_t ticks = 0;
  for (const std::string& task : TaskFolders(pid)) {
    // The fields after the name, which may hold spaces and parentheses: utime and stime are the
    // 14th and 15th of the line.
    const std::string stat = ReadWholeFile(task + "stat");
    const std::size_t close = stat.rfind(')');
    if (close == std::string::npos) continue;
    long long utime = 0, stime = 0;
    // After the parenthesis come the state (field 3) and ten numbers (fields 4 to 13), all
    // skipped; suppressed conversions are not counted, hence the 2.
    if (std::sscanf(stat.c_str() + close + 1,
                    " %*c %*d %*d %*d %*d %*d %*u %*u %*u %*u %*u %lld %lld", &utime, &stime) == 2)
      ticks += utime + stime;
  }
  return ticks;
}

std::int64_t WriteBytes(pid_t pid) {
  const std::string io = ReadWholeFile(ProcFile(pid, "io"));
  // The leading newline keeps the search from matching inside "cancelled_write_bytes:". The 13
  // added below is the length of this search text, newline and colon included.
  const std::size_t at = io.find("\nwrite_bytes:");
  if (at == std::string::npos) return -1;
  return std::atoll(io.c_str() + at + 13);
}

long ContextSwitches(pid_t pid) {
  long switches = 0;
  for (const std::string& task : TaskFolders(pid)) {
    const std::string status = ReadWholeFile(task + "status");
    switches += StatusField(status, "voluntary_ctxt_switches") +
                StatusField(status, "nonvoluntary_ctxt_switches");
  }
  return switches;
}

long PeakResidentKiB(pid_t pid) {
  return StatusField(ReadWholeFile(ProcFile(pid, "status")), "VmHWM");
}

FinishedRun RunToEnd(const std::vector<std::string>& argv) {
  std::vector<std::string> launcher = {"/proc/self/exe", kRunToEndOption};
  launcher.insert(launcher.end(), argv.begin(), argv.end());
  std::vector<char*> args;
  for (const std::string& arg : launcher) args.push_back(const_cast<char*>(arg.c_str()));
  args.push_back(nullptr);
  int out[2];
  // Both ends close on exec; only the copy that dup2 makes on standard output survives into the
  // launcher.
  if (pipe2(out, O_CLOEXEC) != 0) return {};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
  pid_t pid = 0;
  const bool started = posix_spawn(&pid, args[0], &actions, nullptr, args.data(), environ) == 0;
  posix_spawn_file_actions_destroy(&actions);
  // The parent's own write end has to go before the loop below, or read would never report the end
  // of the output.
  close(out[1]);
  std::string answer;
  char buffer[256];
  for (ssize_t n; started && (n = read(out[0], buffer, sizeof buffer)) > 0;)
    answer.append(buffer, static_cast<std::size_t>(n));
  close(out[0]);
  FinishedRun run;
  int status = 0;
  if (!started || waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
    return run;
  long long wall_us = 0;
  // "12345 20480 0" gives 12.345 ms, 20480 KiB and status 0. A partial match may already have
  // filled some fields, so a fresh result is returned instead of run.
  if (std::sscanf(answer.c_str(), "%lld %ld %d", &wall_us, &run.peak_resident_kib, &run.status) !=
      3)
    return FinishedRun{};
  run.wall_ms = static_cast<double>(wall_us) / 1000.0;
  return run;
}

int RunToEndAndPrint(char** argv) {
  if (argv[0] == nullptr) return 2;
  const std::int64_t start = NowUs();
  const pid_t pid = fork();
  if (pid < 0) return 1;
  if (pid == 0) {
    const int null = open("/dev/null", O_WRONLY);
    dup2(null, STDOUT_FILENO);
    dup2(null, STDERR_FILENO);
    // execv does not search PATH, so argv[0] must be a path, such as FindOnPath returns.
    execv(argv[0], argv);
    // _exit leaves the stdio buffers and exit handlers copied from the parent alone. The caller
    // sees status 127, just as if the program itself had returned it.
    _exit(127);
  }
  int status = 0;
  rusage usage{};
  if (wait4(pid, &status, 0, &usage) != pid) return 1;
  const std::int64_t wall_us = NowUs() - start;
  std::printf("%lld %ld %d\n", static_cast<long long>(wall_us), usage.ru_maxrss,
              WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status));
  return 0;
}

std::string FindOnPath(const std::string& name) {
  const char* path = std::getenv("PATH");
  std::string folders = path ? path : "/usr/bin:/bin";
  std::size_t from = 0;
  // The <= lets a trailing colon count as one last empty entry, which, like any empty entry, means
  // the current folder.
  while (from <= folders.size()) {
    std::size_t to = folders.find(':', from);
    if (to == std::string::npos) to = folders.size();
    const std::string folder = to > from ? folders.substr(from, to - from) : ".";
    const std::string candidate = folder + "/" + name;
    if (access(candidate.c_str(), X_OK) == 0) return candidate;
    from = to + 1;
  }
  return "";
}

PtyEcho::PtyEcho(int reply_bytes) : reply_bytes_(reply_bytes) {
  winsize size{};
  size.ws_row = 25;
  size.ws_col = 80;
  pid_ = forkpty(&master_, nullptr, nullptr, &size);
  if (pid_ == 0) {
    termios modes{};
    tcgetattr(STDIN_FILENO, &modes);
    // In cooked mode the line discipline would hold each byte back until a newline and echo it,
    // adding to the bytes RoundTrip counts.
    cfmakeraw(&modes);
    tcsetattr(STDIN_FILENO, TCSANOW, &modes);
    const std::string reply(static_cast<std::size_t>(reply_bytes), 'x');
    [[maybe_unused]] const ssize_t ready = write(STDOUT_FILENO, "r", 1);
    char byte = 0;
    while (read(STDIN_FILENO, &byte, 1) == 1 && byte != 'q') {
      if (write(STDOUT_FILENO, reply.data(), reply.size()) < 0) break;
    }
    _exit(0);
  }
  // Raw mode is set once the child says so.
  char ready = 0;
  // Waits at most two seconds. Reading the "r" here also keeps it out of the first round trip's
  // count.
  pollfd in{master_, POLLIN, 0};
  if (poll(&in, 1, 2000) > 0) [[maybe_unused]]
    const ssize_t ignored = read(master_, &ready, 1);
}

PtyEcho::~PtyEcho() {
  if (pid_ <= 0) return;
  // "q" is the byte that ends the child's loop, so the waitpid below can return.
  [[maybe_unused]] const ssize_t ignored = write(master_, "q", 1);
  int status = 0;
  waitpid(pid_, &status, 0);
  close(master_);
}

std::int64_t PtyEcho::RoundTrip() {
  char buffer[65536];
  const std::int64_t sent = NowUs();
  if (write(master_, "a", 1) != 1) return -1;
  int received = 0;
  // One write by the child may arrive in several reads, so bytes are counted, not reads. The
  // one-second limit applies to each wait, not to the whole answer.
  while (received < reply_bytes_) {
    pollfd in{master_, POLLIN, 0};
    if (poll(&in, 1, 1000) <= 0) return -1;
    const ssize_t count = read(master_, buffer, sizeof buffer);
    if (count <= 0) return -1;
    received += static_cast<int>(count);
  }
  return NowUs() - sent;
}

}  // namespace bench

// What the benchmark measures outside its terminal: the clock, the program's CPU time, wake-ups
// and memory from /proc, a short-lived program's time and peak memory from wait4, and the round
// trip through a pseudo-terminal that every key-to-frame time includes.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

namespace bench {

// Microseconds on the monotonic clock (the terminal harness's steady clock).
std::int64_t NowUs();
std::int64_t Us(std::chrono::steady_clock::time_point at);

// From /proc while the process runs; time and switches summed over the threads it has then.
std::int64_t CpuNs(pid_t pid);     // time on a CPU
std::int64_t CpuTicks(pid_t pid);  // user and system time, in clock ticks
// /proc/PID/io write_bytes: what the kernel charged it for writing to storage, in whole pages as
// it dirtied them; -1 when it cannot be read.
std::int64_t WriteBytes(pid_t pid);
long ContextSwitches(pid_t pid);  // voluntary and involuntary: each is a wake-up or more
long PeakResidentKiB(pid_t pid);  // VmHWM

// A program run to its end, its output thrown away: the wall time from the fork to the end of
// wait4, and what wait4 says of it. wait4's peak resident set counts the memory of whatever the
// program was started from too (the kernel keeps the old memory's high-water mark at an exec, and
// posix_spawn's child runs in the benchmark's memory until it execs), so the program is started
// by this benchmark run again as a launcher, fresh from its own exec: its few hundred KiB are all
// that can be added to the program's figure.
struct FinishedRun {
  double wall_ms = 0;
  long peak_resident_kib = 0;  // ru_maxrss
  int status = -1;             // the exit status, 128+n for signal n, -1 when it could not start
};
FinishedRun RunToEnd(const std::vector<std::string>& argv);

// The launcher: `tesserae_bench --run-to-end PROGRAM ARGUMENTS...` forks, runs the program with
// its output to /dev/null, and prints "WALL_US PEAK_KIB STATUS" on standard output. main calls it
// first thing; argv starts at PROGRAM. The exit code.
inline constexpr const char* kRunToEndOption = "--run-to-end";
int RunToEndAndPrint(char** argv);

// The path a program of this name runs from, found on $PATH; empty when there is none.
std::string FindOnPath(const std::string& name);

// A child in a pseudo-terminal of its own that answers each byte with reply_bytes bytes in one
// write: a round trip through it is what any program's key-to-frame time includes. Its round
// trips are taken between the program's keys, so that both see the same load on the machine.
// Kept bare (no emulator, no answers) so that it costs no more than the pty itself.
class PtyEcho {
 public:
  explicit PtyEcho(int reply_bytes);
  ~PtyEcho();
  PtyEcho(const PtyEcho&) = delete;
  PtyEcho& operator=(const PtyEcho&) = delete;

  // Microseconds from writing a byte to the last byte of the answer; -1 when none came.
  std::int64_t RoundTrip();

 private:
  pid_t pid_ = -1;
  int master_ = -1;
  int reply_bytes_;
};

}  // namespace bench

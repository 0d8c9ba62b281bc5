// What the benchmark measures outside its terminal: the clock, the program's CPU time, wake-ups
// and memory from /proc, and the round trip through a pseudo-terminal that every key-to-frame
// time includes.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>

namespace bench {

// Microseconds on the monotonic clock (the terminal harness's steady clock).
std::int64_t NowUs();
std::int64_t Us(std::chrono::steady_clock::time_point at);

// From /proc while the process runs; time and switches summed over the threads it has then.
std::int64_t CpuNs(pid_t pid);    // time on a CPU
long ContextSwitches(pid_t pid);  // voluntary and involuntary: each is a wake-up or more
long PeakResidentKiB(pid_t pid);  // VmHWM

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

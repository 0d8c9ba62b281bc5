// The real program in a pseudo-terminal of 80x25 that the benchmark creates itself: it answers
// the program's start-up queries as a truecolor xterm (or kitty) would, records every byte the
// program writes with the time it arrived, and cuts the output into frames (one synchronized
// update each) with the screen before and after each, as libvterm shows it.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "bench/screen_model.h"

namespace bench {

// Microseconds on the monotonic clock.
std::int64_t NowUs();

struct Frame {
  std::size_t begin = 0, end = 0;  // offsets in the output: from its BSU to the end of its ESU
  std::int64_t begin_us = 0;       // when the read that brought its first byte returned
  std::int64_t end_us = 0;         // when the read that brought its last byte returned
  Snapshot before, after;
  std::size_t Bytes() const { return end - begin; }
};

// Which terminal the pseudo-terminal answers as.
enum class Answers {
  kXterm,  // xterm 379 with TERM=xterm-256color COLORTERM=truecolor: no keyboard protocol
  kKitty,  // kitty 0.26.5: answers the keyboard protocol query
};

class PtyProgram {
 public:
  PtyProgram(const std::string& binary, const std::string& directory,
             Answers answers = Answers::kXterm);
  ~PtyProgram();
  PtyProgram(const PtyProgram&) = delete;
  PtyProgram& operator=(const PtyProgram&) = delete;

  pid_t pid() const { return pid_; }
  std::int64_t started_us() const { return started_us_; }  // just before the fork

  // Writes bytes to the terminal's input; returns when it was written.
  std::int64_t Send(std::string_view bytes);

  // Reads output (answering queries) until condition holds; false after timeout_ms.
  bool PumpUntil(const std::function<bool()>& condition, int timeout_ms);
  void PumpFor(int ms);
  // Until nothing has come for quiet_ms; false after timeout_ms.
  bool WaitQuiet(int quiet_ms, int timeout_ms);
  // Until the next frame after the ones seen so far is complete.
  bool WaitFrame(int timeout_ms);

  const std::string& output() const { return output_; }
  const std::vector<Frame>& frames() const { return frames_; }
  const ScreenModel& screen() const { return screen_; }
  std::int64_t last_output_us() const { return last_output_us_; }
  const std::vector<std::string>& keyboard_flags_pushed() const { return pushed_; }

  // The exit status once the program ended (128 + n for signal n); nullopt while it runs.
  std::optional<int> WaitExit(int timeout_ms);

  // From /proc while it runs.
  std::int64_t CpuNs() const;    // time on a CPU
  long ContextSwitches() const;  // voluntary and involuntary: each is a wake-up or more
  long PeakResidentKiB() const;  // VmHWM

 private:
  void ReadAvailable();
  void Process();
  void Answer(std::string_view csi);

  pid_t pid_ = -1;
  int master_ = -1;
  Answers answers_;
  std::int64_t started_us_ = 0;
  std::optional<int> status_;
  std::string output_;
  std::size_t processed_ = 0;  // bytes of output_ fed to the screen model
  std::int64_t last_read_us_ = 0;
  std::int64_t last_output_us_ = 0;
  bool in_frame_ = false;
  Frame open_frame_;
  std::vector<Frame> frames_;
  std::vector<std::string> pushed_;  // keyboard protocol pushes and pops, in order
  ScreenModel screen_;
};

// A child in a pseudo-terminal of its own that answers each byte with reply_bytes bytes in one
// write: a round trip through it is what any program's key-to-frame time includes. Its round
// trips are taken between the program's keys, so that both see the same load on the machine.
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

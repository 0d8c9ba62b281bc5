// The real program on a terminal that stops reading: frames pile up while the output is full, keys
// go on arriving, and once the terminal reads again the screen it ends with is exactly the one
// the keys made, and the program still ends cleanly on Alt-X.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <chrono>
#include <string>

#include "tests/support/processes.h"
#include "tests/support/pty_terminal.h"

namespace {

using namespace std::chrono_literals;

// The terminal stops reading simply by not being pumped. Its start-up queries go unanswered: the
// program gives up on them.
TerminalOptions Silent() {
  TerminalOptions options;
  options.answers = TerminalOptions::Answers::kNone;
  options.environment = {{"COLORTERM", "truecolor"}};
  return options;
}

std::string Cells(const EmulatedTerminal& terminal, int row, int from, int length) {
  return terminal.screen().Text(from, row, length);
}

// Bytes written by the program that the terminal has not read yet.
int Unread(const EmulatedTerminal& terminal) {
  int count = 0;
  ioctl(terminal.MasterFd(), FIONREAD, &count);
  return count;
}

// Whether the program has read every key sent: none left with the terminal, none in the pty.
bool KeysTaken(const EmulatedTerminal& terminal) {
  if (terminal.UnsentBytes() > 0) return false;
  const int slave = open(terminal.TtyName().c_str(), O_RDONLY | O_NOCTTY | O_NONBLOCK);
  if (slave < 0) return false;
  int waiting = 0;
  const bool known = ioctl(slave, FIONREAD, &waiting) == 0;
  close(slave);
  return known && waiting == 0;
}

TEST(SlowTerminalEndToEnd, FramesHeldBackByAFullTerminalArriveWholeAndKeysGoOn) {
  EmulatedTerminal terminal(Silent());
  ASSERT_TRUE(terminal.Pump([&] { return terminal.Row(6).find('t') != std::string::npos; }, 15000))
      << "the title";
  terminal.Send("\x1b[C");  // leaves the title and moves the cursor to column 3
  ASSERT_TRUE(terminal.Pump([&] { return terminal.Row(22).starts_with("@@"); }, 15000));

  // The help screen's fades are 128 frames of whole-screen colour changes: far more than the
  // terminal's buffer holds while nobody reads. Then a key to leave it, and typing, each taken by
  // the program while the terminal still reads nothing.
  const std::size_t before = terminal.output().size();
  terminal.Send("\x1bh");
  EXPECT_TRUE(Eventually([&] { return KeysTaken(terminal); })) << "Alt-H was not read";
  terminal.Send("q");
  EXPECT_TRUE(Eventually([&] { return KeysTaken(terminal); })) << "q was not read";
  EXPECT_TRUE(Eventually([&] { return Unread(terminal) >= 3000; }, 15s))
      << "the terminal's side (about 4 KiB) was not filled while nobody read: " << Unread(terminal);
  terminal.Send("hello");
  EXPECT_TRUE(Eventually([&] { return KeysTaken(terminal); }))
      << "keys were not read while the terminal was full";
  EXPECT_GE(Unread(terminal), 3000) << "the terminal read while it was to be stalled";

  ASSERT_TRUE(terminal.Pump(
      [&] { return Cells(terminal, 2, 3, 5) == "hello" && Cells(terminal, 24, 70, 5) == "(9,3)"; },
      15000))
      << terminal.Row(2) << "\n"
      << terminal.Row(24);
  // While the terminal was full the frames were merged, not queued: what arrives is the last
  // screen, far less than the 128 fade steps would have taken one by one.
  RecordProperty("bytes_after_the_stall", static_cast<int>(terminal.output().size() - before));
  EXPECT_TRUE(terminal.Row(22).starts_with("@@")) << "the editor screen, not the help screen";
  EXPECT_EQ(Cells(terminal, 13, 11, 10), "          ") << "no help text left behind";

  terminal.Send("\x1bx");
  EXPECT_EQ(terminal.WaitForExit(), 0);
}

}  // namespace

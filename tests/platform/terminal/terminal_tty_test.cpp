// The tty layer's last line of defence, in a pseudo-terminal of our own: a crash or an uncaught
// exception in the middle of a session still leaves the terminal's modes and screen restored. And
// the tty layer on a socket pair, which is no terminal at all, as a test of the backend's logic
// runs it.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cstdint>
#include <functional>
#include <stdexcept>
#include <string>
#include <utility>

#include "platform/terminal/tty.h"
#include "tests/support/pty_terminal.h"

namespace {

constexpr char kLeave[] = "<left the session>";
constexpr int kNotCookedAtStart = 92;

struct Outcome {
  std::string output;  // everything the child wrote to its terminal
  int status = 0;      // its exit status, 128 + n for signal n
  termios modes{};     // the terminal's modes after the child ended
};

// Runs body in a child whose terminal is a new pseudo-terminal, inside a session set up as the
// program sets it up.
Outcome RunInSession(const std::function<void()>& body) {
  TerminalOptions options;
  options.answers = TerminalOptions::Answers::kNone;
  options.child = [&body] {
    // Read here, before raw mode: from the parent's side it would race with the child.
    termios before{};
    if (tcgetattr(STDIN_FILENO, &before) != 0 ||
        (before.c_lflag & (ICANON | ECHO)) != (ICANON | ECHO)) {
      _exit(kNotCookedAtStart);
    }
    std::string error;
    if (!TtyOpen(error)) _exit(90);
    TtyEnterRawMode();
    TtyEnterSession("<entered>", kLeave);
    // noexcept: an exception must reach std::terminate, not the test framework in this copy.
    [&body]() noexcept { body(); }();
    _exit(91);
  };
  EmulatedTerminal terminal(options);
  Outcome outcome;
  outcome.status = terminal.WaitForExit().value_or(-1);
  outcome.output = terminal.output();
  tcgetattr(terminal.MasterFd(), &outcome.modes);
  EXPECT_NE(outcome.status, kNotCookedAtStart) << "a cooked terminal to start with";
  return outcome;
}

TEST(Tty, ACrashRestoresTheTerminalAndTheFaultStillEndsTheProgram) {
  const Outcome outcome = RunInSession([] {
    *reinterpret_cast<volatile int*>(std::uintptr_t{8}) = 1;  // a real fault, at address 8
  });
  EXPECT_NE(outcome.output.find(std::string("<entered>\x18") + kLeave), std::string::npos)
      << outcome.output;
  EXPECT_EQ(outcome.modes.c_lflag & (ICANON | ECHO), static_cast<tcflag_t>(ICANON | ECHO));
  // Either the default action ended it, or a sanitizer reported the fault where it happened.
  const bool killed = outcome.status == 128 + SIGSEGV;
  const bool reported = outcome.output.find("0x000000000008") != std::string::npos;
  EXPECT_TRUE(killed || reported) << outcome.output;
}

TEST(Tty, AnUncaughtExceptionRestoresTheTerminal) {
  const Outcome outcome = RunInSession([] { throw std::runtime_error("nobody catches this"); });
  EXPECT_NE(outcome.output.find(kLeave), std::string::npos) << outcome.output;
  EXPECT_EQ(outcome.modes.c_lflag & (ICANON | ECHO), static_cast<tcflag_t>(ICANON | ECHO));
  EXPECT_EQ(outcome.status, 128 + SIGABRT);
}

TEST(Tty, TheSessionIsLeftOnceThoughEveryWayOutTriesIt) {
  const Outcome outcome = RunInSession([] {
    TtyRestore("closing words");
    std::exit(0);  // the exit handler would restore again
  });
  EXPECT_EQ(outcome.status, 0);
  const std::size_t first = outcome.output.find(kLeave);
  ASSERT_NE(first, std::string::npos);
  EXPECT_EQ(outcome.output.find(kLeave, first + 1), std::string::npos) << outcome.output;
  EXPECT_NE(outcome.output.find("closing words", first), std::string::npos);
}

TEST(Tty, AnOpenUpdateIsEndedBeforeTheLeaveBytesAndTheEndBytesComeLast) {
  for (const bool open : {false, true}) {
    SCOPED_TRACE(open ? "a frame cut off" : "the last frame ended");
    const Outcome outcome = RunInSession([open] {
      TtySetEndBytes("<end>");
      TtySetFrameOpen(open);
      TtyRestore("closing words");
      std::exit(0);
    });
    const std::string end_update = open ? "\x1b[?2026l" : "";
    EXPECT_NE(outcome.output.find("<entered>\x18" + end_update + kLeave + "closing words<end>"),
              std::string::npos)
        << outcome.output;
  }
}

// Runs body in a child that has the far end of a socket pair; gives what the child wrote there
// after input was sent to it, and its exit status.
std::pair<std::string, int> RunOnSocketPair(const std::function<void(int)>& body,
                                            const std::string& input) {
  int pair[2];
  if (socketpair(AF_UNIX, SOCK_STREAM, 0, pair) != 0) return {"no socket pair", -1};
  const pid_t child = fork();
  if (child == 0) {
    close(pair[0]);
    [&body, &pair]() noexcept { body(pair[1]); }();
    _exit(0);
  }
  close(pair[1]);
  if (write(pair[0], input.data(), input.size()) != static_cast<ssize_t>(input.size())) {
    return {"the input did not go out", -1};
  }
  std::string output;
  for (;;) {
    pollfd out{pair[0], POLLIN, 0};
    if (poll(&out, 1, 10'000) <= 0) break;  // the child is stuck: what came so far
    char bytes[256];
    const ssize_t count = read(pair[0], bytes, sizeof bytes);
    if (count <= 0) break;
    output.append(bytes, static_cast<std::size_t>(count));
  }
  close(pair[0]);
  int status = 0;
  if (kill(child, SIGKILL) == 0 && waitpid(child, &status, 0) != child) status = -1;
  return {output, WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status)};
}

// What the backend does with its terminal, on descriptors that are no terminal: the session's
// bytes, keys read from the non-blocking input, a frame left open and the restore after it, in
// the order they went, and the descriptor's own flags given back.
TEST(Tty, RunsOnAPairOfDescriptorsThatIsNoTerminal) {
  const auto [output, status] = RunOnSocketPair(
      [](int fd) {
        std::string error;
        if (!TtyOpen(fd, fd, error)) _exit(90);
        TtyEnterRawMode();  // no modes to save or set: the handlers all the same
        const bool nonblocking = (fcntl(TtyInputFd(), F_GETFL) & O_NONBLOCK) != 0;
        TtyEnterSession(nonblocking ? "<entered>" : "<blocking>", "<left>");
        std::string keys;
        while (keys.size() < 4) {
          pollfd in{TtyInputFd(), POLLIN, 0};
          if (poll(&in, 1, 5000) <= 0) _exit(91);
          char bytes[16];
          const ssize_t count = read(TtyInputFd(), bytes, sizeof bytes);
          if (count <= 0) _exit(92);
          keys.append(bytes, static_cast<std::size_t>(count));
        }
        TtyWriteAll(TtyOutputFd(), "[got " + keys + "]\x1b[?2026h[half a frame", 1000);
        TtySetFrameOpen(true);
        TtySetEndBytes("<end>");
        TtyRestore("after");
        const WindowSize size = TtyWindowSize();
        const std::string last =
            std::to_string(size.columns) + "x" + std::to_string(size.rows) +
            ((fcntl(fd, F_GETFL) & O_NONBLOCK) ? " non-blocking" : " blocking");
        TtyWriteAll(fd, last, 1000);
      },
      "keys");
  EXPECT_EQ(status, 0);
  EXPECT_EQ(
      output,
      "<entered>[got keys]\x1b[?2026h[half a frame\x18\x1b[?2026l<left>after<end>0x0 blocking");
}

}  // namespace

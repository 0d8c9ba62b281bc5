// The tty layer's last line of defence, in a pseudo-terminal of our own: a crash or an uncaught
// exception in the middle of a session still leaves the terminal's modes and screen restored.
#include <gtest/gtest.h>
#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <cstdint>
#include <functional>
#include <stdexcept>
#include <string>

#include "platform/terminal/tty.h"
#include "tests/support/pty_terminal.h"

namespace {

constexpr char kLeave[] = "<left the session>";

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
    std::string error;
    if (!TtyOpen(error)) _exit(90);
    TtyEnterRawMode();
    TtyEnterSession("<entered>", kLeave);
    // noexcept: an exception must reach std::terminate, not the test framework in this copy.
    [&body]() noexcept { body(); }();
    _exit(91);
  };
  EmulatedTerminal terminal(options);
  termios before{};
  tcgetattr(terminal.MasterFd(), &before);
  Outcome outcome;
  outcome.status = terminal.WaitForExit().value_or(-1);
  outcome.output = terminal.output();
  tcgetattr(terminal.MasterFd(), &outcome.modes);
  EXPECT_EQ(before.c_lflag & (ICANON | ECHO), static_cast<tcflag_t>(ICANON | ECHO))
      << "a cooked terminal to start with";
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

}  // namespace

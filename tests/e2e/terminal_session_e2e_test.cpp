// The terminal session of the real program, in tmux: signals that end it leave the terminal's
// modes exactly as they were and the alternate screen left; a stop and continue brings raw mode
// and the picture back; a window too small shows a notice until it is large enough; and a
// terminal that goes away ends the program. In a pseudo-terminal of our own that answers as a
// terminal with the keyboard protocol would: the protocol is pushed for the session, popped on
// every way out, and its keys work.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <vector>

#include "tests/support/processes.h"
#include "tests/support/pty_terminal.h"
#include "tests/support/tmux_session.h"

namespace {

using namespace std::chrono_literals;

bool Drawn(const std::string& plain) {
  return plain.find_first_not_of(" \n") != std::string::npos;
}

bool Gone(int pid) {
  char state = 0;
  int parent = 0;
  return !ProcessState(pid, &state, &parent) || state == 'Z';
}

// The program in a pseudo-terminal that answers as kitty (the keyboard protocol) or xterm.
TerminalOptions AnsweringAs(bool keyboard_protocol) {
  TerminalOptions options;
  options.answers =
      keyboard_protocol ? TerminalOptions::Answers::kKitty : TerminalOptions::Answers::kXterm;
  return options;
}

TEST(TerminalSession, WithTheKeyboardProtocolItIsPushedForTheSessionAndPoppedOnEveryWayOut) {
  constexpr std::string_view kPush = "\x1b[>1u", kPop = "\x1b[<u";
  constexpr std::string_view kAltScreenOn = "\x1b[?1049h", kAltScreenOff = "\x1b[?1049l";
  struct Case {
    const char* what;
    bool keyboard_protocol;
    int signal_number;  // 0: Alt-X
    int status;
  };
  const Case cases[] = {
      {"Alt-X", true, 0, 0},
      {"SIGTERM", true, SIGTERM, 128 + SIGTERM},
      {"SIGHUP", true, SIGHUP, 128 + SIGHUP},
      {"no answer to the query: nothing pushed", false, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EmulatedTerminal terminal(AnsweringAs(c.keyboard_protocol));
    ASSERT_TRUE(terminal.WaitForOutput("\x1b[?2026l")) << "no first frame";
    if (c.signal_number != 0) {
      kill(terminal.pid(), c.signal_number);
    } else {
      // Esc as the protocol sends it leaves the title (and does nothing as the first command);
      // without the protocol, a lone ESC after its timeout does the same.
      terminal.Send(c.keyboard_protocol ? "\x1b[27u" : "\x1b");
      ASSERT_TRUE(terminal.WaitForOutput("@@@@@@@@")) << "no editor screen";
      terminal.Send(c.keyboard_protocol ? "\x1b[120;3u" : "\x1bx");
    }
    EXPECT_EQ(terminal.WaitForExit(), c.status);

    const std::string& out = terminal.output();
    if (!c.keyboard_protocol) {
      EXPECT_EQ(terminal.Count(kPush) + terminal.Count(kPop), 0);
      continue;
    }
    EXPECT_EQ(terminal.Count(kPush), 1);
    EXPECT_EQ(terminal.Count(kPop), 1);
    ASSERT_NE(out.find(kAltScreenOn), std::string::npos);
    EXPECT_GT(out.find(kPush), out.find(kAltScreenOn)) << "pushed after entering";
    const std::size_t pop = out.find(kPop), leave = out.rfind(kAltScreenOff);
    ASSERT_NE(leave, std::string::npos);
    EXPECT_LT(pop, leave) << "popped before leaving the alternate screen";
  }
}

// Keys that come faster than frames can be shown are all carried out, and shown together.
TEST(TerminalSession, KeysThatArriveTogetherAreShownInOneFrame) {
  EmulatedTerminal terminal(AnsweringAs(false));
  ASSERT_TRUE(terminal.WaitForOutput("\x1b[?2026l"));
  terminal.Send("\x1b");  // Esc leaves the title and does nothing in the editor
  ASSERT_TRUE(terminal.WaitForOutput("@@@@@@@@"));
  ASSERT_TRUE(terminal.WaitForQuiet());
  const std::size_t before = terminal.output().size();
  const int frames = terminal.Count("\x1b[?2026h");
  std::string keys;
  for (int i = 0; i < 10; ++i) keys += "\x1b[C";
  terminal.Send(keys);
  ASSERT_TRUE(terminal.WaitForQuiet());
  EXPECT_EQ(terminal.Count("\x1b[?2026h"), frames + 1);
  // The status line went from (3,3) to (13,3): every key was carried out.
  EXPECT_NE(terminal.output().find("13", before), std::string::npos);
  terminal.Send("\x1bx");
  EXPECT_EQ(terminal.WaitForExit(), 0);
}

// A stop gives the terminal back with the protocol popped; going on pushes it again.
TEST(TerminalSession, AStopPopsTheKeyboardProtocolAndGoingOnPushesItAgain) {
  EmulatedTerminal terminal(AnsweringAs(true));
  ASSERT_TRUE(terminal.WaitForOutput("\x1b[?2026l"));
  terminal.Send("\x1b[27u");
  ASSERT_TRUE(terminal.WaitForOutput("@@@@@@@@"));
  // Stops are not carried out in this orphaned process group, so the program goes straight on
  // after restoring: the order of the bytes shows both halves.
  kill(terminal.pid(), SIGTSTP);
  ASSERT_TRUE(terminal.WaitForOutput("\x1b[>1u", 2));
  const std::string& out = terminal.output();
  const std::size_t first_push = out.find("\x1b[>1u"), pop = out.find("\x1b[<u");
  EXPECT_LT(first_push, pop);
  EXPECT_LT(pop, out.rfind("\x1b[>1u"));
  terminal.Send("\x1b[120;3u");
  EXPECT_EQ(terminal.WaitForExit(), 0);
  EXPECT_EQ(terminal.Count("\x1b[<u"), 2);
}

TEST(TerminalSession, SignalsThatEndTheProgramLeaveTheTerminalAsItWas) {
  // Every signal whose default action ends the process, the crashes among them; but SIGXFSZ,
  // which the program ignores so that a write past a file-size limit fails (and is reported)
  // instead of ending it halfway.
  const int signals[] = {SIGTERM, SIGINT,  SIGHUP,    SIGQUIT,   SIGABRT, SIGSEGV, SIGUSR1,
                         SIGUSR2, SIGALRM, SIGXCPU,   SIGVTALRM, SIGPROF, SIGPIPE, SIGPWR,
                         SIGIO,   SIGTRAP, SIGSTKFLT, SIGRTMIN,  SIGRTMAX};
  for (int signal_number : signals) {
    SCOPED_TRACE(strsignal(signal_number));
    ScratchFolder folder("tesserae-session");
    TmuxSession session(folder.path().string(), 80, 25,
                        "ulimit -c 0; stty -a >before; '" + std::string(TESSERAE_BINARY) +
                            "'; echo $? >status; stty -a >after");
    ASSERT_TRUE(Eventually([&] { return session.AlternateScreenOn(); }));
    ASSERT_TRUE(session.WaitFor(Drawn));
    const int pid = ChildOf(session.Pid());
    ASSERT_GT(pid, 0);
    kill(pid, signal_number);
    ASSERT_TRUE(session.WaitForExit().has_value());
    const std::string status = ReadWholeFile(folder.path() / "status");
    EXPECT_NE(status, "0\n");
    // A crash may end in a sanitizer's report instead of the signal's default action.
    if (signal_number != SIGSEGV) {
      EXPECT_EQ(status, std::to_string(128 + signal_number) + "\n");
    }
    EXPECT_FALSE(ReadWholeFile(folder.path() / "before").empty());
    EXPECT_EQ(ReadWholeFile(folder.path() / "after"), ReadWholeFile(folder.path() / "before"));
    EXPECT_FALSE(session.AlternateScreenOn());
  }
}

// After a stop, the program finds the terminal as the shell left it: SIGCONT must bring raw mode
// and the whole picture back. (tmux continues a stopped pane at once and drops SIGTSTP for it, so
// the signals are sent to the running program, after the terminal was changed under it.)
TEST(TerminalSession, AfterAStopOrAContinueRawModeAndThePictureComeBack) {
  TmuxSession session;
  ASSERT_TRUE(LeaveTitleForEditor(session)) << session.Capture();
  const int pid = session.Pid();
  const int tty = open(session.Format("#{pane_tty}").c_str(), O_RDWR | O_NOCTTY);
  ASSERT_GE(tty, 0);
  for (int signal_number : {SIGCONT, SIGTSTP}) {
    SCOPED_TRACE(strsignal(signal_number));
    termios modes{};
    ASSERT_EQ(tcgetattr(tty, &modes), 0);
    EXPECT_EQ(modes.c_lflag & (ICANON | ECHO), 0u) << "raw mode while running";
    // What a shell does meanwhile: cooked mode, and its own output over the picture.
    modes.c_lflag |= ICANON | ECHO;
    tcsetattr(tty, TCSANOW, &modes);
    const std::string scribble = "\x1b[H\x1b[2Jshell was here";
    ASSERT_EQ(write(tty, scribble.data(), scribble.size()), static_cast<ssize_t>(scribble.size()));
    ASSERT_TRUE(session.WaitForText("shell was here"));

    kill(pid, signal_number);
    ASSERT_TRUE(session.WaitFor([](const std::string& plain) {
      return EditorScreenShown(plain) && plain.find("shell was here") == std::string::npos;
    })) << session.Capture();
    EXPECT_TRUE(session.AlternateScreenOn());
    ASSERT_EQ(tcgetattr(tty, &modes), 0);
    EXPECT_EQ(modes.c_lflag & (ICANON | ECHO), 0u) << "raw mode again";
  }
  close(tty);
  session.SendKeys({"M-x"});
  EXPECT_EQ(session.WaitForExit(), 0);
}

// Under a shell with job control SIGTSTP, or Ctrl-Z, really stops the program: the terminal is
// the shell's again while it is stopped, and fg gives the program raw mode and its picture back.
TEST(TerminalSession, SuspendedItGivesTheTerminalBackAndTakesItAgainOnFg) {
  for (const bool ctrl_z : {false, true}) {
    SCOPED_TRACE(ctrl_z ? "Ctrl-Z" : "SIGTSTP");
    ScratchFolder folder("tesserae-session");
    TmuxSession session(
        folder.path().string(), 80, 25,
        "set -m; stty -a >before; '" + std::string(TESSERAE_BINARY) +
            "'; echo $? >stopped; stty -a >while_stopped; "
            "while [ ! -e go ]; do sleep 0.02; done; fg; echo $? >status; stty -a >after");
    ASSERT_TRUE(LeaveTitleForEditor(session)) << session.Capture();
    const int pid = ChildOf(session.Pid());
    ASSERT_GT(pid, 0);
    if (ctrl_z) {
      session.SendKeys({"C-z"});
    } else {
      kill(pid, SIGTSTP);
    }
    ASSERT_TRUE(
        Eventually([&] { return !ReadWholeFile(folder.path() / "while_stopped").empty(); }));
    EXPECT_EQ(ReadWholeFile(folder.path() / "stopped"), std::to_string(128 + SIGTSTP) + "\n");
    EXPECT_EQ(ReadWholeFile(folder.path() / "while_stopped"),
              ReadWholeFile(folder.path() / "before"));
    EXPECT_FALSE(session.AlternateScreenOn());

    std::ofstream(folder.path() / "go") << "";
    ASSERT_TRUE(Eventually([&] { return session.AlternateScreenOn(); }));
    ASSERT_TRUE(session.WaitFor(EditorScreenShown)) << session.Capture();
    session.SendKeys({"M-x"});
    ASSERT_TRUE(session.WaitForExit().has_value());
    EXPECT_EQ(ReadWholeFile(folder.path() / "status"), "0\n");
    EXPECT_EQ(ReadWholeFile(folder.path() / "after"), ReadWholeFile(folder.path() / "before"));
  }
}

// The program and the processes between it and the pane's shell, from the top down.
std::vector<int> JobBelow(int shell_pid) {
  std::vector<int> job;
  for (int pid = ChildOf(shell_pid); pid > 0; pid = ChildOf(pid)) job.push_back(pid);
  return job;
}

bool AllInState(const std::vector<int>& pids, bool stopped) {
  for (const int pid : pids) {
    char state = 0;
    int parent = 0;
    if (!ProcessState(pid, &state, &parent) || (state == 'T') != stopped) return false;
  }
  return true;
}

// A wrapper in the program's process group (make run, sh -c) stops with it on Ctrl-Z, as under the
// terminal's own suspend key: the interactive shell's prompt comes back on the terminal as it was,
// and fg continues both, the editor taking keys again.
TEST(TerminalSession, CtrlZStopsAWrapperWithTheProgramAndFgContinuesBoth) {
  const std::string program = TESSERAE_BINARY;
  const std::vector<std::string> wrappers = {"make -f job.mk run",
                                             "sh -c \"'" + program + "'; true\""};
  for (const std::string& wrapper : wrappers) {
    SCOPED_TRACE(wrapper);
    ScratchFolder folder("tesserae-session");
    std::ofstream(folder.path() / "job.mk") << "run:\n\t'" << program << "'\n";
    TmuxSession session(folder.path().string(), 80, 25,
                        "PS1='ready$ ' HISTFILE=/dev/null exec bash --norc --noprofile -i");
    ASSERT_TRUE(session.WaitForText("ready$")) << session.Capture();
    session.SendLiteral("stty -a >before; " + wrapper);
    session.SendKeys({"Enter"});
    ASSERT_TRUE(Eventually([&] { return session.AlternateScreenOn(); }));
    ASSERT_TRUE(LeaveTitleForEditor(session)) << session.Capture();
    const std::vector<int> job = JobBelow(session.Pid());
    ASSERT_GE(job.size(), 2u) << "the wrapper and the program";

    session.SendKeys({"C-z"});
    EXPECT_TRUE(Eventually([&] { return AllInState(job, true); })) << "not all stopped";
    ASSERT_TRUE(session.WaitForText("Stopped")) << session.Capture();
    EXPECT_FALSE(session.AlternateScreenOn());
    session.SendLiteral("stty -a >while_stopped");
    session.SendKeys({"Enter"});
    ASSERT_TRUE(
        Eventually([&] { return !ReadWholeFile(folder.path() / "while_stopped").empty(); }));
    EXPECT_EQ(ReadWholeFile(folder.path() / "while_stopped"),
              ReadWholeFile(folder.path() / "before"));

    session.SendLiteral("fg");
    session.SendKeys({"Enter"});
    ASSERT_TRUE(Eventually([&] { return session.AlternateScreenOn(); }));
    ASSERT_TRUE(session.WaitFor(EditorScreenShown)) << session.Capture();
    EXPECT_TRUE(AllInState(job, false));
    session.SendKeys({"Right"});
    EXPECT_TRUE(session.WaitFor([](const std::string& plain) {
      const std::vector<std::string> lines = CaptureLines(plain);
      return lines.size() >= 25 && lines[24].find("(5,3)") != std::string::npos;
    })) << session.Capture();

    session.SendKeys({"M-x"});
    EXPECT_TRUE(Eventually([&] {
      return std::all_of(job.begin(), job.end(), [](int pid) { return Gone(pid); });
    })) << "the wrapper or the program still runs";
    session.SendLiteral("echo $? >status");
    session.SendKeys({"Enter"});
    EXPECT_TRUE(Eventually([&] { return ReadWholeFile(folder.path() / "status") == "0\n"; }));
  }
}

// Started by the multiplexer itself, with or without a wrapper, nothing could continue the
// program: Ctrl-Z leaves it running, and the keys after it are carried out.
TEST(TerminalSession, CtrlZWithNoShellToComeBackToDoesNothing) {
  const std::string program = "'" + std::string(TESSERAE_BINARY) + "'";
  const std::vector<std::string> commands = {"exec " + program,
                                             "exec sh -c \"" + program + "; true\""};
  for (const std::string& command : commands) {
    SCOPED_TRACE(command);
    TmuxSession session(".", 80, 25, command);
    ASSERT_TRUE(LeaveTitleForEditor(session)) << session.Capture();
    const std::vector<int> job = [&] {
      std::vector<int> pids = JobBelow(session.Pid());
      pids.insert(pids.begin(), session.Pid());
      return pids;
    }();
    session.SendKeys({"C-z", "Right"});
    EXPECT_TRUE(session.WaitFor([](const std::string& plain) {
      const std::vector<std::string> lines = CaptureLines(plain);
      return lines.size() >= 25 && lines[24].find("(5,3)") != std::string::npos;
    })) << session.Capture();
    EXPECT_TRUE(AllInState(job, false));
    EXPECT_TRUE(session.AlternateScreenOn());
    session.SendKeys({"M-x"});
    EXPECT_EQ(session.WaitForExit(), 0);
  }
}

TEST(TerminalSession, AWindowTooSmallShowsTheSizesUntilItIsLargeEnough) {
  TmuxSession session;
  ASSERT_TRUE(LeaveTitleForEditor(session)) << session.Capture();
  session.Resize(60, 20);
  ASSERT_TRUE(session.WaitForText("needs a window of 80x25")) << session.Capture();
  EXPECT_TRUE(session.WaitForText("60x20"));
  // Waiting with the notice up costs nothing either.
  EXPECT_TRUE(IdleFor(session.Pid(), 1s)) << "no second without processor time with the notice up";

  session.Resize(30, 5);  // narrower than the notice: it is cut, never wrapped
  ASSERT_TRUE(session.WaitForText("30x5")) << session.Capture();
  for (const std::string& line : CaptureLines(session.Capture()))
    EXPECT_LE(line.size(), 30u) << line;

  session.SendKeys({"Right"});  // keys still work meanwhile
  session.Resize(80, 25);
  ASSERT_TRUE(session.WaitFor([](const std::string& plain) {
    return EditorScreenShown(plain) && plain.find("needs a window") == std::string::npos;
  })) << session.Capture();
  EXPECT_TRUE(session.WaitFor([](const std::string& plain) {
    const std::vector<std::string> lines = CaptureLines(plain);
    return lines.size() >= 25 && lines[24].find("(5,3)") != std::string::npos;
  })) << session.Capture();
  session.SendKeys({"M-x"});
  EXPECT_EQ(session.WaitForExit(), 0);
}

// The terminal closing under the program ends it at once, whether it hears SIGHUP or only
// finds its terminal gone.
TEST(TerminalSession, TheTerminalClosingEndsTheProgram) {
  for (const std::string prefix : {"exec ", "trap '' HUP; exec "}) {
    SCOPED_TRACE(prefix);
    TmuxSession session(".", 80, 25, prefix + "'" + TESSERAE_BINARY + "'");
    ASSERT_TRUE(session.WaitFor(Drawn));
    const int pid = session.Pid();
    ASSERT_FALSE(Gone(pid));
    session.KillPane();  // closes the terminal's master side
    EXPECT_TRUE(Eventually([&] { return Gone(pid); }, 5s))
        << "still running after its terminal closed";
  }
}

}  // namespace

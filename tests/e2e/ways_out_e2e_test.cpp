// The ways the terminal program ends with changes not yet kept: the terminal closed with a shell
// between it and the program (tmux's server killed, xterm ended as at logout), SIGTERM and SIGHUP
// a moment apart, Ctrl-Z at once after a key. Each is a race, so each runs WaysOutRuns() times,
// the runs side by side where they can be. And the keeping while keys keep coming, a picture with
// no name kept in the state folder, and --write over a file-size limit.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <memory>
#include <optional>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/picture_files.h"
#include "tests/support/processes.h"
#include "tests/support/pty_terminal.h"
#include "tests/support/spawned.h"
#include "tests/support/tmux_session.h"
#include "tests/support/ways_out.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

bool Gone(int pid) {
  char state = 0;
  int parent = 0;
  return !ProcessState(pid, &state, &parent) || state == 'Z';
}

bool Stopped(int pid) {
  char state = 0;
  int parent = 0;
  return ProcessState(pid, &state, &parent) && state == 'T';
}

// The program as a job of an interactive bash in a tmux server of its own, editing pics/pic.ans
// of a scratch folder, its recovery files in state/. The runs of a test go side by side: each
// step is taken in every run before the next, and a run whose step did not come says which.
struct ShellRun {
  ShellRun() {
    fs::create_directories(Pics());
    tmux = std::make_unique<TmuxSession>(
        Pics().string(), 80, 25,
        "PS1='ready$ ' HISTFILE=/dev/null exec bash --norc --noprofile -i");
  }
  fs::path Pics() const { return folder.path() / "pics"; }
  fs::path Picture() const { return Pics() / "pic.ans"; }

  // At the prompt, the program started; on its title, Enter (which does nothing in the editor).
  bool StartProgram() {
    if (!tmux->WaitForText("ready$", 20000)) return false;
    tmux->SendLiteral("XDG_STATE_HOME='" + (folder.path() / "state").string() + "' '" +
                      TESSERAE_BINARY + "' pic.ans");
    tmux->SendKeys({"Enter"});
    return true;
  }
  bool LeaveTitle() {
    const bool title = tmux->WaitFor(
        [&](const std::string& plain) {
          return tmux->AlternateScreenOn() && plain.find_first_not_of(" \n") != std::string::npos &&
                 !EditorScreenShown(plain);
        },
        20000);
    if (!title) return false;
    program = ChildOf(tmux->Pid());
    tmux->SendKeys({"Enter"});
    return program > 0;
  }
  bool Editing() { return tmux->WaitFor(EditorScreenShown, 20000); }

  ScratchFolder folder{"tesserae-ways-out"};
  std::unique_ptr<TmuxSession> tmux;
  int program = 0;
  std::string failed;  // the first step that did not come
};

// Takes step in every run still going, in order; a run whose step fails is marked with what.
template <typename Run, typename Step>
void EachRun(std::vector<std::unique_ptr<Run>>& runs, const char* what, Step step) {
  for (auto& run : runs) {
    if (run->failed.empty() && !step(*run)) run->failed = what;
  }
}

// Each run reached its way out, and the picture holds what was typed, with nothing beside it.
// Prints how many kept it, for the figures.
template <typename Run>
void ExpectEveryRunKept(const std::vector<std::unique_ptr<Run>>& runs, const std::string& typed,
                        const char* what) {
  int kept = 0;
  for (std::size_t i = 0; i < runs.size(); ++i) {
    const Run& run = *runs[i];
    SCOPED_TRACE("run " + std::to_string(i + 1));
    if (!run.failed.empty()) {
      ADD_FAILURE() << run.failed << " did not come";
      continue;
    }
    const std::string row = PictureRow(FileBytes(run.Picture()));
    EXPECT_EQ(row, typed);
    const std::vector<std::string> beside = NamesBeside(run.Picture());
    EXPECT_TRUE(beside.empty()) << "left beside the picture: " << Joined(beside);
    kept += row == typed && beside.empty();
  }
  std::printf("%s: kept in %d of %zu runs\n", what, kept, runs.size());
}

// A change kept, then another the keeping has not reached when the terminal goes: the terminal's
// end (the pty's hang-up, the shell's SIGHUP to its job, a SIGTERM or SIGCONT with it) must not
// cut the last keeping short.
TEST(WaysOut, KillingTmuxsServerWithAShellInItKeepsTheLastKeys) {
  std::vector<std::unique_ptr<ShellRun>> runs;
  for (int i = 0; i < WaysOutRuns(); ++i) runs.push_back(std::make_unique<ShellRun>());
  EachRun(runs, "the prompt", [](ShellRun& run) { return run.StartProgram(); });
  EachRun(runs, "the title", [](ShellRun& run) { return run.LeaveTitle(); });
  std::vector<Clock::time_point> typed(runs.size());
  for (std::size_t i = 0; i < runs.size(); ++i) {
    ShellRun& run = *runs[i];
    if (!run.failed.empty()) continue;
    if (!run.Editing()) {
      run.failed = "the editor";
      continue;
    }
    run.tmux->SendLiteral("first");
    typed[i] = Clock::now();
  }
  EachRun(runs, "\"first\" kept", [](ShellRun& run) {
    return Eventually([&] { return PictureRow(FileBytes(run.Picture())) == "first"; }, 15s);
  });
  for (std::size_t i = 0; i < runs.size(); ++i) {
    ShellRun& run = *runs[i];
    if (!run.failed.empty()) continue;
    std::this_thread::sleep_until(typed[i] + 1200ms);
    run.tmux->SendLiteral("SECOND");
    const auto sent = Clock::now();
    if (!run.tmux->WaitForText("firstSECOND")) {
      run.failed = "SECOND shown";
      continue;
    }
    std::this_thread::sleep_until(sent + 100ms);
    run.tmux.reset();  // kill-server: the pane's terminal closes under bash and the program
  }
  EachRun(runs, "the program's end",
          [](ShellRun& run) { return Eventually([&] { return Gone(run.program); }, 10s); });
  ExpectEveryRunKept(runs, "firstSECOND", "tmux's server killed");
}

// The same in xterm, under an X server of its own, ended by SIGTERM as a session's logout ends
// it: xterm hangs up its child's terminal and sends its process group SIGHUP.
struct XtermRun {
  fs::path Pics() const { return folder.path() / "pics"; }
  fs::path Picture() const { return Pics() / "pic.ans"; }
  std::string X(const std::string& command) const {
    std::string out;
    if (std::FILE* pipe = ::popen(("DISPLAY=" + x.display() + " " + command).c_str(), "r")) {
      char buffer[4096];
      std::size_t count = 0;
      while ((count = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, count);
      ::pclose(pipe);
    }
    return out;
  }

  ScratchFolder folder{"tesserae-ways-out-xterm"};
  Xvfb x{"1024x768x24"};
  pid_t xterm = -1;
  int program = 0;
  std::string failed;
};

TEST(WaysOut, XtermEndingAtLogoutWithAShellInItKeepsTheLastKeys) {
  for (const char* tool : {"xterm", "Xvfb", "xdotool"}) {
    if (FindOnPath(tool).empty())
      GTEST_SKIP() << tool << " is not installed (tools/install-deps.sh --test installs it)";
  }
  std::vector<std::unique_ptr<XtermRun>> runs;
  for (int i = 0; i < WaysOutRuns(); ++i) runs.push_back(std::make_unique<XtermRun>());
  EachRun(runs, "Xvfb", [](XtermRun& run) {
    if (!run.x.started()) return false;
    fs::create_directories(run.Pics());
    const fs::path ready = run.folder.path() / "ready";
    run.xterm = Spawn({FindOnPath("xterm"), "-geometry", "80x25", "-u8", "-e", "/bin/bash",
                       "--norc", "--noprofile", "-i"},
                      {"DISPLAY=" + run.x.display(), "LC_ALL=C.UTF-8", "PS1=ready$ ",
                       "HISTFILE=/dev/null", "PROMPT_COMMAND=: >'" + ready.string() + "'",
                       "XDG_STATE_HOME=" + (run.folder.path() / "state").string(),
                       std::string("TESSERAE=") + TESSERAE_BINARY},
                      "/dev/null", "/dev/null", run.Pics().string());
    return run.xterm > 0;
  });
  // Keys go through XTEST to the focused window: xterm ignores events sent to it directly.
  EachRun(runs, "the prompt", [](XtermRun& run) {
    std::string window;
    const bool shown = Eventually(
        [&] {
          window = run.X("xdotool search --onlyvisible --class xterm 2>/dev/null | head -n 1");
          return !window.empty() && fs::exists(run.folder.path() / "ready");
        },
        20s);
    if (!shown) return false;
    while (window.back() == '\n') window.pop_back();
    run.X("xdotool windowfocus --sync " + window);
    // Enter leaves the title and does nothing in the editor; the keys wait in the terminal.
    run.X("xdotool type --delay 20 '\"$TESSERAE\" pic.ans'");
    run.X("xdotool key Return Return");
    run.X("xdotool type --delay 20 first");
    return true;
  });
  std::vector<Clock::time_point> typed(runs.size(), Clock::now());
  EachRun(runs, "\"first\" kept", [](XtermRun& run) {
    return Eventually([&] { return PictureRow(FileBytes(run.Picture())) == "first"; }, 30s);
  });
  for (std::size_t i = 0; i < runs.size(); ++i) {
    XtermRun& run = *runs[i];
    if (!run.failed.empty()) continue;
    run.program = ChildOf(ChildOf(run.xterm));
    if (run.program <= 0) {
      run.failed = "the program under bash";
      continue;
    }
    std::this_thread::sleep_until(typed[i] + 1200ms);
    // Shown: the program read the six keys, then wrote the frame that has them.
    const long long read = ProcessIo(run.program, "rchar");
    run.X("xdotool type --delay 10 SECOND");
    const auto sent = Clock::now();
    long long written = -1;
    const bool shown = Eventually([&] {
      if (written < 0 && ProcessIo(run.program, "rchar") >= read + 6)
        written = ProcessIo(run.program, "wchar");
      return written >= 0 && ProcessIo(run.program, "wchar") > written;
    });
    if (!shown) {
      run.failed = "SECOND shown";
      continue;
    }
    std::this_thread::sleep_until(sent + 100ms);
    kill(run.xterm, SIGTERM);
  }
  EachRun(runs, "the program's end",
          [](XtermRun& run) { return Eventually([&] { return Gone(run.program); }, 10s); });
  for (auto& run : runs) {
    if (run->xterm <= 0) continue;
    kill(run->xterm, SIGKILL);
    waitpid(run->xterm, nullptr, 0);
  }
  ExpectEveryRunKept(runs, "firstSECOND", "xterm ended");
}

// The program in a pseudo-terminal of our own, editing pic.ans in a scratch folder.
struct TerminalRun {
  explicit TerminalRun(std::string arguments = "pic.ans",
                       std::vector<std::pair<std::string, std::optional<std::string>>> env = {})
      : terminal([&] {
          TerminalOptions options;
          options.working_directory = folder.path().string();
          options.shell_command = "exec \"$TESSERAE\" " + arguments;
          options.environment = std::move(env);
          return options;
        }()) {}
  fs::path Picture() const { return folder.path() / "pic.ans"; }

  ScratchFolder folder{"tesserae-ways-out"};
  EmulatedTerminal terminal;
  int stage = 0;  // 0: before the first frame, 1: on the title, 2: in the editor
  std::string failed;
};

// Past the title in every terminal, read in turn meanwhile: a terminal left unread as long as
// its neighbours take to start would answer the start-up queries late.
void StartAll(std::vector<std::unique_ptr<TerminalRun>>& runs) {
  const auto deadline = Clock::now() + 60s;
  auto waiting = [&] {
    for (auto& run : runs) {
      if (run->stage < 2) return true;
    }
    return false;
  };
  while (waiting() && Clock::now() < deadline) {
    for (auto& run : runs) {
      run->terminal.PumpFor(2);
      if (run->stage == 0 && run->terminal.Count("\x1b[?2026l") > 0) {
        run->terminal.Send("\r");  // leaves the title; does nothing in the editor
        run->stage = 1;
      } else if (run->stage == 1 && run->terminal.Count("@@@@@@@@") > 0) {
        run->stage = 2;
      }
    }
  }
  for (auto& run : runs) {
    if (run->stage < 2) run->failed = "the editor";
  }
}

// Types key and pumps until the screen shows one more of it; false after timeout_ms.
bool TypeAndSee(EmulatedTerminal& terminal, char key, int timeout_ms = 10000) {
  auto count = [&] {
    const std::string text = terminal.ScreenText();
    return std::count(text.begin(), text.end(), key);
  };
  const auto before = count();
  terminal.Send(std::string(1, key));
  return terminal.Pump([&] { return count() > before; }, timeout_ms);
}

// SIGHUP on the heels of SIGTERM, as a terminal's end sends them: the second signal must not end
// the program in the middle of the keeping the first one began.
TEST(WaysOut, SigtermThenSighupAMomentLaterKeepsTheKey) {
  const std::chrono::microseconds gaps[] = {100us, 200us, 500us, 1000us, 2000us, 5000us};
  std::vector<int> kept(std::size(gaps), 0);
  for (int round = 0; round < WaysOutRuns(); ++round) {
    std::vector<std::unique_ptr<TerminalRun>> runs;
    for (std::size_t g = 0; g < std::size(gaps); ++g)
      runs.push_back(std::make_unique<TerminalRun>());
    StartAll(runs);
    std::vector<std::optional<int>> status(runs.size());
    for (std::size_t g = 0; g < runs.size(); ++g) {
      TerminalRun& run = *runs[g];
      if (!run.failed.empty()) continue;
      if (!TypeAndSee(run.terminal, 'K')) {
        run.failed = "the key shown";
        continue;
      }
      const auto term = Clock::now();
      kill(run.terminal.pid(), SIGTERM);
      while (Clock::now() - term < gaps[g]) {
      }
      kill(run.terminal.pid(), SIGHUP);
    }
    for (std::size_t g = 0; g < runs.size(); ++g) {
      TerminalRun& run = *runs[g];
      SCOPED_TRACE("round " + std::to_string(round + 1) + ", SIGHUP " +
                   std::to_string(gaps[g].count()) + " us after SIGTERM");
      if (!run.failed.empty()) {
        ADD_FAILURE() << run.failed << " did not come";
        continue;
      }
      const std::optional<int> ended = run.terminal.WaitForExit();
      ASSERT_TRUE(ended.has_value()) << "still running";
      EXPECT_TRUE(*ended == 128 + SIGTERM || *ended == 128 + SIGHUP) << "ended with " << *ended;
      const std::string row = PictureRow(FileBytes(run.Picture()));
      EXPECT_EQ(row, "K");
      const std::vector<std::string> beside = NamesBeside(run.Picture());
      EXPECT_TRUE(beside.empty()) << "left beside the picture: " << Joined(beside);
      kept[g] += row == "K" && beside.empty();
    }
  }
  for (std::size_t g = 0; g < std::size(gaps); ++g) {
    std::printf("SIGHUP %lld us after SIGTERM: kept in %d of %d runs\n",
                static_cast<long long>(gaps[g].count()), kept[g], WaysOutRuns());
  }
}

// A power cut or a SIGKILL in steady typing loses at most the last moments: while keys come
// every 100 ms, the file changes at least once in every 1.5 s.
TEST(WaysOut, SteadyTypingReachesTheFileAtLeastEveryOneAndAHalfSeconds) {
  std::vector<std::unique_ptr<TerminalRun>> runs;
  runs.push_back(std::make_unique<TerminalRun>());
  StartAll(runs);
  ASSERT_EQ(runs[0]->failed, "");
  TerminalRun& run = *runs[0];
  const std::string keys = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMN";  // 4 s of them
  std::vector<Clock::time_point> changes;
  std::string last = FileBytes(run.Picture());
  const auto first_key = Clock::now();
  for (std::size_t i = 0; i < keys.size(); ++i) {
    const int n = static_cast<int>(i);
    std::this_thread::sleep_until(first_key + n * 100ms);
    run.terminal.Send(keys.substr(i, 1));
    while (Clock::now() < first_key + (n + 1) * 100ms) {
      run.terminal.PumpFor(10);
      const std::string now = FileBytes(run.Picture());
      if (now != last) changes.push_back(Clock::now());
      last = now;
    }
  }
  const auto last_key = first_key + static_cast<int>(keys.size() - 1) * 100ms;
  auto ms = [](Clock::duration d) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(d).count();
  };
  std::string seen;
  for (const auto& at : changes) seen += " " + std::to_string(ms(at - first_key));
  std::printf("the file changed at (ms after the first key):%s\n", seen.c_str());
  auto previous = first_key;
  for (const auto& at : changes) {
    if (at > last_key) break;
    EXPECT_LE(ms(at - previous), 1500) << "no change from " << ms(previous - first_key) << " to "
                                       << ms(at - first_key) << " ms; changes at" << seen;
    previous = at;
  }
  EXPECT_LE(ms(last_key - previous), 1500)
      << "no change after " << ms(previous - first_key) << " ms; changes at" << seen;
  kill(run.terminal.pid(), SIGTERM);
  EXPECT_EQ(run.terminal.WaitForExit(), 128 + SIGTERM);
  EXPECT_EQ(PictureRow(FileBytes(run.Picture())), keys);
}

std::string LocalStamp(std::time_t at) {
  std::tm local{};
  localtime_r(&at, &local);
  char text[32];
  std::strftime(text, sizeof text, "%Y%m%d-%H%M%S", &local);
  return text;
}

// Started without a picture, what was drawn goes to the state folder under a name of its own,
// and the last line on standard error says where; nothing drawn, nothing made and nothing said.
TEST(WaysOut, APictureWithoutANameIsKeptInTheStateFolderAndTheLastLineSaysWhere) {
  struct Case {
    const char* what;
    const char* typed;
    int signal_number;  // 0: Alt-X
    int status;
  };
  const Case cases[] = {{"Alt-X", "abc", 0, 0},
                        {"SIGTERM", "abc", SIGTERM, 128 + SIGTERM},
                        {"nothing drawn", "", 0, 0}};
  // Side by side, each with a state folder and a standard error of its own.
  std::vector<std::unique_ptr<ScratchFolder>> states, logs;
  std::vector<std::unique_ptr<TerminalRun>> runs;
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    states.push_back(std::make_unique<ScratchFolder>("tesserae-ways-out-state"));
    logs.push_back(std::make_unique<ScratchFolder>("tesserae-ways-out-logs"));
    runs.push_back(std::make_unique<TerminalRun>(
        "2>'" + (logs.back()->path() / "stderr").string() + "'",
        std::vector<std::pair<std::string, std::optional<std::string>>>{
            {"XDG_STATE_HOME", states.back()->path().string()}}));
  }
  const std::string before = LocalStamp(std::time(nullptr) - 1);
  StartAll(runs);
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    for (const char* key = cases[i].typed; *key && runs[i]->failed.empty(); ++key) {
      if (!TypeAndSee(runs[i]->terminal, *key)) runs[i]->failed = "the keys shown";
    }
  }
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    if (cases[i].signal_number == 0) {
      runs[i]->terminal.Send("\x1bx");
    } else {
      kill(runs[i]->terminal.pid(), cases[i].signal_number);
    }
  }
  std::vector<std::optional<int>> status(runs.size());
  const auto deadline = Clock::now() + 30s;
  while (std::count(status.begin(), status.end(), std::nullopt) > 0 && Clock::now() < deadline) {
    for (std::size_t i = 0; i < runs.size(); ++i) {
      if (!status[i]) status[i] = runs[i]->terminal.WaitForExit(20);
    }
  }
  const std::string after = LocalStamp(std::time(nullptr) + 1);

  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const Case& c = cases[i];
    SCOPED_TRACE(c.what);
    EXPECT_EQ(runs[i]->failed, "");
    EXPECT_EQ(status[i], c.status);
    const fs::path state = states[i]->path();
    std::vector<std::string> made;  // in the state folder and the current one
    for (const fs::path& folder : {state, state / "tesserae", runs[i]->folder.path()}) {
      std::error_code error;
      for (const auto& entry : fs::directory_iterator(folder, error)) {
        if (entry.path() != state / "tesserae") made.push_back(entry.path());
      }
    }
    const std::string said = FileBytes(logs[i]->path() / "stderr");
    if (*c.typed == '\0') {
      EXPECT_TRUE(made.empty()) << Joined(made);
      EXPECT_EQ(said.find("your picture is in"), std::string::npos) << said;
      continue;
    }
    const std::size_t last = said.rfind('\n', said.size() >= 2 ? said.size() - 2 : 0);
    const std::string line = said.substr(last == std::string::npos ? 0 : last + 1);
    std::smatch match;
    const std::regex expected(
        "tesserae: your picture is in (.*/untitled-([0-9]{8}-[0-9]{6})\\.ans)\n");
    if (!std::regex_match(line, match, expected)) {
      ADD_FAILURE() << "the last line: " << line;
      continue;
    }
    if (made.size() != 1) {
      ADD_FAILURE() << "made: " << Joined(made);
      continue;
    }
    EXPECT_EQ(match[1].str(), made[0]);
    EXPECT_EQ(fs::path(made[0]).parent_path(), state / "tesserae");
    if (before <= after) {  // not across a change of the local clock
      EXPECT_GE(match[2].str(), before);
      EXPECT_LE(match[2].str(), after);
    }
    EXPECT_EQ(PictureRow(FileBytes(made[0])), c.typed);
  }
}

// Ctrl-Z at once after a key: the key reaches the file before the program stops, so a stopped
// job that is never continued (a terminal closed, a machine shut down) has lost nothing.
TEST(WaysOut, CtrlZRightAfterAKeyKeepsItWhileStoppedAndFgGoesOn) {
  std::vector<std::unique_ptr<ShellRun>> runs;
  for (int i = 0; i < WaysOutRuns(); ++i) runs.push_back(std::make_unique<ShellRun>());
  EachRun(runs, "the prompt", [](ShellRun& run) { return run.StartProgram(); });
  EachRun(runs, "the title", [](ShellRun& run) { return run.LeaveTitle(); });
  EachRun(runs, "the editor", [](ShellRun& run) { return run.Editing(); });
  int kept = 0;
  for (std::size_t i = 0; i < runs.size(); ++i) {
    ShellRun& run = *runs[i];
    SCOPED_TRACE("run " + std::to_string(i + 1));
    if (!run.failed.empty()) continue;
    run.tmux->SendLiteral("Z");
    run.tmux->SendKeys({"C-z"});
    if (!Eventually([&] { return Stopped(run.program); })) {
      run.failed = "the stop";
      continue;
    }
    const std::string row = PictureRow(FileBytes(run.Picture()));
    EXPECT_EQ(row, "Z") << "kept before stopping";
    EXPECT_TRUE(Stopped(run.program));
    const std::vector<std::string> beside = NamesBeside(run.Picture());
    EXPECT_TRUE(beside.empty()) << "left beside the picture: " << Joined(beside);
    kept += row == "Z" && beside.empty();
  }
  EachRun(runs, "the shell's prompt", [](ShellRun& run) {
    if (!run.tmux->WaitForText("Stopped")) return false;
    run.tmux->SendLiteral("fg");
    run.tmux->SendKeys({"Enter"});
    return true;
  });
  EachRun(runs, "the editor after fg", [](ShellRun& run) {
    if (!run.tmux->WaitFor(EditorScreenShown)) return false;
    run.tmux->SendKeys({"M-x"});
    return true;
  });
  EachRun(runs, "the end after Alt-X", [](ShellRun& run) {
    if (!Eventually([&] { return Gone(run.program); })) return false;
    run.tmux->SendLiteral("echo $? >../status");
    run.tmux->SendKeys({"Enter"});
    return true;
  });
  for (std::size_t i = 0; i < runs.size(); ++i) {
    ShellRun& run = *runs[i];
    SCOPED_TRACE("run " + std::to_string(i + 1));
    if (!run.failed.empty()) {
      ADD_FAILURE() << run.failed << " did not come";
      continue;
    }
    EXPECT_TRUE(Eventually([&] { return FileBytes(run.folder.path() / "status") == "0\n"; }))
        << FileBytes(run.folder.path() / "status");
    EXPECT_EQ(PictureRow(FileBytes(run.Picture())), "Z");
  }
  std::printf("Ctrl-Z right after a key: kept in %d of %zu runs\n", kept, runs.size());
}

// A picture whose .ans is several times the 1024-byte block: a cell of another colour each.
std::string ColourfulPicture() {
  std::string ans;
  for (int row = 0; row < 20; ++row) {
    for (int column = 0; column < 79; ++column)
      ans += "\x1b[3" + std::to_string(1 + (row + column) % 7) + "m#";
    ans += "\r\n";
  }
  return ans;
}

// ulimit -f: the write that passes the limit fails (the signal it raises ignored or caught), the
// program says so in one line and leaves no half file, temporary or earlier file harmed.
TEST(WaysOut, WriteOverTheFileSizeLimitEndsWithOneLineAndLeavesNoTemporary) {
  ScratchFolder sizes("tesserae-ways-out-write");
  WriteFile(sizes.path() / "big.ans", ColourfulPicture());
  {
    const pid_t pid = Spawn({TESSERAE_BINARY, "--write", "free.ans", "big.ans"}, {}, "/dev/null",
                            "/dev/null", sizes.path().string());
    ASSERT_GT(pid, 0);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    ASSERT_GT(fs::file_size(sizes.path() / "free.ans"), 4096u) << "past the limit of one block";
  }
  for (const bool earlier : {false, true}) {
    SCOPED_TRACE(earlier ? "over an earlier out.ans" : "a new out.ans");
    ScratchFolder folder("tesserae-ways-out-write");
    const fs::path pictures = folder.path() / "pictures";
    fs::create_directories(pictures);
    WriteFile(pictures / "big.ans", ColourfulPicture());
    if (earlier) WriteFile(pictures / "out.ans", "earlier");
    const pid_t pid =
        Spawn({"/bin/bash", "-c", "ulimit -c 0; ulimit -f 1; exec \"$0\" --write out.ans big.ans",
               TESSERAE_BINARY},
              {}, (folder.path() / "stdout").string(), (folder.path() / "stderr").string(),
              pictures.string());
    ASSERT_GT(pid, 0);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1)
        << (WIFSIGNALED(status) ? std::string("ended by ") + strsignal(WTERMSIG(status))
                                : "exit " + std::to_string(WEXITSTATUS(status)));
    const std::string said = FileBytes(folder.path() / "stderr");
    EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 1) << said;
    EXPECT_TRUE(said.ends_with("\n")) << said;
    EXPECT_NE(said.find("out.ans"), std::string::npos) << said;
    EXPECT_NE(said.find("File too large"), std::string::npos) << said;
    const std::vector<std::string> beside = NamesBeside(pictures / "big.ans");
    EXPECT_EQ(Joined(beside), earlier ? "out.ans" : "") << "no temporary, no half file";
    if (earlier) {
      EXPECT_EQ(FileBytes(pictures / "out.ans"), "earlier");
    }
  }
}

}  // namespace

// The named picture in the real program, in a pseudo-terminal: it opens as Alt-L would show it,
// every change reaches the file soon and on every way out, a SIGKILL at any moment leaves a
// whole picture, and the file is never overwritten when another program changed it; a write that
// fails loses nothing. The terminal's title names the picture and comes back at the end.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "canvas/canvas.h"
#include "loading/picture_loading.h"
#include "platform/headless/headless.h"
#include "tests/support/picture_files.h"
#include "tests/support/processes.h"
#include "tests/support/pty_terminal.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// A file that is missing or can't be opened reads as an empty string, so the polling checks below
// can call this before the program has written anything.
std::string Read(const fs::path& path) {
  std::ifstream file(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(file), {});
}

// The program in a pseudo-terminal, in folder, with these arguments (each quoted by the shell).
struct Session {
  // args goes into the shell command as it stands, so a name with a space must bring its own
  // quotes, as 'Art Work.ans' does.
  explicit Session(const fs::path& folder, const std::string& args,
                   std::vector<std::pair<std::string, std::optional<std::string>>> environment = {})
      : terminal([&] {
          TerminalOptions options;
          options.working_directory = folder.string();
          // With exec the program takes over the shell's process, so a signal sent to that process
          // reaches the program itself and the exit status is the program's own.
          options.shell_command = "exec \"$TESSERAE\" " + args;
          options.environment = std::move(environment);
          return options;
        }()) {}

  // Past the title, on the editor screen.
  bool Start() {
    // The sequence ends a synchronized update, so a first frame of the title is out before the
    // lone Esc is sent to leave it. A wait that fails returns false, so callers must assert on the
    // result.
    if (!terminal.WaitForOutput("\x1b[?2026l")) return false;
    terminal.Send("\x1b");
    return terminal.WaitForOutput("@@@@@@@@");
  }
  EmulatedTerminal terminal;
};

// The cells of row 2 from column 2 that a picture holds, read by this program's own reader.
std::string TypedRow(const std::string& ans) {
  headless::Reset();
  ResetEditorState();
  const std::vector<std::uint8_t> bytes(ans.begin(), ans.end());
  LoadAnsiBytes(bytes);
  std::string text;
  for (int column = 2; column < kCanvasColumns; ++column) {
    const Cell cell = Canvas[column][2];
    if (cell == 0) break;
    text += static_cast<char>(CellCharacter(cell));
  }
  return text;
}

// What the program said last, on standard error (the pty's last line of output).
std::string LastLine(const EmulatedTerminal& terminal) {
  const std::string& out = terminal.output();
  std::size_t end = out.size();
  while (end > 0 && (out[end - 1] == '\n' || out[end - 1] == '\r')) --end;
  // The search starts before the trailing line ends. For "a\r\nkept\r\n" end is 7, the newline is
  // found at 2, and four characters from 3 give "kept". With no newline begin is npos, and begin +
  // 1 wraps to 0, so the length below is still right.
  const std::size_t begin = out.rfind('\n', end == 0 ? 0 : end - 1);
  return out.substr(begin == std::string::npos ? 0 : begin + 1, end - (begin + 1));
}

// Alt is sent as an Esc directly before the key, both in one write, so that it isn't taken for a
// lone Esc.
constexpr std::string_view kAltX = "\x1bx";

TEST(Keeping, OpeningAndQuittingWithoutAChangeLeavesTheFileUntouched) {
  ScratchFolder folder;
  const fs::path file = folder.path() / "Art Work.ans";
  const std::string original = "\x1b[1;33mHELLO\r\n\x1b[0;44m there";
  WriteFile(file, original);
  // Moved an hour back, the time would show any rewrite, even one that puts the same bytes back
  // within the clock's resolution.
  fs::last_write_time(file, fs::last_write_time(file) - 1h);
  const auto time_before = fs::last_write_time(file);
  {
    Session session(folder.path(), "'Art Work.ans'");
    ASSERT_TRUE(session.Start());
    EXPECT_TRUE(session.terminal.WaitForText("HELLO"));
    session.terminal.Send(kAltX);
    EXPECT_EQ(session.terminal.WaitForExit(), 0);
    EXPECT_NE(LastLine(session.terminal).find("Art Work.ans unchanged"), std::string::npos)
        << LastLine(session.terminal);
  }
  EXPECT_EQ(Read(file), original);
  EXPECT_EQ(fs::last_write_time(file), time_before);
  // The copy with the tilde belongs to a first change, so a session without one must not make it.
  EXPECT_FALSE(fs::exists(folder.path() / "Art Work.ans~"));
}

TEST(Keeping, EveryWayOutKeepsTheLastKey) {
  // A status of 128 plus the signal number is the shell's convention for a death by signal. The
  // closed terminal expects 129, which is 128 plus SIGHUP's 1. A status of -2 means that the
  // number is not compared, only that the program ended.
  struct Case {
    const char* what;
    int signal_number;  // 0: Alt-X; -1: the terminal closes
    int status;
  };
  for (const Case& c : {Case{"Alt-X", 0, 0}, Case{"SIGTERM", SIGTERM, 128 + SIGTERM},
                        Case{"SIGINT", SIGINT, 128 + SIGINT}, Case{"SIGHUP", SIGHUP, 128 + SIGHUP},
                        Case{"SIGQUIT", SIGQUIT, 128 + SIGQUIT}, Case{"a crash signal", SIGBUS, -2},
                        Case{"the terminal closes", -1, 129}}) {
    SCOPED_TRACE(c.what);
    ScratchFolder folder;
    const fs::path file = folder.path() / "new.ans";
    Session session(folder.path(), "new.ans");
    ASSERT_TRUE(session.Start());
    EXPECT_FALSE(fs::exists(file)) << "made before the first change";
    // The last key goes out at once before the way out, well inside the keeping's idle time.
    session.terminal.Send("abc");
    // Only keys the program has shown are known to have reached its canvas; a signal sent sooner
    // could overtake them in the pty.
    ASSERT_TRUE(session.terminal.WaitForText("abc"));
    if (c.signal_number == 0) {
      session.terminal.Send(kAltX);
    } else if (c.signal_number == -1) {
      session.terminal.HangUp();
    } else {
      kill(session.terminal.pid(), c.signal_number);
    }
    const std::optional<int> status = session.terminal.WaitForExit();
    ASSERT_TRUE(status.has_value());
    // A crash ends as whoever handled it before us says (the sanitizers' report, or a core).
    if (c.status != -2) {
      EXPECT_EQ(*status, c.status);
    }
    // The program has ended by now, so one read is enough: whatever it was going to write is in
    // the file.
    EXPECT_EQ(TypedRow(Read(file)), "abc");
    if (c.signal_number != -1) {  // a closed terminal shows nothing more
      EXPECT_NE(session.terminal.output().find("kept in new.ans: 3 cells"), std::string::npos)
          << LastLine(session.terminal);
    }
  }
}

TEST(Keeping, AChangeReachesTheFileSoonAfterTheKeysStop) {
  ScratchFolder folder;
  const fs::path file = folder.path() / "soon.ans";
  WriteFile(file, "old");
  Session session(folder.path(), "soon.ans");
  ASSERT_TRUE(session.Start());
  session.terminal.Send("new");
  ASSERT_TRUE(session.terminal.WaitForText("new"));
  const auto typed = std::chrono::steady_clock::now();
  // The wait allows more than the limit checked below, so a keeping that is merely slow fails with
  // its measured time and not just as a timeout.
  ASSERT_TRUE(Eventually([&] { return TypedRow(Read(file)) == "new"; }, 5s));
  const auto took = std::chrono::steady_clock::now() - typed;
  const auto took_ms = std::chrono::duration_cast<std::chrono::milliseconds>(took).count();
  std::printf("kept %lld ms after the keys were shown\n", static_cast<long long>(took_ms));
  EXPECT_LT(took, 1500ms) << "kept after " << took_ms << " ms";
  // The first version stays beside it, once.
  EXPECT_EQ(Read(folder.path() / "soon.ans~"), "old");
  session.terminal.Send("er");
  ASSERT_TRUE(Eventually([&] { return TypedRow(Read(file)) == "newer"; }, 5s));
  // By the second keeping the file held "new". Had the copy been made again, "old" would be gone.
  EXPECT_EQ(Read(folder.path() / "soon.ans~"), "old");
  session.terminal.Send(kAltX);
  EXPECT_EQ(session.terminal.WaitForExit(), 0);
}

TEST(Keeping, TheTerminalsTitleNamesThePictureAndComesBack) {
  ScratchFolder folder;
  WriteFile(folder.path() / "title.ans", "x");
  Session session(folder.path(), "-R title.ans");
  ASSERT_TRUE(session.Start());
  ASSERT_TRUE(session.terminal.WaitForOutput("\x1b]2;title.ans (read-only)\x07"));
  session.terminal.Send("typed");
  session.terminal.Send(kAltX);
  EXPECT_EQ(session.terminal.WaitForExit(), 0);
  const std::string& out = session.terminal.output();
  // These are xterm's sequences for saving the title on its stack and for restoring it. Taking the
  // first push and the last pop lets the checks below prove that each title set lies between the
  // two.
  const std::size_t push = out.find("\x1b[22;0t"), pop = out.rfind("\x1b[23;0t");
  ASSERT_NE(push, std::string::npos);
  ASSERT_NE(pop, std::string::npos);
  EXPECT_LT(push, out.find("\x1b]2;"));
  EXPECT_GT(pop, out.rfind("\x1b]2;"));
  // One pop undoes one push; a second push would leave an entry behind on the terminal's stack.
  EXPECT_EQ(session.terminal.Count("\x1b[22;0t"), 1);
  EXPECT_EQ(Read(folder.path() / "title.ans"), "x") << "a read-only picture is never written";
  EXPECT_NE(LastLine(session.terminal).find("read-only: the changes were not kept"),
            std::string::npos)
      << LastLine(session.terminal);
}

// Root may write over a file nobody may write; the title says so from the start, as it says
// what else the keeping cannot keep of the file.
TEST(Keeping, TheTitleSaysWhatTheKeepingCannotKeepOfTheFile) {
  if (geteuid() != 0) GTEST_SKIP() << "only root writes over a file without write permission";
  ScratchFolder folder;
  const fs::path file = folder.path() / "locked.ans";
  WriteFile(file, "x");
  fs::permissions(file, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
  Session session(folder.path(), "locked.ans");
  ASSERT_TRUE(session.Start());
  EXPECT_TRUE(
      session.terminal.WaitForOutput("\x1b]2;locked.ans (read-only file, kept as root)\x07"));
  session.terminal.Send("y");
  session.terminal.Send(kAltX);
  EXPECT_EQ(session.terminal.WaitForExit(), 0);
  EXPECT_EQ(TypedRow(Read(file)).substr(0, 1), "y") << "kept, as root may";
}

TEST(Keeping, AFileChangedByAnotherProgramIsLeftAloneAndThePictureGoesBesideIt) {
  ScratchFolder folder;
  const fs::path file = folder.path() / "shared.ans";
  WriteFile(file, "mine");
  Session session(folder.path(), "shared.ans");
  ASSERT_TRUE(session.Start());
  // The pause gives the other program's write a later time than the one the session opened with.
  // The new text differs in length too, so the change shows in both time and size.
  std::this_thread::sleep_for(20ms);
  WriteFile(file, "theirs, longer");
  session.terminal.Send("Q");
  const fs::path beside = folder.path() / "shared-1.ans";
  ASSERT_TRUE(Eventually([&] { return fs::exists(beside); }, 5s));
  EXPECT_TRUE(session.terminal.WaitForOutput("\x1b]2;shared-1.ans\x07"));
  // A key typed after the move must go to the new file as well: it ends with "QR", while the
  // shared one keeps the other program's text.
  session.terminal.Send("R");
  session.terminal.Send(kAltX);
  EXPECT_EQ(session.terminal.WaitForExit(), 0);
  EXPECT_EQ(Read(file), "theirs, longer");
  EXPECT_EQ(TypedRow(Read(beside)), "QR");
  EXPECT_NE(LastLine(session.terminal).find("kept in shared-1.ans"), std::string::npos)
      << LastLine(session.terminal);
}

TEST(Keeping, AFileDeletedMeanwhileIsMadeAgainAndALinkIsFollowed) {
  ScratchFolder folder;
  const fs::path target = folder.path() / "real.ans", link = folder.path() / "link.ans";
  WriteFile(target, "t");
  fs::create_symlink("real.ans", link);
  Session session(folder.path(), "link.ans");
  ASSERT_TRUE(session.Start());
  session.terminal.Send("A");
  ASSERT_TRUE(Eventually([&] { return TypedRow(Read(target)) == "A"; }, 5s));
  // Renaming a new file over the link's own name would turn the link into a plain file and leave
  // the target old.
  EXPECT_TRUE(fs::is_symlink(link));
  // The link now points at nothing. The whole canvas has to be written again, so the target ends
  // with "AB" and not just the key typed since.
  fs::remove(target);
  session.terminal.Send("B");
  session.terminal.Send(kAltX);
  EXPECT_EQ(session.terminal.WaitForExit(), 0);
  EXPECT_TRUE(fs::is_symlink(link));
  EXPECT_EQ(TypedRow(Read(target)), "AB");
}

// A file system of its own, for the writes that fail: only root may mount one.
struct TinyFileSystem {
  // The folder must exist before it can be mounted on. Without the right to mount, mounted stays
  // false and the test skips itself.
  explicit TinyFileSystem(const fs::path& at) : path(at) {
    fs::create_directories(path);
    mounted = mount("tmpfs", path.c_str(), "tmpfs", 0, "size=64k") == 0;
  }
  ~TinyFileSystem() {
    // A lazy unmount succeeds even while a process still has its working directory or an open file
    // in there.
    if (mounted) umount2(path.c_str(), MNT_DETACH);
  }
  // Up to 64 blocks of 4096 bytes make 256 KiB against 64 KiB of room, so the disk runs out first
  // and the failed stream ends the loop.
  void Fill() {
    std::ofstream filler(path / "filler", std::ios::binary);
    const std::string block(4096, 'f');
    for (int i = 0; i < 64 && filler; ++i) filler << block;
  }
  bool ReadOnly() {
    // A remount goes by the path and the flags alone, so source and type can be null. The kernel
    // refuses it while a file there is open for writing, which is why the caller asserts the
    // result.
    return mount(nullptr, path.c_str(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr) == 0;
  }
  fs::path path;
  bool mounted = false;
};

TEST(Keeping, AWriteThatFailsLosesNothingAndTheRecoveryFileHoldsThePicture) {
  for (const char* cause : {"full", "read-only", "folder removed"}) {
    SCOPED_TRACE(cause);
    ScratchFolder folder;
    // Declared after folder and before session, the disk is unmounted once the session is gone and
    // before the scratch folder is removed.
    TinyFileSystem disk(folder.path() / "disk");
    if (!disk.mounted) GTEST_SKIP() << "mounting a tmpfs needs root";
    // The state folder lies outside the small disk, so the recovery file can still be written when
    // the disk is full, read-only or without its folder.
    const fs::path state = folder.path() / "state";
    const fs::path dir = disk.path / "pics";
    fs::create_directories(dir);
    WriteFile(dir / "p.ans", "p");
    Session session(dir, "p.ans", {{"XDG_STATE_HOME", state.string()}});
    ASSERT_TRUE(session.Start());
    const std::string_view what = cause;
    if (what == "full") disk.Fill();
    if (what == "read-only") {
      ASSERT_TRUE(disk.ReadOnly());
    }
    if (what == "folder removed") fs::remove_all(dir);
    session.terminal.Send("lost?");
    EXPECT_TRUE(session.terminal.WaitForOutput(": not kept: ", 1, 5000));
    session.terminal.Send(kAltX);
    EXPECT_EQ(session.terminal.WaitForExit(), 1);
    const std::string line = LastLine(session.terminal);
    EXPECT_NE(line.find("could not be kept"), std::string::npos) << line;
    std::vector<fs::path> recovered;
    if (fs::exists(state / "tesserae")) {
      for (const auto& entry : fs::directory_iterator(state / "tesserae"))
        recovered.push_back(entry.path());
    }
    ASSERT_EQ(recovered.size(), 1u) << line;
    EXPECT_EQ(recovered[0].extension(), ".ans");
    // The recovery file's name starts with the picture's own, "p" and a dash, and the last line
    // must give its full path so the user can find it.
    EXPECT_EQ(recovered[0].filename().string().rfind("p-", 0), 0u);
    EXPECT_NE(line.find(recovered[0].string()), std::string::npos) << line;
    EXPECT_EQ(TypedRow(Read(recovered[0])), "lost?");
  }
}

// SIGKILL during typing and pasting, at random moments: the file always holds a whole picture
// that the canvas held at some moment (a prefix of what was typed), never an empty or cut one.
TEST(Keeping, ASigkillAtAnyMomentLeavesAWholePicture) {
  constexpr int kKills = 50, kTogether = 10;
  // Short enough for row 2 from column 2: typing never reaches the last column.
  const std::string typed =
      "The quick brown fox jumps over the lazy dog; pack my box with five dozen jugs";
  ASSERT_LT(typed.size(), 78u);
  // The fixed seed gives the same delays on each run, though where in the program a kill lands
  // still depends on the machine.
  std::mt19937 random(20261225);
  int survived_whole = 0, kept_some = 0;
  for (int round = 0; round < kKills / kTogether; ++round) {
    std::vector<std::unique_ptr<ScratchFolder>> folders;
    std::vector<std::unique_ptr<Session>> sessions;
    for (int i = 0; i < kTogether; ++i) {
      folders.push_back(std::make_unique<ScratchFolder>());
      // The starting file has bytes but no cells. A kill before the first keeping thus leaves an
      // empty row in a file that isn't empty, which tells it from a file cut to nothing.
      WriteFile(folders.back()->path() / "k.ans", "\x1b[0m");
      sessions.push_back(std::make_unique<Session>(folders.back()->path(), "k.ans"));
    }
    std::vector<int> kill_after_ms(kTogether);
    for (int& ms : kill_after_ms) ms = std::uniform_int_distribution<int>(0, 2500)(random);
    // All past the title together: each waits on its own terminal, which must be read meanwhile.
    std::vector<int> stage(kTogether, 0);
    const auto deadline = std::chrono::steady_clock::now() + 180s;  // a slow machine, ten at once
    while (std::count(stage.begin(), stage.end(), 2) < kTogether) {
      ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "the sessions did not start";
      for (int i = 0; i < kTogether; ++i) {
        EmulatedTerminal& terminal = sessions[i]->terminal;
        terminal.PumpFor(2);
        if (stage[i] == 0 && terminal.Count("\x1b[?2026l") > 0) {
          terminal.Send("\x1b");
          stage[i] = 1;
        } else if (stage[i] == 1 && terminal.Count("@@@@@@@@") > 0) {
          stage[i] = 2;
        }
      }
    }
    // Half type key by key, half paste the whole line at once, then go on typing.
    const auto began = std::chrono::steady_clock::now();
    std::vector<std::size_t> sent(kTogether, 0);
    std::vector<bool> killed(kTogether, false);
    while (std::find(killed.begin(), killed.end(), false) != killed.end()) {
      const auto now_ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                              std::chrono::steady_clock::now() - began)
                              .count();
      for (int i = 0; i < kTogether; ++i) {
        if (killed[i]) continue;
        // The delay is checked before sending, so a delay of 0 can kill a session that has had no
        // key at all.
        if (now_ms >= kill_after_ms[i]) {
          kill(sessions[i]->terminal.pid(), SIGKILL);
          killed[i] = true;
          continue;
        }
        if (sent[i] < typed.size()) {
          // Even sessions send one key per pass; odd ones send all 77 at once, and after that are
          // only read until their kill.
          const std::size_t chunk = i % 2 == 0 ? 1 : typed.size();
          const std::size_t n = std::min(chunk, typed.size() - sent[i]);
          sessions[i]->terminal.Send(std::string_view(typed).substr(sent[i], n));
          sent[i] += n;
        }
        sessions[i]->terminal.PumpFor(1);
      }
    }
    for (int i = 0; i < kTogether; ++i) {
      sessions[i]->terminal.WaitForExit();
      const fs::path file = folders[i]->path() / "k.ans";
      ASSERT_TRUE(fs::exists(file)) << "round " << round << " session " << i;
      const std::string row = TypedRow(Read(file));
      // A row of "The q" is compared with the first five typed characters. An empty row passes,
      // and a row longer than the typed text fails.
      EXPECT_EQ(typed.substr(0, row.size()), row) << "not a canvas that existed";
      const std::string bytes = Read(file);
      EXPECT_FALSE(bytes.empty());
      survived_whole += typed.substr(0, row.size()) == row;
      kept_some += !row.empty();
      for (const auto& entry : fs::directory_iterator(folders[i]->path())) {
        const std::string name = entry.path().filename().string();
        // SIGKILL leaves no chance to tidy up, so a temporary file may stay behind; a file by any
        // other name may not.
        EXPECT_TRUE(name == "k.ans" || name == "k.ans~" || name.find(".tmp") != std::string::npos)
            << name;
      }
    }
  }
  std::printf("SIGKILL: %d of %d files whole, %d of them holding typed keys\n", survived_whole,
              kKills, kept_some);
  EXPECT_EQ(survived_whole, kKills);
  EXPECT_GT(kept_some, 0) << "no kill came after a keeping: the test proves nothing";
}

}  // namespace

// The ways tesserae-vga ends, or is held, with a change not yet kept: SIGTERM and SIGHUP a moment
// apart, its X server killed, its X server stopped. Each run has an X server of its own and runs
// beside the others of its batch; each race runs WaysOutRuns() times.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "keys/key_codes.h"
#include "platform/raster/vga_renderer.h"
#include "tests/support/headless_screens.h"
#include "tests/support/processes.h"
#include "tests/support/spawned.h"
#include "tests/support/ways_out.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

const char* const kSystemLeaks =
    "LSAN_OPTIONS=suppressions=" TESSERAE_SOURCE_DIR "/tests/e2e/system_libraries.supp";

// The exit status of a child (128 + n for signal n), waiting at most timeout; -1 when it runs on.
int ExitCode(pid_t pid, std::chrono::milliseconds timeout = 10s) {
  int status = 0;
  if (!Eventually([&] { return waitpid(pid, &status, WNOHANG) == pid; }, timeout)) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// The cell the first key typed in the editor goes to, as the headless PC has it, and the
// background it is drawn on.
struct TypedCell {
  int column = 0, row = 0;
  Rgb8 background{};
};

TypedCell CellTypedIn(std::uint16_t key) {
  const ScreenState before = HeadlessScreenAfter({kKeyEsc});
  const ScreenState after = HeadlessScreenAfter({kKeyEsc, key});
  TypedCell cell;
  for (int i = 0; i < kScreenCells; ++i) {
    const auto at = static_cast<std::size_t>(i);
    if (CellCharacter(after.cells[at]) == key && CellCharacter(before.cells[at]) != key) {
      cell.column = i % kScreenColumns;
      cell.row = i / kScreenColumns;
      cell.background = after.colours[CellAttribute(after.cells[at]) >> 4 & 7];
    }
  }
  return cell;
}

// tesserae-vga on an X server of its own, editing pic.ans in a scratch folder.
struct WindowRun {
  fs::path Picture() const { return folder.path() / "pic.ans"; }
  std::string X(const std::string& command) const {
    std::string out;
    if (std::FILE* pipe = ::popen(("DISPLAY=" + x->display() + " " + command).c_str(), "r")) {
      char buffer[65536];
      std::size_t count = 0;
      while ((count = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, count);
      ::pclose(pipe);
    }
    return out;
  }

  bool Start() {
    if (!x->started()) return false;
    program = Spawn({TESSERAE_VGA_BINARY, "pic.ans"},
                    {"DISPLAY=" + x->display(), "SDL_VIDEODRIVER=x11", kSystemLeaks},
                    (logs.path() / "stdout").string(), Stderr(), folder.path().string());
    return program > 0;
  }
  // Escape, once the window is there; the window's title names the picture once the editor is up.
  bool LeaveTitle() {
    const bool found = Eventually(
        [&] {
          window = X("xdotool search --name 'tesserae-vga$' 2>/dev/null | head -n 1");
          while (!window.empty() && window.back() == '\n') window.pop_back();
          return !window.empty();
        },
        30s);
    if (!found) return false;
    X("xdotool windowfocus --sync " + window);
    X("xdotool key Escape");
    return true;
  }
  bool Editing() {
    return Eventually(
        [&] { return !X("xdotool search --name '^pic.ans - tesserae-vga$' 2>/dev/null").empty(); },
        30s);
  }
  // Types key and waits for its glyph in the top of its cell (the cursor, at the bottom, moves on).
  bool TypeAndSee(char key, const TypedCell& cell) {
    X(std::string("xdotool key ") + key);
    return Eventually([&] { return GlyphShown(cell); }, 15s);
  }
  bool GlyphShown(const TypedCell& cell) const {
    int width = 0, height = 0;
    const std::string geometry =
        X("xwininfo -id " + window + " | sed -n 's/^ *\\(Width\\|Height\\): //p'");
    if (std::sscanf(geometry.c_str(), "%d %d", &width, &height) != 2) return false;
    const std::string rgb = X("xwd -silent -id " + window + " | convert xwd:- -depth 8 rgb:-");
    if (rgb.size() != static_cast<std::size_t>(width) * height * 3) return false;
    const FrameRect fit = FitFrameToWindow(width, height);
    // Columns 1..7 and lines 2..11 of the 9x16 cell, clear of its neighbours' blending.
    const int left = fit.x + (9 * cell.column + 1) * fit.width / 720;
    const int right = fit.x + (9 * cell.column + 8) * fit.width / 720;
    const int top = fit.y + (16 * cell.row + 2) * fit.height / 400;
    const int bottom = fit.y + (16 * cell.row + 12) * fit.height / 400;
    for (int line = top; line < bottom; ++line) {
      for (int column = left; column < right; ++column) {
        const auto at = 3 * (static_cast<std::size_t>(line) * width + column);
        if (static_cast<std::uint8_t>(rgb[at]) != cell.background.red ||
            static_cast<std::uint8_t>(rgb[at + 1]) != cell.background.green ||
            static_cast<std::uint8_t>(rgb[at + 2]) != cell.background.blue)
          return true;
      }
    }
    return false;
  }
  std::string Stderr() const { return (logs.path() / "stderr").string(); }

  ~WindowRun() {
    if (program > 0 && waitpid(program, nullptr, WNOHANG) == 0) {
      kill(program, SIGKILL);
      waitpid(program, nullptr, 0);
    }
    if (x && x->started()) kill(x->pid(), SIGCONT);
  }

  ScratchFolder folder{"tesserae-vga-ways-out"}, logs{"tesserae-vga-ways-out-logs"};
  std::unique_ptr<Xvfb> x = std::make_unique<Xvfb>("1024x768x24");
  pid_t program = -1;
  std::string window;
  std::string failed;  // the first step that did not come
  int status = -1;
};

class WindowWaysOut : public ::testing::Test {
 protected:
  void SetUp() override {
    if (std::string(TESSERAE_VGA_BINARY).empty())
      GTEST_SKIP() << "tesserae-vga was not built: no SDL2";
    for (const char* tool : {"Xvfb", "xdotool", "xwd", "xwininfo", "convert"}) {
      if (FindOnPath(tool).empty())
        GTEST_SKIP() << tool << " is not installed (tools/install-deps.sh installs it)";
    }
    cell_ = CellTypedIn('W');
    ASSERT_GT(cell_.column + cell_.row, 0) << "the headless PC typed no W";
  }

  // count runs side by side, each started and on its editor screen, the steps taken in every run
  // before the next.
  static std::vector<std::unique_ptr<WindowRun>> Started(std::size_t count) {
    std::vector<std::unique_ptr<WindowRun>> runs;
    for (std::size_t i = 0; i < count; ++i) runs.push_back(std::make_unique<WindowRun>());
    for (auto& run : runs) {
      if (!run->Start()) run->failed = "the program's start";
    }
    for (auto& run : runs) {
      if (run->failed.empty() && !run->LeaveTitle()) run->failed = "the window";
    }
    for (auto& run : runs) {
      if (run->failed.empty() && !run->Editing()) run->failed = "the editor";
    }
    return runs;
  }

  TypedCell cell_;
};

// SIGHUP on the heels of SIGTERM: the second signal must not end the program in the middle of the
// keeping the first one began.
TEST_F(WindowWaysOut, SigtermThenSighupAMomentLaterKeepsTheKey) {
  const std::chrono::microseconds gaps[] = {100us, 200us, 500us, 1000us, 2000us, 5000us};
  std::vector<int> kept(std::size(gaps), 0);
  for (int round = 0; round < WaysOutRuns(); ++round) {
    std::vector<std::unique_ptr<WindowRun>> runs = Started(std::size(gaps));
    for (std::size_t g = 0; g < runs.size(); ++g) {
      WindowRun& run = *runs[g];
      if (!run.failed.empty()) continue;
      if (!run.TypeAndSee('W', cell_)) {
        run.failed = "the key shown";
        continue;
      }
      const auto term = Clock::now();
      kill(run.program, SIGTERM);
      while (Clock::now() - term < gaps[g]) {
      }
      kill(run.program, SIGHUP);
    }
    for (std::size_t g = 0; g < runs.size(); ++g) {
      WindowRun& run = *runs[g];
      SCOPED_TRACE("round " + std::to_string(round + 1) + ", SIGHUP " +
                   std::to_string(gaps[g].count()) + " us after SIGTERM");
      if (!run.failed.empty()) {
        ADD_FAILURE() << run.failed << " did not come";
        continue;
      }
      const int status = ExitCode(run.program);
      run.program = -1;
      EXPECT_TRUE(status == 128 + SIGTERM || status == 128 + SIGHUP) << "ended with " << status;
      const std::string row = PictureRow(FileBytes(run.Picture()));
      EXPECT_EQ(row, "W");
      const std::vector<std::string> beside = NamesBeside(run.Picture());
      EXPECT_TRUE(beside.empty()) << "left beside the picture: " << Joined(beside);
      kept[g] += row == "W" && beside.empty();
    }
  }
  for (std::size_t g = 0; g < std::size(gaps); ++g) {
    std::printf("SIGHUP %lld us after SIGTERM: kept in %d of %d runs\n",
                static_cast<long long>(gaps[g].count()), kept[g], WaysOutRuns());
  }
}

// The X server killed (a session's end, a crash) or stopped (a debugger, a frozen machine) a
// moment after a key: killed, the program keeps the key and says where; stopped, it keeps the key
// all the same while every call to the server waits.
TEST_F(WindowWaysOut, TheXServerKilledOrStoppedAfterAKeyLosesNothing) {
  for (const bool stop : {false, true}) {
    SCOPED_TRACE(stop ? "the X server stopped" : "the X server killed");
    int kept = 0;
    const std::size_t runs_count = static_cast<std::size_t>(WaysOutRuns());
    for (std::size_t batch = 0; batch < runs_count; batch += 6) {
      std::vector<std::unique_ptr<WindowRun>> runs =
          Started(std::min<std::size_t>(6, runs_count - batch));
      std::vector<long long> took_ms(runs.size(), -1);
      for (std::size_t i = 0; i < runs.size(); ++i) {
        WindowRun& run = *runs[i];
        if (!run.failed.empty()) continue;
        const auto sent = Clock::now();
        if (!run.TypeAndSee('W', cell_)) {
          run.failed = "the key shown";
          continue;
        }
        std::this_thread::sleep_until(sent + 100ms);
        kill(run.x->pid(), stop ? SIGSTOP : SIGTERM);
        if (!stop) continue;
        const auto stopped = Clock::now();
        if (Eventually([&] { return PictureRow(FileBytes(run.Picture())) == "W"; }, 2s)) {
          took_ms[i] =
              std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - stopped).count();
        }
        char state = 0;
        int parent = 0;
        EXPECT_TRUE(ProcessState(run.x->pid(), &state, &parent) && state == 'T')
            << "the server ran again meanwhile";
        kill(run.x->pid(), SIGCONT);
      }
      for (std::size_t i = 0; i < runs.size(); ++i) {
        WindowRun& run = *runs[i];
        SCOPED_TRACE("run " + std::to_string(batch + i + 1));
        if (!run.failed.empty()) {
          ADD_FAILURE() << run.failed << " did not come";
          continue;
        }
        if (stop) {
          EXPECT_GE(took_ms[i], 0) << "not kept within 2 s of the server's stop";
          if (took_ms[i] >= 0) std::printf("kept %lld ms after the X server stopped\n", took_ms[i]);
          kill(run.program, SIGTERM);
        }
        const int status = ExitCode(run.program);
        run.program = -1;
        ASSERT_NE(status, -1) << "still running";
        const std::string said = FileBytes(run.Stderr());
        if (!stop) {
          EXPECT_NE(said.find("tesserae-vga: kept in pic.ans"), std::string::npos) << said;
        }
        const std::string row = PictureRow(FileBytes(run.Picture()));
        EXPECT_EQ(row, "W") << said;
        const std::vector<std::string> beside = NamesBeside(run.Picture());
        EXPECT_TRUE(beside.empty()) << "left beside the picture: " << Joined(beside);
        kept += row == "W" && beside.empty() && (stop ? took_ms[i] >= 0 : true);
      }
    }
    std::printf("%s: kept in %d of %zu runs\n", stop ? "X server stopped" : "X server killed", kept,
                runs_count);
  }
}

}  // namespace

// The real tesserae-vga under Xvfb with SDL's X11 driver: keys go in through xdotool, the window's
// pixels come back through xwd, and each screen must be exactly the renderer's frame for the
// headless PC given the same keys (in one of the blink phases). Closing the window ends with 129,
// a missing font stops it before any window opens.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "keys/key_codes.h"
#include "platform/raster/vga_renderer.h"
#include "screens/builtin_screens.h"
#include "tests/support/headless_fixture.h"
#include "tests/support/headless_screens.h"
#include "tests/support/processes.h"
#include "tests/support/spawned.h"

namespace {

namespace fs = std::filesystem;

std::string Output(const std::string& command) {
  std::string out;
  if (std::FILE* pipe = ::popen(command.c_str(), "r")) {
    char buffer[65536];
    std::size_t count = 0;
    while ((count = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, count);
    ::pclose(pipe);
  }
  return out;
}

// The exit code of a child, waiting for it at most timeout; -1 when it did not end.
int ExitCode(int pid, std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
  int status = 0;
  if (!Eventually([&] { return waitpid(pid, &status, WNOHANG) == pid; }, timeout)) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// The time of day HeadlessScreenAfter gives the headless PC (kScreensHour and the rest), so that
// both draw the same speckles in every dialog frame.
const char* const kTimeOfDay = "TESSERAE_VGA_TIME_OF_DAY=12:34:56.78";
// The leak checker leaves out what system libraries under SDL hold; our own leaks still count.
const char* const kSystemLeaks =
    "LSAN_OPTIONS=suppressions=" TESSERAE_SOURCE_DIR "/tests/e2e/system_libraries.supp";

class WindowEndToEnd : public ::testing::Test {
 protected:
  void SetUp() override {
    if (std::string(TESSERAE_VGA_BINARY).empty())
      GTEST_SKIP() << "tesserae-vga was not built: no SDL2";
    for (const char* tool : {"Xvfb", "xdotool", "xwd", "convert"}) {
      if (FindOnPath(tool).empty())
        GTEST_SKIP() << tool << " is not installed (tools/install-deps.sh installs it)";
    }
    if (!fs::exists(kDefaultConsoleFont))
      GTEST_SKIP() << kDefaultConsoleFont << " is not installed";
    std::string error;
    ASSERT_TRUE(LoadConsoleFont(kDefaultConsoleFont, font_, error)) << error;
    xvfb_ = std::make_unique<Xvfb>();
    ASSERT_TRUE(xvfb_->started()) << "Xvfb did not start";
    display_ = xvfb_->display();
    for (const auto& entry : fs::directory_iterator(fs::path(TESSERAE_SOURCE_DIR) / "examples"))
      fs::copy(entry.path(), folder_.path() / entry.path().filename());
  }

  void TearDown() override {
    if (program_ > 0 && waitpid(program_, nullptr, WNOHANG) == 0) {
      kill(program_, SIGKILL);
      waitpid(program_, nullptr, 0);
    }
    xvfb_.reset();
  }

  std::string X(const std::string& command) {
    return Output("DISPLAY=" + display_ + " " + command);
  }

  void StartProgram(const std::vector<std::string>& extra_env = {},
                    const std::vector<std::string>& args = {},
                    const std::string& title = "tesserae-vga") {
    std::vector<std::string> env = {"DISPLAY=" + display_, "SDL_VIDEODRIVER=x11", kTimeOfDay,
                                    kSystemLeaks};
    env.insert(env.end(), extra_env.begin(), extra_env.end());
    std::vector<std::string> argv = {TESSERAE_VGA_BINARY};
    argv.insert(argv.end(), args.begin(), args.end());
    program_ = Spawn(argv, env, (folder_.path() / "stdout").string(),
                     (folder_.path() / "stderr").string(), folder_.path().string());
    ASSERT_GT(program_, 0);
    ASSERT_TRUE(Eventually([&] {
      window_ = X("xdotool search --name '^" + title + "$' 2>/dev/null | head -n 1");
      while (!window_.empty() && window_.back() == '\n') window_.pop_back();
      return !window_.empty();
    })) << "no window named "
        << title << ":\n"
        << ReadWholeFile(folder_.path() / "stderr");
    X("xdotool windowfocus --sync " + window_);
  }

  void Keys(const std::string& keys) { X("xdotool key --delay 30 " + keys); }
  void Type(const std::string& text) { X("xdotool type --delay 30 '" + text + "'"); }

  // The window's pixels, read back through xwd; empty when it cannot be read.
  std::vector<std::uint8_t> WindowPixels(int& width, int& height) {
    const std::string geometry =
        X("xwininfo -id " + window_ + " | sed -n 's/^ *\\(Width\\|Height\\): //p'");
    if (std::sscanf(geometry.c_str(), "%d %d", &width, &height) != 2) return {};
    const std::string rgb = X("xwd -silent -id " + window_ + " | convert xwd:- -depth 8 rgb:-");
    if (rgb.size() != static_cast<std::size_t>(width) * height * 3) return {};
    return {rgb.begin(), rgb.end()};
  }

  // Whether the window shows exactly the frame of this screen, in either phase of the cursor and
  // of blinking characters: every window pixel is the renderer's frame scaled to the window's
  // size (the scaling's own tests hold it to the frame), and the window outside the 4:3 area is
  // black.
  bool WindowShows(const ScreenState& state, std::string& why) {
    int width = 0, height = 0;
    const std::vector<std::uint8_t> pixels = WindowPixels(width, height);
    if (pixels.empty()) {
      why = "the window could not be read";
      return false;
    }
    auto window_pixel = [&](std::size_t at) {
      return static_cast<Pixel>(pixels[3 * at] << 16 | pixels[3 * at + 1] << 8 |
                                pixels[3 * at + 2]);
    };
    const FrameRect fit = FitFrameToWindow(width, height);
    for (int y = 0; y < height; ++y) {
      for (int x = 0; x < width; ++x) {
        const bool inside =
            x >= fit.x && x < fit.x + fit.width && y >= fit.y && y < fit.y + fit.height;
        if (!inside && window_pixel(static_cast<std::size_t>(y) * width + x) != 0) {
          why = "the border is not black";
          return false;
        }
      }
    }
    const int differing =
        PixelsDifferingInClosestPhase(ScaleScreen(state, font_, fit, width, height), window_pixel);
    if (differing == 0) return true;
    why = std::to_string(differing) + " of the " + std::to_string(width) + "x" +
          std::to_string(height) + " window's pixels differ in the closest phase";
    return false;
  }

  // The window's size as the X server has it; 0x0 when it cannot be read.
  std::pair<int, int> WindowSize() {
    int width = 0, height = 0;
    const std::string geometry =
        X("xwininfo -id " + window_ + " | sed -n 's/^ *\\(Width\\|Height\\): //p'");
    if (std::sscanf(geometry.c_str(), "%d %d", &width, &height) != 2) return {0, 0};
    return {width, height};
  }

  // Polls until the window has this size.
  void ExpectWindowSize(int width, int height, const char* what) {
    std::pair<int, int> size;
    EXPECT_TRUE(Eventually([&] {
      return (size = WindowSize()) == std::pair{width, height};
    })) << what
        << ": " << size.first << "x" << size.second << ", not " << width << "x" << height;
  }

  // Polls until the window shows the headless PC's screen after these keys.
  void ExpectWindowShowsScreenAfter(const std::vector<std::uint16_t>& keys, const char* what) {
    const fs::path here = fs::current_path();
    fs::current_path(folder_.path());
    const ScreenState state = HeadlessScreenAfter(keys);
    fs::current_path(here);
    std::string why;
    EXPECT_TRUE(Eventually([&] { return WindowShows(state, why); }, std::chrono::seconds(15)))
        << what << ": " << why;
  }

  ConsoleFont font_;
  std::string display_;
  ScratchFolder folder_{"tesserae-vga"};
  std::unique_ptr<Xvfb> xvfb_;
  int program_ = -1;
  std::string window_;
};

constexpr std::uint16_t kRight = 256 + 0x4D, kDown = 256 + 0x50, kHome = 256 + 0x47,
                        kF1 = 256 + 0x3B;
constexpr std::uint16_t kAlt3 = 256 + 0x6A;
constexpr std::uint16_t kBackspace = 0x08;

TEST_F(WindowEndToEnd, ShowsTheHeadlessPcsScreensPixelForPixel) {
  StartProgram();
  EXPECT_EQ(X("xdotool getwindowname " + window_), "tesserae-vga\n")
      << "the title is the program's name";
  ExpectWindowShowsScreenAfter({}, "the title screen");

  std::vector<std::uint16_t> keys = {kRight};
  Keys("Right");
  ExpectWindowShowsScreenAfter(keys, "the editor screen");

  // Typing, the cursor keys, a character set chosen by Alt-3 and typed with F1, Backspace, and
  // the keypad's arrows with Num Lock off.
  Type("Hi!");
  Keys("Down Home alt+3 F1 F1 BackSpace Right KP_Down KP_Right");
  keys.insert(keys.end(),
              {'H', 'i', '!', kDown, kHome, kAlt3, kF1, kF1, kBackspace, kRight, kDown, kRight});
  ExpectWindowShowsScreenAfter(keys, "after the editing keys");

  // The rest of the keys the README lists: insert mode, Delete, End, Alt-F2 and Alt-0 (for
  // Alt-F10) with F2 and F1, picking up colours, inserting and deleting a line, the page keys.
  Keys("Insert");
  Type("ab");
  Keys("Home Delete End alt+F2 F2 alt+0 F1 alt+u alt+i alt+y Next Prior");
  keys.insert(keys.end(),
              {kKeyInsert, 'a', 'b', kHome, kKeyDelete, kKeyEnd,
               ExtendedKey(scan::FunctionKey(2).alt), ExtendedKey(scan::FunctionKey(2).plain),
               kKeyAltF10, kF1, kKeyAltU, kKeyAltI, kKeyAltY, kKeyPgDn, kKeyPgUp});
  ExpectWindowShowsScreenAfter(keys, "after the other editing keys");

  // Idle while it waits for a key: the cursor's blink phases are all it wakes for, and each sends
  // one row of cells. This build (sanitizers, no optimisation) took 3 ticks of 100 in 2 s when
  // each blink sent only the cursor's row, 34 to 39 when it sent the whole window.
  const long long before = ProcessCpuTicks(program_);
  std::this_thread::sleep_for(std::chrono::seconds(2));
  const long long ticks = ProcessCpuTicks(program_) - before;
  EXPECT_LT(ticks, 2 * sysconf(_SC_CLK_TCK) / 20) << "less than 5% of a CPU while waiting";
  std::printf("idle CPU while waiting: %lld ticks in 2 s\n", ticks);
}

// Every dialog stands in a speckled frame drawn from the random source: with the same time of day
// the window's speckles are the headless PC's, so whole frames compare.
TEST_F(WindowEndToEnd, ShowsTheDialogsAndALoadedPictureAsTheHeadlessPcDoes) {
  StartProgram();
  std::vector<std::uint16_t> keys = {kRight};
  Keys("Right");
  ExpectWindowShowsScreenAfter(keys, "the editor screen");

  Keys("alt+l");
  keys.push_back(kKeyAltL);
  ExpectWindowShowsScreenAfter(keys, "the Load File dialog");
  Type("welcome.ans");
  Keys("Return");
  keys.insert(keys.end(), {'w', 'e', 'l', 'c', 'o', 'm', 'e', '.', 'a', 'n', 's', 0x0D});
  ExpectWindowShowsScreenAfter(keys, "the picture loaded");

  Keys("alt+a");
  keys.push_back(kKeyAltA);
  ExpectWindowShowsScreenAfter(keys, "the Change Colors dialog");
  Keys("1 4 Return 1 Return");
  keys.insert(keys.end(), {'1', '4', 0x0D, '1', 0x0D});
  ExpectWindowShowsScreenAfter(keys, "the editor in the chosen colours");
}

// Alt-X: the closing banner fades in and out, the window goes, and the banner's rows are left on
// standard output.
TEST_F(WindowEndToEnd, AltXEndsWithZeroLeavingTheBannerOnStandardOutput) {
  StartProgram();
  Keys("Right");
  ExpectWindowShowsScreenAfter({kRight}, "the editor screen");
  Keys("alt+x");
  EXPECT_EQ(ExitCode(program_, std::chrono::seconds(15)), 0)
      << ReadWholeFile(folder_.path() / "stderr");
  program_ = -1;
  EXPECT_EQ(ReadWholeFile(folder_.path() / "stdout"),
            std::string(BannerTitle) + "\n" + std::string(BannerGreeting) + "\n");
}

// The keyboard's layout decides what AltGr types ('@' is AltGr+Q on de, AltGr+à on fr; AltGr+X
// is « on de, not Alt-X; AltGr+L is ł, which code page 437 lacks, not the Load dialog; the euro
// sign types nothing). Right Alt on a US layout stays Alt. A dead key's letter types once, and
// so does text that comes with no key-down (xdotool's type sends é so), after an arrow on us.
TEST_F(WindowEndToEnd, AltGrTypesTheLayoutsCharactersAndAltStaysAlt) {
  for (const char* tool : {"setxkbmap", "xkbcomp"}) {
    if (FindOnPath(tool).empty())
      GTEST_SKIP() << tool << " is not installed (tools/install-deps.sh installs it)";
  }
  struct Layout {
    const char* name;
    const char* keys;                  // in the editor, before xdotool types é
    std::vector<std::uint16_t> typed;  // what they type
    const char* quit;
  };
  const Layout layouts[] = {
      {"de",
       "ISO_Level3_Shift+q ISO_Level3_Shift+7 ISO_Level3_Shift+x ISO_Level3_Shift+l "
       "ISO_Level3_Shift+e dead_acute e",
       {'@', '{', 0xAE, 0x82},
       "alt+x"},
      {"fr",
       "ISO_Level3_Shift+agrave ISO_Level3_Shift+x dead_circumflex e",
       {'@', 0xAF, 0x88},
       "alt+x"},
      {"us", "Right", {kRight}, "Alt_R+x"},
  };
  for (const Layout& layout : layouts) {
    SCOPED_TRACE(layout.name);
    StartProgram();
    // é goes on a spare key that SDL knows no key-down for, so that xdotool types it as it is,
    // not through a key it binds for a moment and takes back, which a busy program reads only
    // after it is gone (a client 40 ms behind lost 13 of 15 so).
    X(std::string("setxkbmap ") + layout.name);
    X("xkbcomp -xkb " + display_ + " - | sed '/^xkb_symbols/a key <I248> { [ eacute ] };' | " +
      "xkbcomp -w 0 - " + display_);
    ASSERT_NE(X("setxkbmap -query").find(std::string(" ") + layout.name + "\n"), std::string::npos);
    ASSERT_NE(X("xkbcomp -xkb " + display_ + " - 2>/dev/null").find("key <I248>"),
              std::string::npos);
    Keys("Right");
    ExpectWindowShowsScreenAfter({kRight}, "the editor screen");
    Keys(layout.keys);
    Type("é");
    std::vector<std::uint16_t> keys = {kRight};
    keys.insert(keys.end(), layout.typed.begin(), layout.typed.end());
    keys.push_back(0x82);
    ExpectWindowShowsScreenAfter(keys, "the typed characters");
    Keys(layout.quit);
    ASSERT_EQ(ExitCode(program_, std::chrono::seconds(15)), 0)
        << layout.quit << " ends the editor\n"
        << ReadWholeFile(folder_.path() / "stderr");
    program_ = -1;
  }
}

TEST_F(WindowEndToEnd, ClosingTheWindowEndsWithTheHangUpCode) {
  if (FindOnPath("python3").empty())
    GTEST_SKIP() << "python3 sends the window manager's close message";
  StartProgram();
  ExpectWindowShowsScreenAfter({}, "the title screen");
  // What a window manager sends for the close button: WM_PROTOCOLS with WM_DELETE_WINDOW.
  const std::string script = TESSERAE_SOURCE_DIR "/tests/e2e/close_window.py";
  X("python3 " + script + " " + window_);
  EXPECT_EQ(ExitCode(program_), 129) << ReadWholeFile(folder_.path() / "stderr");
  program_ = -1;
  EXPECT_EQ(ReadWholeFile(folder_.path() / "stdout"), "") << "nothing left behind";
}

// A named picture: the window's title names it, and closing the window or SIGTERM keeps the last
// keys first.
TEST_F(WindowEndToEnd, ClosingTheWindowOrSigtermKeepsTheNamedPicture) {
  if (FindOnPath("python3").empty())
    GTEST_SKIP() << "python3 sends the window manager's close message";
  for (const bool close : {true, false}) {
    SCOPED_TRACE(close ? "closing the window" : "SIGTERM");
    const fs::path picture = folder_.path() / "named.ans";
    fs::remove(picture);
    StartProgram({}, {"named.ans"}, "tesserae-vga");
    Keys("Escape");
    ASSERT_TRUE(Eventually([&] {
      return !X("xdotool search --name '^named.ans - tesserae-vga$' 2>/dev/null").empty();
    })) << "the title does not name the picture";
    Type("ok");
    ExpectWindowShowsScreenAfter({0x1B, 'o', 'k'}, "the typed keys");
    if (close) {
      X("python3 " TESSERAE_SOURCE_DIR "/tests/e2e/close_window.py " + window_);
    } else {
      kill(program_, SIGTERM);
    }
    EXPECT_EQ(ExitCode(program_), close ? 129 : 128 + SIGTERM)
        << ReadWholeFile(folder_.path() / "stderr");
    program_ = -1;
    const std::string kept = ReadWholeFile(picture);
    EXPECT_NE(kept.find("ok"), std::string::npos) << kept;
    const std::string said = ReadWholeFile(folder_.path() / "stderr");
    EXPECT_NE(said.find("tesserae-vga: kept in named.ans: 2 cells"), std::string::npos) << said;
  }
}

// No display at all: SDL would fall back to a driver that shows nothing, and the program would wait
// for keys that never come. It says so and ends instead, unless a test asks for such a driver.
TEST(WindowWithoutDisplay, SaysThereIsNoDisplayAndEndsAtOnce) {
  if (std::string(TESSERAE_VGA_BINARY).empty()) GTEST_SKIP() << "tesserae-vga was not built";
  ScratchFolder folder("tesserae-vga-nodisplay");
  // Spawn adds to the environment; env takes DISPLAY and WAYLAND_DISPLAY away first.
  const int pid = Spawn({"/usr/bin/env", "-u", "DISPLAY", "-u", "WAYLAND_DISPLAY", "-u",
                         "SDL_VIDEODRIVER", TESSERAE_VGA_BINARY},
                        {kSystemLeaks}, (folder.path() / "stdout").string(),
                        (folder.path() / "stderr").string(), folder.path().string());
  ASSERT_GT(pid, 0);
  const int code = ExitCode(pid, std::chrono::seconds(5));
  if (code == -1) {
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
  }
  EXPECT_EQ(code, 1) << "still running after 5 s, or ended otherwise";
  const std::string said = ReadWholeFile(folder.path() / "stderr");
  EXPECT_NE(said.find("tesserae-vga: no display: set DISPLAY, or use tesserae in a terminal"),
            std::string::npos)
      << said;
}

// A font path that names no font (a FIFO is refused without waiting for a writer) ends the program
// at once, before any window, with one line that names the file and what is wrong with it.
TEST_F(WindowEndToEnd, AFontItCannotUseEndsItAtOnceWithALineNamingTheFileAndOpensNoWindow) {
  const std::string fifo = (folder_.path() / "font.fifo").string();
  ASSERT_EQ(mkfifo(fifo.c_str(), 0644), 0);
  struct Case {
    std::string path, reason;
  };
  const Case cases[] = {{"/nonexistent/default8x16.psf.gz", "No such file or directory"},
                        {fifo, "it is a FIFO, not a font file"}};
  for (const Case& c : cases) {
    const int pid = Spawn(
        {TESSERAE_VGA_BINARY},
        {"TESSERAE_VGA_FONT=" + c.path, "DISPLAY=" + display_, "SDL_VIDEODRIVER=x11", kSystemLeaks},
        (folder_.path() / "stdout").string(), (folder_.path() / "stderr").string());
    ASSERT_GT(pid, 0);
    const int code = ExitCode(pid, std::chrono::seconds(1));
    EXPECT_EQ(code, 1) << c.path << ": -1 is not ended within 1 s";
    if (code == -1) {
      kill(pid, SIGKILL);
      waitpid(pid, nullptr, 0);
    }
    const std::string message = ReadWholeFile(folder_.path() / "stderr");
    EXPECT_NE(message.find(c.path + ": " + c.reason + "; unset TESSERAE_VGA_FONT"),
              std::string::npos)
        << message;
    EXPECT_EQ(std::count(message.begin(), message.end(), '\n'), 1) << "one line:\n" << message;
  }
  EXPECT_EQ(X("xdotool search --name '^tesserae-vga$' 2>/dev/null"), "") << "no window opened";
}

// The window's colours are the DAC's only with 24 bits a pixel; on a 16-bit display one line at
// start says they are approximate.
TEST_F(WindowEndToEnd, ColoursAreSaidToBeApproximateOnADisplayOfFewerThan24Bits) {
  for (const auto& [screen, said] : {std::pair{"1024x768x16", true}, {"1024x768x24", false}}) {
    xvfb_ = std::make_unique<Xvfb>(screen);
    ASSERT_TRUE(xvfb_->started()) << "Xvfb did not start with " << screen;
    display_ = xvfb_->display();
    StartProgram();
    kill(program_, SIGTERM);
    ExitCode(program_);
    program_ = -1;
    const std::string errors = ReadWholeFile(folder_.path() / "stderr");
    const std::string line =
        "tesserae-vga: this display has 16-bit colour; the colours are approximate\n";
    EXPECT_EQ(errors.find(said ? line : "approximate") != std::string::npos, said)
        << screen << ":\n"
        << errors;
  }
}

// Any size the window is given: the whole picture in the largest 4:3 area it holds, centred and
// black around it; wider than twice and not a whole multiple, smaller than once, taller than wide.
TEST_F(WindowEndToEnd, AWindowOfAnySizeShowsTheWholePictureInItsLargestFourByThreeArea) {
  xvfb_ = std::make_unique<Xvfb>("1920x1080x24");
  ASSERT_TRUE(xvfb_->started()) << "Xvfb did not start";
  display_ = xvfb_->display();
  StartProgram();
  // Read back whole: a window that reaches past the screen's edge cannot be.
  X("xdotool windowmove " + window_ + " 0 0");
  for (const auto& [width, height] : {std::pair{1920, 1040}, {640, 480}, {1000, 1000}}) {
    SCOPED_TRACE(std::to_string(width) + "x" + std::to_string(height));
    X("xdotool windowsize " + window_ + " " + std::to_string(width) + " " + std::to_string(height));
    ExpectWindowSize(width, height, "resized");
    ExpectWindowShowsScreenAfter({}, "the title screen");
  }
}

// Alt-Enter and F11 switch to the whole screen and back to the window's size, the picture drawn
// anew for each, and neither reaches the PC: the title screen, which any key ends, stays. Full
// screen is the window manager's to give, as on a desktop; evilwm stands in for one.
TEST_F(WindowEndToEnd, AltEnterAndF11SwitchFullScreenAndBackWithoutReachingThePc) {
  const std::string manager = FindOnPath("evilwm");
  if (manager.empty())
    GTEST_SKIP() << "evilwm is not installed (tools/install-deps.sh installs it)";
  struct Child {
    int pid;
    ~Child() {
      if (pid <= 0) return;
      kill(pid, SIGTERM);
      waitpid(pid, nullptr, 0);
    }
  } const window_manager{
      Spawn({manager}, {"DISPLAY=" + display_}, "/dev/null", "/dev/null", folder_.path().string())};
  ASSERT_GT(window_manager.pid, 0);
  ASSERT_TRUE(Eventually([&] {
    return X("xprop -root _NET_SUPPORTING_WM_CHECK").find("window id") != std::string::npos;
  })) << "the window manager did not start";
  StartProgram();
  ExpectWindowShowsScreenAfter({}, "the title screen");
  ExpectWindowSize(1440, 1080, "the window at start");
  for (const char* key : {"F11", "alt+Return", "alt+KP_Enter"}) {
    SCOPED_TRACE(key);
    Keys(key);
    ExpectWindowSize(1600, 1200, "full screen");
    ExpectWindowShowsScreenAfter({}, "the title screen at full screen");
    Keys(key);
    ExpectWindowSize(1440, 1080, "back in the window");
    ExpectWindowShowsScreenAfter({}, "the title screen in the window again");
  }
  Keys("Right");
  ExpectWindowShowsScreenAfter({kRight}, "the editor screen, after a key that reaches the PC");
}

// --scale N opens the window N times 720x540, or as large as the screen has room for at 4:3;
// without it, twice that where it fits, else once.
TEST_F(WindowEndToEnd, ScaleOpensTheWindowAtThatMultipleOrAsLargeAsTheScreenAllows) {
  struct Case {
    const char* screen;
    std::vector<std::string> args;
    int width, height;
  };
  const Case cases[] = {{"1600x1200x24", {}, 1440, 1080},
                        {"1600x1200x24", {"--scale", "1"}, 720, 540},
                        {"1024x768x24", {"--scale=2"}, 1024, 768},
                        {"1024x768x24", {}, 720, 540}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.screen) + (c.args.empty() ? "" : " " + c.args[0]));
    xvfb_ = std::make_unique<Xvfb>(c.screen);
    ASSERT_TRUE(xvfb_->started()) << "Xvfb did not start";
    display_ = xvfb_->display();
    StartProgram({}, c.args);
    ExpectWindowSize(c.width, c.height, "at start");
    ExpectWindowShowsScreenAfter({}, "the title screen");
    kill(program_, SIGKILL);
    waitpid(program_, nullptr, 0);
    program_ = -1;
  }
}

}  // namespace

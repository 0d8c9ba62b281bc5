// The web page in Debian's Chromium, headless, driven through tests/web/driver.mjs (one node
// process a test, a line of text each way): the page loads with no error, sleeps but for the
// cursor's blink, shows exactly the headless PC's screens for the same keys at several sizes, keeps
// the picture over a reload, downloads the writers' bytes, keeps the browser's own shortcuts from
// firing and leaves the closing banner after Alt-X. The page is the one `make web` builds in
// build-web/ (TESSERAE_WEB_DIR names another).
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <memory>
#include <span>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "canvas/canvas.h"
#include "formats/png_writer.h"
#include "keys/key_codes.h"
#include "platform/headless/headless.h"
#include "program/named_picture.h"
#include "tests/support/headless_screens.h"
#include "tests/support/png_image.h"
#include "tests/support/processes.h"
#include "tests/support/spawned.h"

namespace {

namespace fs = std::filesystem;
using std::chrono::seconds;

// Chromium may be slow to start, and a frame slow to come, on a loaded machine.
constexpr auto kPageWait = seconds(30);
constexpr int kControlsHeight = 40;  // the controls bar under the screen, in CSS pixels

fs::path PageFolder() {
  const char* chosen = std::getenv("TESSERAE_WEB_DIR");
  return chosen && *chosen ? fs::path(chosen) : fs::path(TESSERAE_SOURCE_DIR) / "build-web";
}
const fs::path kChecksFolder = fs::path(TESSERAE_SOURCE_DIR) / "tests" / "web";

// Each key the page is given as puppeteer names it, and the key code the headless PC is given for
// the same stroke. A printable character not listed is its own name and code.
struct Stroke {
  std::string_view name;
  KeyCode code;
};
constexpr Stroke kStrokes[] = {
    {"Enter", kKeyEnter},
    {"Escape", kKeyEsc},
    {"Backspace", kKeyBackspace},
    {"Space", ' '},
    {"ArrowDown", kKeyDown},
    {"ArrowLeft", kKeyLeft},
    {"ArrowRight", kKeyRight},
    {"Home", kKeyHome},
    {"PageUp", kKeyPgUp},
    {"PageDown", kKeyPgDn},
    {"F1", kKeyF1},
    {"F2", ExtendedKey(scan::FunctionKey(2).plain)},
    {"F3", ExtendedKey(scan::FunctionKey(3).plain)},
    {"F4", ExtendedKey(scan::FunctionKey(4).plain)},
    {"F5", ExtendedKey(scan::FunctionKey(5).plain)},
    {"F6", ExtendedKey(scan::FunctionKey(6).plain)},
    {"F7", ExtendedKey(scan::FunctionKey(7).plain)},
    {"F8", ExtendedKey(scan::FunctionKey(8).plain)},
    {"F9", ExtendedKey(scan::FunctionKey(9).plain)},
    {"F10", kKeyF10},
    {"Alt+F2", ExtendedKey(scan::FunctionKey(2).alt)},
    {"Alt+Digit5", ExtendedKey(scan::FunctionKey(5).alt)},
    {"Alt+KeyA", kKeyAltA},
    {"Alt+KeyB", kKeyAltB},
    {"Alt+KeyD", ExtendedKey(scan::Letter('D'))},
    {"Alt+KeyE", ExtendedKey(scan::Letter('E'))},
    {"Alt+KeyF", ExtendedKey(scan::Letter('F'))},
    {"Alt+KeyH", kKeyAltH},
    {"Alt+KeyI", kKeyAltI},
    {"Alt+KeyL", kKeyAltL},
    {"Alt+KeyR", kKeyAltR},
    {"Alt+KeyS", kKeyAltS},
    {"Alt+KeyV", kKeyAltV},
    {"Alt+KeyX", kKeyAltX},
    {"Alt+KeyY", kKeyAltY},
    {"Alt+KeyZ", kKeyAltZ},
};

std::vector<std::string> Words(const std::string& text) {
  std::istringstream in(text);
  std::vector<std::string> words;
  for (std::string word; in >> word;) words.push_back(word);
  return words;
}

// The value of name=value among an answer's words, or "".
std::string Field(const std::string& answer, const std::string& name) {
  for (const std::string& word : Words(answer)) {
    if (word.rfind(name + "=", 0) == 0) return word.substr(name.size() + 1);
  }
  return "";
}

std::string Unescaped(const std::string& text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%' && i + 2 < text.size()) {
      out.push_back(static_cast<char>(std::stoi(text.substr(i + 1, 2), nullptr, 16)));
      i += 2;
    } else {
      out.push_back(text[i]);
    }
  }
  return out;
}

std::string Hex(Pixel pixel) {
  char text[16];
  std::snprintf(text, sizeof text, "%06X", pixel);
  return text;
}

// Today's date in this machine's time zone at the headless PC's time of day, as the page's clock
// (in UTC) reads it: the time of day seeds the random source, the date goes into a new SAUCE
// record, and both are then the headless PC's.
long long PageClockMs() {
  const std::time_t now = std::time(nullptr);
  std::tm day{};
  localtime_r(&now, &day);
  day.tm_hour = kScreensHour;
  day.tm_min = kScreensMinute;
  day.tm_sec = kScreensSecond;
  return static_cast<long long>(timegm(&day)) * 1000 + kScreensHundredths * 10;
}

// node running driver.mjs in a process group of its own (Chromium's processes join it), spoken
// to through two pipes.
class Driver {
 public:
  Driver(const fs::path& page, const fs::path& stderr_path) {
    int to_child[2], from_child[2];
    if (pipe2(to_child, O_CLOEXEC) != 0 || pipe2(from_child, O_CLOEXEC) != 0) return;
    // A driver that has ended must fail the test, not end it: writes to it fail instead.
    signal(SIGPIPE, SIG_IGN);
    pid_ = fork();
    if (pid_ == 0) {
      signal(SIGPIPE, SIG_DFL);
      setpgid(0, 0);
      dup2(to_child[0], 0);
      dup2(from_child[1], 1);
      const int error = open(stderr_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      if (error >= 0) dup2(error, 2);
      if (chdir(kChecksFolder.c_str()) != 0) _exit(127);
      execlp("node", "node", "driver.mjs", page.c_str(), static_cast<char*>(nullptr));
      _exit(127);
    }
    close(to_child[0]);
    close(from_child[1]);
    in_ = to_child[1];
    out_ = from_child[0];
  }

  ~Driver() {
    if (pid_ <= 0) return;
    Send("quit");
    close(in_);
    close(out_);
    int status = 0;
    if (!Eventually([&] { return waitpid(pid_, &status, WNOHANG) == pid_; }, seconds(10))) {
      kill(-pid_, SIGKILL);
      waitpid(pid_, &status, 0);
    }
  }
  Driver(const Driver&) = delete;
  Driver& operator=(const Driver&) = delete;

  bool gone() const { return gone_; }

  // The command's answer after "ok" (a test failure when it is an error or does not come). Once
  // the driver has given no answer, every command fails at once, unsaid.
  std::string Command(const std::string& line) {
    if (gone_) return "";
    const std::string answer = Ask(line);
    if (answer.rfind("ok", 0) == 0) return answer.size() > 3 ? answer.substr(3) : "";
    gone_ = answer.empty();
    ADD_FAILURE() << line.substr(0, 80) << ": " << (gone_ ? "no answer from the driver" : answer);
    return "";
  }

 private:
  void Send(const std::string& line) {
    const std::string text = line + "\n";
    if (write(in_, text.data(), text.size()) != static_cast<ssize_t>(text.size())) return;
  }

  std::string Ask(const std::string& line) {
    Send(line);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    for (;;) {
      const std::size_t end = buffer_.find('\n');
      if (end != std::string::npos) {
        std::string answer = buffer_.substr(0, end);
        buffer_.erase(0, end + 1);
        return answer;
      }
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          deadline - std::chrono::steady_clock::now());
      pollfd wait{out_, POLLIN, 0};
      if (left.count() <= 0 || poll(&wait, 1, static_cast<int>(left.count())) <= 0) return "";
      char chunk[4096];
      const ssize_t count = read(out_, chunk, sizeof chunk);
      if (count <= 0) return "";
      buffer_.append(chunk, static_cast<std::size_t>(count));
    }
  }

  pid_t pid_ = -1;
  int in_ = -1, out_ = -1;
  std::string buffer_;
  bool gone_ = false;
};

class WebPage : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(fs::exists(PageFolder() / "tesserae.wasm"))
        << "the page is not built in " << PageFolder() << ": run `make web` first";
    ASSERT_TRUE(fs::exists(kChecksFolder / "node_modules" / "puppeteer-core"))
        << "puppeteer-core is not installed in " << kChecksFolder
        << ": run tools/install-deps.sh --test (npm ci there)";
    ASSERT_FALSE(FindOnPath("node").empty()) << "node is missing: run tools/install-deps.sh --test";
    const char* chromium = std::getenv("CHROMIUM");
    ASSERT_TRUE(fs::exists(chromium ? chromium : "/usr/bin/chromium"))
        << "Chromium is missing: run tools/install-deps.sh --test";
    std::string error;
    ASSERT_TRUE(LoadConsoleFont(kDefaultConsoleFont, font_, error)) << error;
    // The headless PC's folder holds what the page's does: the examples and the dropped file.
    for (const auto& entry : fs::directory_iterator(fs::path(TESSERAE_SOURCE_DIR) / "examples"))
      fs::copy(entry.path(), pictures_.path() / entry.path().filename());
    fs::create_directories(downloads_);
    driver_ = std::make_unique<Driver>(PageFolder(), scratch_.path() / "driver.stderr");
  }

  void TearDown() override {
    if (driver_) {
      const std::string errors = driver_->Command("errors");
      for (const std::string& error : Words(errors)) ADD_FAILURE() << Unescaped(error);
    }
    driver_.reset();
    const std::string said = ReadWholeFile(scratch_.path() / "driver.stderr");
    if (HasFailure() && !said.empty()) std::printf("driver's standard error:\n%s\n", said.c_str());
  }

  // The page at this viewport (CSS pixels) and device pixel ratio; the canvas's size as the page
  // must make it: the largest whole multiple of 720x540 in the room above the controls, in device
  // pixels, else the largest 4:3 area there.
  void Open(int width, int height, int ratio = 1) {
    driver_->Command("open " + std::to_string(width) + " " + std::to_string(height) + " " +
                     std::to_string(ratio) + " " + std::to_string(PageClockMs()));
    ASSERT_FALSE(driver_->gone()) << "the page could not be opened";
    const int room_width = width * ratio, room_height = (height - kControlsHeight) * ratio;
    const int whole = std::min(room_width / 720, room_height / 540);
    const FrameRect fit = FitFrameToWindow(room_width, room_height);
    // At a whole multiple the canvas holds the window's picture 720 wide and the browser repeats
    // its columns; below 720x540, the window's picture at the page's size.
    canvas_width_ = whole >= 1 ? 720 : fit.width;
    canvas_height_ = whole >= 1 ? 540 * whole : fit.height;
    shown_width_ = whole >= 1 ? 720 * whole : fit.width;
    shown_height_ = canvas_height_;
    keys_.clear();
  }

  // Presses the keys named (kStrokes) in the page and adds their codes to the script.
  void Press(const std::string& names) {
    for (const std::string& name : Words(names)) {
      KeyCode code = 0;
      for (const Stroke& stroke : kStrokes) {
        if (stroke.name == name) code = stroke.code;
      }
      if (code == 0 && name.size() == 1) code = static_cast<unsigned char>(name[0]);
      ASSERT_NE(code, 0) << "no key code for " << name;
      keys_.push_back(code);
    }
    driver_->Command("press " + names);
  }

  // Polls condition for up to kPageWait, or until the driver is gone.
  template <typename Condition>
  bool Until(Condition condition) {
    return Eventually([&] { return driver_->gone() || condition(); }, kPageWait) &&
           !driver_->gone();
  }

  std::string State() { return driver_->Command("state"); }
  int StateNumber(const std::string& name) { return std::atoi(Field(State(), name).c_str()); }

  // The canvas's RGBA bytes; its size in width and height.
  std::string CanvasBytes(int& width, int& height) {
    const fs::path file = scratch_.path() / "canvas.rgba";
    const std::vector<std::string> size = Words(driver_->Command("canvas " + file.string()));
    if (size.size() != 2) return "";
    width = std::stoi(size[0]);
    height = std::stoi(size[1]);
    return ReadWholeFile(file);
  }

  ScreenState HeadlessScreen() {
    const fs::path here = fs::current_path();
    fs::current_path(pictures_.path());
    const ScreenState state = HeadlessScreenAfter(keys_);
    fs::current_path(here);
    return state;
  }

  // Whether the canvas has the size it should and shows exactly this screen (scaled to that size),
  // in either blink and cursor phase.
  bool CanvasShows(const ScaledScreen& screen, std::string& why) {
    int width = 0, height = 0;
    const std::string rgba = CanvasBytes(width, height);
    if (width != screen.width || height != screen.height) {
      why = "the canvas is " + std::to_string(width) + "x" + std::to_string(height) + ", not " +
            std::to_string(screen.width) + "x" + std::to_string(screen.height);
      return false;
    }
    if (rgba.size() != static_cast<std::size_t>(width) * height * 4) {
      why = "the canvas could not be read";
      return false;
    }
    auto pixel_at = [&](std::size_t at) {
      const auto* p = reinterpret_cast<const unsigned char*>(rgba.data()) + 4 * at;
      return static_cast<Pixel>(p[0] << 16 | p[1] << 8 | p[2]);
    };
    PixelRegion region;
    const int differing = PixelsDifferingInClosestPhase(screen, pixel_at, &region);
    why = std::to_string(differing) + " of the " + std::to_string(width) + "x" +
          std::to_string(height) + " canvas's pixels differ in the closest phase, in x " +
          std::to_string(region.left) + ".." + std::to_string(region.right) + ", y " +
          std::to_string(region.top) + ".." + std::to_string(region.bottom) + "; at " +
          std::to_string(region.first_x) + "," + std::to_string(region.first_y) + " " +
          Hex(region.first_got) + ", not " + Hex(region.first_expected);
    return differing == 0;
  }

  // Polls until the canvas shows the headless PC's screen after the keys pressed so far, drawn by
  // the window's renderer and scaled to the canvas's size as the window scales it.
  void ExpectCanvasShowsTheHeadlessScreen(const std::string& what) {
    const ScaledScreen screen =
        ScaleScreen(HeadlessScreen(), font_, FrameRect{0, 0, canvas_width_, canvas_height_},
                    canvas_width_, canvas_height_);
    std::string why;
    EXPECT_TRUE(Until([&] { return CanvasShows(screen, why); })) << what << ": " << why;
  }

  // Reloads the page, takes its title with Esc and polls until the canvas shows what it showed
  // before the reload (the cursor blinks: the same phase comes round within a fraction of a
  // second).
  void ExpectAReloadShowsTheCanvasAgain(const std::string& otherwise) {
    int width = 0, height = 0;
    const std::string before = CanvasBytes(width, height);
    driver_->Command("reload");
    keys_.clear();
    ExpectTheTitleHolds();
    Press("Escape");
    EXPECT_TRUE(Until([&] { return CanvasBytes(width, height) == before; })) << otherwise;
  }

  // The title is in once the page sleeps on it, with nothing left to fade.
  void ExpectTheTitleHolds() {
    ExpectCanvasShowsTheHeadlessScreen("the title");
    EXPECT_TRUE(Until([&] { return Field(State(), "sleeping") == "1"; }))
        << "the page does not sleep at the title: " << State();
  }

  ConsoleFont font_;
  ScratchFolder scratch_{"tesserae-web"};
  ScratchFolder pictures_{"tesserae-web-pictures"};
  const fs::path downloads_ = scratch_.path() / "downloads";
  std::unique_ptr<Driver> driver_;
  std::vector<KeyCode> keys_;  // what the page was given since it opened, as key codes
  int canvas_width_ = 0, canvas_height_ = 0;
  int shown_width_ = 0, shown_height_ = 0;  // in device pixels
};

// A picture to drop on the page: two coloured words on two lines.
constexpr std::string_view kDroppedPicture = "\x1b[1;33;44mdropped\x1b[0m\r\n\x1b[32mhere\x1b[0m";

TEST_F(WebPage, LoadsWithNoErrorFadesTheTitleInSleepsUntilAKeyAndTakesIt) {
  ASSERT_NO_FATAL_FAILURE(Open(720, 540 + kControlsHeight));
  ExpectTheTitleHolds();
  // The title faded in over 64 steps, each a frame of its own (a frame at most per retrace).
  const std::string held = State();
  const int frames = std::atoi(Field(held, "frames").c_str());
  EXPECT_GE(frames, 32) << held;
  // Nothing runs while nothing changes: the title's cursor blinks, and each of its phases is one
  // frame; a page that drew on every animation frame would draw 60 in a second. The time is the
  // page's own between the two looks (a busy machine answers a look late), and the page is seen
  // asleep again (a look may come while a blink's frame is being drawn).
  std::this_thread::sleep_for(seconds(1));
  std::string later;
  EXPECT_TRUE(Until([&] { return Field(later = State(), "sleeping") == "1"; })) << later;
  const double looked_ms =
      std::atof(Field(later, "now").c_str()) - std::atof(Field(held, "now").c_str());
  EXPECT_GE(looked_ms, 1000.0) << held << "\n" << later;
  const int phases = static_cast<int>(std::ceil(looked_ms * 1000 / kCursorPhaseUs));
  EXPECT_LE(std::atoi(Field(later, "frames").c_str()) - frames, phases + 1)
      << looked_ms << " ms: " << later;
  EXPECT_EQ(Field(later, "ended"), "null") << later;

  Press("Enter");
  ExpectCanvasShowsTheHeadlessScreen("the editor after the title's key");
}

// The same keys give the same screens as the headless PC's, drawn by the window's renderer and
// scaled to the canvas: whole multiples of 720x540 (the second in a page of that size at twice the
// device pixels), and a page with room for less. The screens that fade in and out (help, the save
// notice) take seconds, so they are seen at the first size only. A file dropped on the page and
// one chosen in its file input are in the program's folder.
TEST_F(WebPage, ShowsTheHeadlessPcsScreensForTheSameKeysAtEverySize) {
  struct Step {
    const char* keys;
    const char* what;
    bool every_size;
  };
  const Step script[] = {
      {"Enter", "the editor after the title", true},
      {"H i Space t h e r e ! Enter", "typed text", true},
      {"F1 F2 F3 F4 F5 F6 F7 F8 F9 F10", "the first character set", true},
      {"Alt+F2 F1 F2 F10 Alt+Digit5 F3", "other character sets", true},
      {"PageDown x PageUp Home Alt+KeyI Alt+KeyY ArrowDown Alt+KeyI",
       "the page keys, lines inserted and deleted", true},
      {"Alt+KeyA", "the colour dialog", true},
      {"1 4 Enter 1 Enter C o l o u r", "typing in the chosen colours", true},
      {"Alt+KeyH", "the help screen", false},
      {"Enter", "the editor after the help", false},
      {"Alt+KeyS", "the save notice", false},
      {"Escape", "the editor after the notice", false},
      {"Alt+KeyL", "the Load File dialog with the added files", true},
      {"d r o p p e d . a n s Enter", "the dropped picture loaded", true},
  };
  const std::pair<const char*, std::string_view> added[] = {{"dropped.ans", kDroppedPicture},
                                                            {"Chosen.asc", "chosen"}};
  for (const auto& [name, bytes] : added) {
    std::ofstream(pictures_.path() / name, std::ios::binary) << bytes;
    std::ofstream(scratch_.path() / name, std::ios::binary) << bytes;
  }

  struct Size {
    int width, height, ratio;
  };
  const Size sizes[] = {{720, 540, 1}, {720, 540, 2}, {640, 480, 1}};
  for (const Size& size : sizes) {
    SCOPED_TRACE(std::to_string(size.width) + "x" + std::to_string(size.height) +
                 " above the controls at " + std::to_string(size.ratio) + " device pixels a pixel");
    ASSERT_NO_FATAL_FAILURE(Open(size.width, size.height + kControlsHeight, size.ratio));
    ExpectTheTitleHolds();
    EXPECT_EQ(StateNumber("shownWidth"), shown_width_) << State();
    EXPECT_EQ(StateNumber("shownHeight"), shown_height_) << State();
    driver_->Command("drop dropped.ans " + (scratch_.path() / "dropped.ans").string());
    driver_->Command("choose #file-input " + (scratch_.path() / "Chosen.asc").string());
    EXPECT_TRUE(Until([&] { return StateNumber("added") == 2; }))
        << "the files were not added: " << State();
    for (const Step& step : script) {
      if (!step.every_size && &size != &sizes[0]) continue;
      Press(step.keys);
      ExpectCanvasShowsTheHeadlessScreen(step.what);
    }
  }
}

// The picture is kept half a second after the last key, and a reload brings it back once the title
// has gone, the cursor where a start puts it.
TEST_F(WebPage, AReloadBringsTheKeptPictureBack) {
  ASSERT_NO_FATAL_FAILURE(Open(720, 540 + kControlsHeight));
  ExpectTheTitleHolds();
  const int kept = StateNumber("kept");
  Press("Enter k e p t Space m e");
  // The keys wait for the title to fade out and the editor to fade in; from their frame on, the
  // keeping waits half a second.
  ExpectCanvasShowsTheHeadlessScreen("the typed picture");
  const auto typed = std::chrono::steady_clock::now();
  EXPECT_TRUE(Until([&] { return StateNumber("kept") > kept; }))
      << "the picture was not kept: " << State();
  const auto kept_after = std::chrono::duration_cast<std::chrono::milliseconds>(
      std::chrono::steady_clock::now() - typed);
  EXPECT_LT(kept_after.count(), 1500) << "kept " << kept_after.count() << " ms after the keys";
  Press("ArrowLeft ArrowLeft ArrowLeft ArrowLeft ArrowLeft ArrowLeft ArrowLeft");
  ExpectCanvasShowsTheHeadlessScreen("the typed picture, the cursor back where it started");
  ExpectAReloadShowsTheCanvasAgain("the canvas after the reload is not what it showed before");
}

// A tab reloaded (or closed) before the half second is up keeps the picture on its way out. Each
// try types a change and reloads once the page has drawn it: its state is a quick look, where
// reading the canvas back could let the half second pass on a busy machine; a try that finds the
// picture kept already shows nothing, and the next types another change.
TEST_F(WebPage, AReloadRightAfterTheKeysKeepsThemFirst) {
  ASSERT_NO_FATAL_FAILURE(Open(720, 540 + kControlsHeight));
  ExpectTheTitleHolds();
  Press("Enter");
  ExpectCanvasShowsTheHeadlessScreen("the editor");
  int kept = 0;
  bool reloaded = false;
  for (const char* keys : {"q u i c k ArrowLeft ArrowLeft ArrowLeft ArrowLeft ArrowLeft",
                           "a ArrowLeft", "b ArrowLeft", "c ArrowLeft", "d ArrowLeft"}) {
    const int frames = StateNumber("frames");
    Press(keys);
    std::string state;
    ASSERT_TRUE(Until([&] {
      state = State();
      return Field(state, "sleeping") == "1" && std::atoi(Field(state, "frames").c_str()) > frames;
    })) << "no frame after the keys: "
        << state;
    if (std::atoi(Field(state, "kept").c_str()) > kept) {
      kept = std::atoi(Field(state, "kept").c_str());
      continue;
    }
    driver_->Command("reload");
    reloaded = true;
    // The picture the keys made, the cursor back where a start puts it.
    const ScaledScreen typed =
        ScaleScreen(HeadlessScreen(), font_, FrameRect{0, 0, canvas_width_, canvas_height_},
                    canvas_width_, canvas_height_);
    keys_.clear();
    ExpectTheTitleHolds();
    Press("Escape");
    std::string why;
    EXPECT_TRUE(Until([&] { return CanvasShows(typed, why); }))
        << "the keys typed just before the reload were lost: " << why;
    break;
  }
  EXPECT_TRUE(reloaded) << "kept before every reload: the test is too slow to show it";
}

// A block copied in the page goes to the browser's clipboard as the text of its cells; pasting,
// undoing and redoing it show what the headless PC shows.
TEST_F(WebPage, ACopiedBlockGoesToTheBrowsersClipboardAndUndoesAsElsewhere) {
  ASSERT_NO_FATAL_FAILURE(Open(720, 540 + kControlsHeight));
  ExpectTheTitleHolds();
  Press(
      "Enter H i Space t h e r e Home Alt+KeyB ArrowRight ArrowRight ArrowRight ArrowRight "
      "ArrowRight ArrowRight ArrowRight c ArrowDown Alt+KeyV");
  ExpectCanvasShowsTheHeadlessScreen("the block copied and pasted");
  Press("Alt+KeyZ");
  ExpectCanvasShowsTheHeadlessScreen("the paste undone");
  Press("Alt+KeyR");
  ExpectCanvasShowsTheHeadlessScreen("the paste redone");
  HeadlessScreenAfter(keys_);
  const std::string copied = headless::CopiedText();
  EXPECT_EQ(copied, "  Hi the");  // the block's first eight cells, the start's two empty ones too
  EXPECT_TRUE(Until([&] { return Unescaped(driver_->Command("clipboard")) == copied; }))
      << "the clipboard holds \"" << Unescaped(driver_->Command("clipboard")) << "\"";
}

// Each download holds what the writer makes of the same picture on the headless PC: the bytes of
// .ans, .bin (its new SAUCE record dated today, as the page's clock has it) and .xb, and the PNG's
// pixels.
TEST_F(WebPage, DownloadsHoldWhatTheWritersMakeOfThePicture) {
  ASSERT_NO_FATAL_FAILURE(Open(720, 540 + kControlsHeight));
  ExpectTheTitleHolds();
  Press("Enter T e s s e r a e Space F1 F2 F3 Alt+KeyA 1 4 Enter 1 Enter ArrowDown C o l o u r");
  ExpectCanvasShowsTheHeadlessScreen("the picture to download");
  driver_->Command("downloads " + downloads_.string());

  struct Download {
    const char* button;
    const char* file;
    PictureFormat format;
  };
  const Download downloads[] = {
      {"#download-ans", "picture.ans", PictureFormat::kAnsi},
      {"#download-bin", "picture.bin", PictureFormat::kBin},
      {"#download-xb", "picture.xb", PictureFormat::kXbin},
      {"#download-png", "picture.png", PictureFormat::kPng},
  };
  const fs::path here = fs::current_path();
  fs::current_path(pictures_.path());
  HeadlessScreenAfter(keys_);  // the headless canvas holds the picture from here on
  fs::current_path(here);
  for (const Download& download : downloads) {
    SCOPED_TRACE(download.file);
    driver_->Command(std::string("click ") + download.button);
    const fs::path file = downloads_ / download.file;
    // Chromium writes a download under a name of its own and renames it once it is whole.
    const bool whole = Until([&] {
      if (!fs::exists(file)) return false;
      for (const auto& entry : fs::directory_iterator(downloads_)) {
        if (entry.path().extension() == ".crdownload") return false;
      }
      return true;
    });
    ASSERT_TRUE(whole) << "no " << download.file << " downloaded";
    const std::string got = ReadWholeFile(file);
    if (download.format == PictureFormat::kPng) {
      std::vector<std::uint8_t> png;
      std::string error;
      ASSERT_TRUE(WritePngPicture(::Canvas, font_, 1, png, error)) << error;
      PngImage expected, image;
      ASSERT_TRUE(DecodePngImage(png, expected, error)) << error;
      ASSERT_TRUE(ReadPngImage(file.string(), image, error)) << error;
      EXPECT_EQ(image.width, expected.width);
      EXPECT_EQ(image.height, expected.height);
      EXPECT_TRUE(image.pixels == expected.pixels) << "the PNG's pixels differ";
    } else {
      std::span<const std::uint8_t> bytes;
      ASSERT_TRUE(EncodeCanvas(download.format, bytes));
      EXPECT_EQ(got, std::string(bytes.begin(), bytes.end()));
    }
  }
}

// F1, F3, F5, F10, Backspace and Alt-letters are the editor's: the browser neither acts on them
// (a listener after the page's sees each prevented) nor reloads for F5.
TEST_F(WebPage, KeepsTheBrowsersOwnShortcutsFromFiring) {
  ASSERT_NO_FATAL_FAILURE(Open(720, 540 + kControlsHeight));
  ExpectTheTitleHolds();
  Press("Enter F1 F3 F5 F10 Backspace Alt+KeyD Alt+KeyE Alt+KeyF a F5");
  ExpectCanvasShowsTheHeadlessScreen("the keys taken by the editor");
  const std::string state = State();
  EXPECT_EQ(Unescaped(Field(state, "leftToTheBrowser")), "") << "keys the page did not take";
  EXPECT_EQ(Field(state, "navigations"), "1") << state;
  EXPECT_EQ(Field(state, "samePage"), "1") << "the page was loaded again";
  EXPECT_EQ(Field(state, "sameProgram"), "1") << "the program was started again";
}

// Alt-X: the program ends with 0, its closing banner stays on the canvas, and Start again, shown
// only now, loads the page anew.
TEST_F(WebPage, AltXEndsWithZeroLeavesTheClosingBannerAndOffersToStartAgain) {
  ASSERT_NO_FATAL_FAILURE(Open(720, 540 + kControlsHeight));
  ExpectTheTitleHolds();
  Press("Enter");
  ExpectCanvasShowsTheHeadlessScreen("the editor");
  EXPECT_EQ(driver_->Command("shown #start-again"), "0") << "offered while the program runs";
  Press("Alt+KeyX");
  EXPECT_TRUE(Until([&] { return Field(State(), "ended") == "0"; })) << State();
  ExpectCanvasShowsTheHeadlessScreen("the closing banner");
  EXPECT_EQ(driver_->Command("shown #start-again"), "1") << "not offered once the program ended";

  driver_->Command("click-to-load #start-again");
  keys_.clear();
  ExpectTheTitleHolds();
  EXPECT_EQ(Field(State(), "ended"), "null") << "the program did not start again";
}

}  // namespace

// The real program on a terminal that stops reading: frames pile up while the output is full, keys
// go on arriving, and once the terminal reads again the screen it ends with is exactly the one
// the keys made, and the program still ends cleanly on Alt-X.
#include <gtest/gtest.h>
#include <vterm.h>

#include <poll.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>

namespace {

using namespace std::chrono_literals;

class SlowTerminal {
 public:
  SlowTerminal() : vt_(vterm_new(25, 80)) {
    vterm_set_utf8(vt_, 1);
    screen_ = vterm_obtain_screen(vt_);
    vterm_screen_reset(screen_, 1);
    winsize size{};
    size.ws_row = 25;
    size.ws_col = 80;
    pid_ = forkpty(&master_, nullptr, nullptr, &size);
    if (pid_ == 0) {
      setenv("TERM", "xterm-256color", 1);
      setenv("COLORTERM", "truecolor", 1);
      execl(TESSERAE_BINARY, TESSERAE_BINARY, static_cast<char*>(nullptr));
      _exit(127);
    }
  }
  ~SlowTerminal() {
    if (pid_ > 0 && waitpid(pid_, nullptr, WNOHANG) == 0) kill(pid_, SIGKILL), waitpid(pid_, nullptr, 0);
    close(master_);
    vterm_free(vt_);
  }

  void Type(const std::string& bytes) { ASSERT_EQ(write(master_, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size())); }

  // Reads what the program wrote into the emulator until condition holds on the emulated screen.
  template <typename Condition>
  bool ReadUntil(Condition condition, std::chrono::milliseconds timeout = 15s) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!condition()) {
      if (std::chrono::steady_clock::now() >= deadline) return false;
      pollfd in{master_, POLLIN, 0};
      if (poll(&in, 1, 50) <= 0) continue;
      char buffer[65536];
      const ssize_t count = read(master_, buffer, sizeof buffer);
      if (count <= 0) return condition();
      bytes_read_ += static_cast<std::size_t>(count);
      vterm_input_write(vt_, buffer, static_cast<std::size_t>(count));
      // Answers the program's start-up queries would wait for are not needed: it gives up on them.
    }
    return true;
  }

  std::string Row(int row, int from = 0, int length = 80) {
    std::string text;
    for (int c = from; c < from + length; ++c) {
      VTermScreenCell cell{};
      vterm_screen_get_cell(screen_, VTermPos{row, c}, &cell);
      const std::uint32_t ch = cell.chars[0];
      text += ch == 0 ? ' ' : ch < 0x80 ? static_cast<char>(ch) : '?';
    }
    return text;
  }

  int Wait() {
    int status = 0;
    for (int i = 0; i < 500 && waitpid(pid_, &status, WNOHANG) == 0; ++i) {
      ReadUntil([] { return false; }, 20ms);
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

  std::size_t bytes_read() const { return bytes_read_; }

  // Bytes written by the program that the terminal has not read yet.
  int Unread() {
    int count = 0;
    ioctl(master_, FIONREAD, &count);
    return count;
  }

 private:
  VTerm* vt_;
  VTermScreen* screen_;
  int master_ = -1;
  pid_t pid_ = -1;
  std::size_t bytes_read_ = 0;
};

TEST(SlowTerminalEndToEnd, FramesHeldBackByAFullTerminalArriveWholeAndKeysGoOn) {
  SlowTerminal terminal;
  ASSERT_TRUE(terminal.ReadUntil([&] { return terminal.Row(6).find('t') != std::string::npos; }))
      << "the title";
  terminal.Type("\x1b[C");  // leaves the title and moves the cursor to column 3
  ASSERT_TRUE(terminal.ReadUntil([&] { return terminal.Row(22).starts_with("@@"); }));

  // The help screen's fades are 128 frames of whole-screen colour changes: far more than the
  // terminal's buffer holds while nobody reads. Then a key to leave it, and typing.
  const std::size_t before = terminal.bytes_read();
  terminal.Type("\x1bh");
  std::this_thread::sleep_for(200ms);
  terminal.Type("q");
  std::this_thread::sleep_for(3s);
  const int unread = terminal.Unread();
  terminal.Type("hello");
  std::this_thread::sleep_for(500ms);

  ASSERT_TRUE(terminal.ReadUntil([&] {
    return terminal.Row(2, 3, 5) == "hello" && terminal.Row(24, 70, 5) == "(9,3)";
  })) << terminal.Row(2) << "\n" << terminal.Row(24);
  // While the terminal was full the frames were merged, not queued: what arrives is the last screen,
  // far less than the 128 fade steps would have taken one by one.
  RecordProperty("bytes_after_the_stall", static_cast<int>(terminal.bytes_read() - before));
  EXPECT_GE(unread, 3000) << "the terminal's side (about 4 KiB) was full while nobody read";
  EXPECT_TRUE(terminal.Row(22).starts_with("@@")) << "the editor screen, not the help screen";
  EXPECT_EQ(terminal.Row(13, 11, 10), "          ") << "no help text left behind";

  terminal.Type("\x1bx");
  EXPECT_EQ(terminal.Wait(), 0);
}

}  // namespace

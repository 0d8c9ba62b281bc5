// The Load File dialog in the real program in a directory of a million files: the listing still
// shows the first names in order, and showing it costs the program no more than a little memory
// (its peak resident set, VmHWM, hardly grows) and time that grows only with reading the directory.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/magic.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <string>

#include "tests/support/processes.h"
#include "tests/support/tmux_session.h"

namespace {

namespace fs = std::filesystem;

constexpr int kFiles = 1'000'000;
constexpr long kAllowedGrowthKiB = 4 * 1024;

// A field of /proc/<pid>/status in KiB ("VmHWM", "VmRSS"), -1 when it cannot be read.
long StatusKiB(int pid, const std::string& field) {
  const std::string status = ReadWholeFile("/proc/" + std::to_string(pid) + "/status");
  const std::size_t at = status.find("\n" + field + ":");
  return at == std::string::npos ? -1 : std::atol(status.c_str() + at + field.size() + 2);
}

// The host name of file number n, "p000000.ans" and on.
std::string HostName(int n) {
  char name[16];
  std::snprintf(name, sizeof name, "p%06d.ans", n);
  return name;
}

bool PromptShown(const std::string& plain) {
  return TrimmedRow(plain, 23).rfind("Enter name of file (with extension):", 0) == 0 &&
         plain.find("Load File") != std::string::npos;
}

double SecondsSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

class HugeDirectoryEndToEnd : public ::testing::Test {
 protected:
  void SetUp() override {
    // Memory-backed, so that a million files are made and removed in seconds.
    for (const char* base : {"/dev/shm", "/tmp"}) {
      struct statfs fs_info {};
      if (statfs(base, &fs_info) != 0 || fs_info.f_type != TMPFS_MAGIC) continue;
      std::string templ = std::string(base) + "/tesserae-huge-XXXXXX";
      if (mkdtemp(templ.data()) == nullptr) continue;
      dir_ = templ;
      break;
    }
    if (dir_.empty()) GTEST_SKIP() << "neither /dev/shm nor /tmp is a tmpfs";

    const auto start = std::chrono::steady_clock::now();
    const int dir_fd = open(dir_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(dir_fd, 0);
    // Made in a scrambled order (7919 is prime to 10^6), so that the directory does not hand
    // the names out sorted.
    for (int i = 0; i < kFiles; ++i) {
      const std::string name = HostName(static_cast<int>(i * 7919LL % kFiles));
      // An empty regular file without opening it, the fastest way the host has.
      if (mknodat(dir_fd, name.c_str(), S_IFREG | 0644, 0) != 0) {
        close(dir_fd);
        GTEST_SKIP() << "the tmpfs holds only " << i << " files";
      }
    }
    close(dir_fd);
    const double seconds = SecondsSince(start);
    std::cout << "creating " << kFiles << " files: " << seconds << " s\n";
    RecordProperty("creation_ms", static_cast<int>(seconds * 1000));
  }

  void TearDown() override {
    if (dir_.empty()) return;
    const auto start = std::chrono::steady_clock::now();
    std::error_code ignored;
    fs::remove_all(dir_, ignored);
    std::cout << "removing them: " << SecondsSince(start) << " s\n";
  }

  fs::path dir_;
};

TEST_F(HugeDirectoryEndToEnd, LoadDialogListsTheFirstNamesInOrderWithoutTheMemoryOfTheWhole) {
  TmuxSession session(dir_.string());
  ASSERT_TRUE(LeaveTitleForEditor(session)) << session.Capture();
  const int pid = session.Pid();
  const long peak_before = StatusKiB(pid, "VmHWM");
  const long resident_before = StatusKiB(pid, "VmRSS");
  ASSERT_GT(peak_before, 0) << "no VmHWM in /proc/" << pid << "/status";

  const auto start = std::chrono::steady_clock::now();
  session.SendKeys({"M-l"});
  ASSERT_TRUE(session.WaitFor(PromptShown, 120000)) << session.Capture();
  const double seconds = SecondsSince(start);
  const long peak_after = StatusKiB(pid, "VmHWM");
  const long resident_after = StatusKiB(pid, "VmRSS");
  std::cout << "Alt-L to the listing: " << seconds << " s; VmHWM " << peak_before << " -> "
            << peak_after << " KiB; VmRSS " << resident_before << " -> " << resident_after
            << " KiB\n";
  RecordProperty("listing_ms", static_cast<int>(seconds * 1000));
  RecordProperty("vmhwm_before_kib", static_cast<int>(peak_before));
  RecordProperty("vmhwm_after_kib", static_cast<int>(peak_after));
  RecordProperty("vmrss_after_kib", static_cast<int>(resident_after));

  // Row 3 starts with the dot entries; row 22, the frame's bottom edge, holds the 96th..100th.
  const auto cells = ParseCapture(session.CaptureWithEscapes());
  ASSERT_GE(cells.size(), 23u);
  EXPECT_EQ(RowText(cells[3], 1, 3), ".  ");
  EXPECT_EQ(RowText(cells[3], 17, 3), ".. ");
  for (int column = 0; column < 3; ++column) {
    EXPECT_EQ(RowText(cells[3], 33 + 16 * column, 12), "P00000" + std::to_string(column) + ".ANS ");
  }
  for (int column = 0; column < 5; ++column) {
    EXPECT_EQ(RowText(cells[22], 1 + 16 * column, 11),
              "P0000" + std::to_string(93 + column) + ".ANS");
  }
  EXPECT_LT(peak_after - peak_before, kAllowedGrowthKiB) << "the peak resident set grew";

  session.SendKeys({"Enter"});
  ASSERT_TRUE(session.WaitFor(EditorScreenShown)) << session.Capture();
  session.SendKeys({"M-x"});
  EXPECT_EQ(session.WaitForExit(), 0) << session.MainScreenAfterExit();
}

}  // namespace

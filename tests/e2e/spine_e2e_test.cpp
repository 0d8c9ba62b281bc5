// The real program in tmux at 80x25: it starts on the editor screen (after the title screen, if
// one is shown first), shows the status line and the cursor cell, ends on Alt-X with exit code 0
// and gives the terminal back; it refuses to run without a terminal and sleeps while it waits.
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>

#include "tests/support/processes.h"
#include "tests/support/tmux_session.h"

namespace {

std::string StatusAt71(const std::string& plain) {
  const std::vector<std::string> lines = CaptureLines(plain);
  return lines.size() >= 25 && lines[24].size() >= 75 ? lines[24].substr(70, 5) : "";
}

TEST(SpineEndToEnd, StartsOnTheEditorScreenAndAltXEndsWithExitCodeZero) {
  TmuxSession session;
  ASSERT_TRUE(LeaveTitleForEditor(session)) << session.Capture();
  const int column = 4;  // Right left the title and moved the cursor
  const std::string status = "(" + std::to_string(column) + ",3)";
  ASSERT_TRUE(session.WaitFor([&](const std::string& plain) {
    return StatusAt71(plain) == status;
  })) << session.Capture();

  // The cursor cell of an empty canvas shows highlighted (blue background), its neighbours black;
  // the status line's colours arrive exactly.
  const auto cells = ParseCapture(session.CaptureWithEscapes());
  ASSERT_GE(cells.size(), 25u);
  ASSERT_GE(cells[2].size(), 80u);
  EXPECT_EQ(cells[2][static_cast<std::size_t>(column - 1)].bg_rgb, 0x0000AAu);
  EXPECT_EQ(cells[2][static_cast<std::size_t>(column)].bg_rgb, 0x000000u);
  EXPECT_EQ(cells[2][static_cast<std::size_t>(column - 2)].bg_rgb, 0x000000u);
  EXPECT_EQ(cells[22][0].glyph, "@");
  EXPECT_EQ(cells[22][0].fg_rgb, 0xFF5555u) << "colour 12, light red";
  EXPECT_EQ(cells[24][70].fg_rgb, 0xFF5555u);
  EXPECT_EQ(cells[24][71].fg_rgb, 0xFFFFFFu) << "the column number in white";

  session.SendKeys({"M-x"});
  EXPECT_EQ(session.WaitForExit(), 0);
  EXPECT_FALSE(session.AlternateScreenOn());
  EXPECT_EQ(session.MainScreenAfterExit().find("@@@@"), std::string::npos)
      << "the editor screen stays on the alternate screen:\n"
      << session.MainScreenAfterExit();
}

TEST(SpineEndToEnd, WithoutATerminalItSaysSoInOneLineAndFails) {
  const std::filesystem::path folder =
      std::filesystem::temp_directory_path() / ("tesserae-notty-" + std::to_string(getpid()));
  std::filesystem::create_directories(folder);
  const std::string binary = TESSERAE_BINARY;
  // Standard input not a terminal; then standard output not a terminal.
  TmuxSession session(folder.string(), 80, 25,
                      "'" + binary + "' </dev/null 2>err1; echo $? >code1; '" + binary +
                          "' >out2 2>err2; echo $? >code2");
  ASSERT_TRUE(session.WaitForExit().has_value());
  auto read = [&](const char* name) {
    std::ifstream file(folder / name);
    return std::string((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  };
  for (const char* suffix : {"1", "2"}) {
    SCOPED_TRACE(suffix);
    EXPECT_NE(read((std::string("code") + suffix).c_str()), "0\n");
    EXPECT_FALSE(read((std::string("code") + suffix).c_str()).empty());
    const std::string error = read((std::string("err") + suffix).c_str());
    EXPECT_FALSE(error.empty());
    EXPECT_EQ(error.find('\n'), error.size() - 1) << "one line: " << error;
  }
  EXPECT_EQ(read("out2"), "") << "nothing reaches a standard output that is not a terminal";
  std::filesystem::remove_all(folder);
}

TEST(SpineEndToEnd, TheWaitingEditorUsesNoProcessorTime) {
  TmuxSession session;
  ASSERT_TRUE(LeaveTitleForEditor(session)) << session.Capture();
  const int column = 4;  // Right left the title and moved the cursor
  const std::string status = "(" + std::to_string(column) + ",3)";
  ASSERT_TRUE(
      session.WaitFor([&](const std::string& plain) { return StatusAt71(plain) == status; }));
  EXPECT_TRUE(IdleFor(session.Pid(), std::chrono::seconds(2)))
      << "no 2 s without processor time while the editor waits";
  session.SendKeys({"M-x"});
  EXPECT_EQ(session.WaitForExit(), 0);
}

}  // namespace

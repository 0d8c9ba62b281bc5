// Blocks in the real program on a terminal: a block marked, copied and pasted with its colours,
// the paste undone and redone; and the copy's OSC 52, which tmux keeps as a buffer under
// set-clipboard on, sent under a TERM that gets it and not under one that does not.
#include <gtest/gtest.h>

#include <fstream>
#include <optional>
#include <sstream>
#include <string>

#include "platform/pc/vga_dac.h"
#include "tests/support/processes.h"
#include "tests/support/tmux_session.h"

namespace {

bool WaitForRow(TmuxSession& session, int row, const std::string& text) {
  return session.WaitFor([&](const std::string& plain) { return TrimmedRow(plain, row) == text; });
}

TEST(BlocksEndToEnd, ABlockCopiedPastedUndoneAndRedone) {
  ResetDac();  // the start palette, which the program fades back in before the editor
  TmuxSession session;
  ASSERT_TRUE(LeaveTitleForEditor(session)) << session.Capture();
  ASSERT_TRUE(WaitForPosition(session, "(4,3)")) << session.Capture();

  // "abc" on canvas row 2 from column 3, marked backwards from its end and copied.
  session.SendLiteral("abc");
  ASSERT_TRUE(WaitForPosition(session, "(7,3)")) << session.Capture();
  session.SendKeys({"Left", "M-b", "Left", "Left"});
  ASSERT_TRUE(WaitForPosition(session, "(4,3)")) << session.Capture();
  session.SendLiteral("c");
  // Down twice and right twice, then Alt-V: the copy lands at canvas column 5, row 4.
  session.SendKeys({"Down", "Down", "Right", "Right", "M-v"});
  ASSERT_TRUE(WaitForRow(session, 4, "     abc")) << session.Capture();
  EXPECT_EQ(TrimmedRow(session.Capture(), 2), "   abc") << "copying leaves the block as it was";
  const auto cells = ParseCapture(session.CaptureWithEscapes());
  ASSERT_GE(cells.size(), 5u);
  for (int c = 6; c <= 7; ++c) {  // column 5 holds the cursor
    EXPECT_EQ(cells[4][c].fg_rgb, Rgb(12)) << "in its own colours: column " << c;
    EXPECT_EQ(cells[4][c].bg_rgb, Rgb(0)) << "and unmarked: column " << c;
  }

  session.SendKeys({"M-z"});
  ASSERT_TRUE(WaitForRow(session, 4, "")) << "the paste undone\n" << session.Capture();
  EXPECT_EQ(TrimmedRow(session.Capture(), 2), "   abc");
  session.SendKeys({"M-r"});
  ASSERT_TRUE(WaitForRow(session, 4, "     abc")) << "and redone\n" << session.Capture();

  session.SendKeys({"M-x"});
  const std::optional<int> status = session.WaitForExit();
  ASSERT_TRUE(status.has_value());
  if (*status != -1) {  // tmux may leave the status unread (see the editing test)
    EXPECT_EQ(*status, 0);
  }
}

// Runs the program under TERM in a tmux with set-clipboard on, copies a one-cell block holding
// "Q" and ends; returns what tmux's buffer held afterwards.
std::string BufferAfterCopyUnder(const std::string& term) {
  ScratchFolder folder;
  const std::string buffer_file = (folder.path() / "buffer").string();
  // The pane's tmux is the session's own server (through $TMUX).
  TmuxSession session(".", 80, 25,
                      "tmux set -g set-clipboard on; TERM=" + term +
                          " '" TESSERAE_BINARY "'; tmux show-buffer >'" + buffer_file + "' 2>&1");
  if (!LeaveTitleForEditor(session)) return "no editor screen:\n" + session.Capture();
  session.SendLiteral("Q");
  if (!WaitForPosition(session, "(5,3)")) return "Q not typed:\n" + session.Capture();
  session.SendKeys({"Left", "M-b"});
  session.SendLiteral("c");
  session.SendKeys({"M-x"});
  if (!session.WaitForExit()) return "did not end:\n" + session.Capture();
  std::ifstream file(buffer_file);
  std::stringstream text;
  text << file.rdbuf();
  return text.str();
}

TEST(BlocksEndToEnd, TheCopyGoesToTheTerminalsClipboardOnlyWhereTheTerminalTakesIt) {
  EXPECT_EQ(BufferAfterCopyUnder("tmux-256color"), "Q");
  // Under the Linux console's name nothing goes: that console would print it.
  EXPECT_EQ(BufferAfterCopyUnder("linux"), "no buffers\n");
}

}  // namespace

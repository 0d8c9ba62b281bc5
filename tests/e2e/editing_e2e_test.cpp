// The editing commands in the real program on a terminal: typing with the function keys and both
// ways of choosing a set (Alt-F2, Alt-3, Alt-0), paging down and up, inserting and deleting a line
// and clearing the canvas, each step checked against the captured screen.
#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/pc/cp437.h"
#include "platform/pc/vga_dac.h"
#include "tests/support/tmux_session.h"

namespace {

// Whether the view (screen rows 0..21) shows exactly these rows, every other one blank.
bool ViewShows(const std::string& plain, const std::map<int, std::string>& rows) {
  for (int r = 0; r < 22; ++r) {
    const auto it = rows.find(r);
    if (TrimmedRow(plain, r) != (it == rows.end() ? "" : it->second)) return false;
  }
  return true;
}

// Describes the view for a failure message.
std::string ViewOf(const std::string& plain) {
  std::string text;
  for (int r = 0; r < 22; ++r) {
    if (!TrimmedRow(plain, r).empty())
      text += std::to_string(r) + ": [" + TrimmedRow(plain, r) + "]\n";
  }
  return text;
}

TEST(EditingEndToEnd, TypeScrollInsertDeleteLineAndClearTheCanvas) {
  ResetDac();  // the start palette, which the program fades back in before the editor
  TmuxSession session;

  ASSERT_TRUE(LeaveTitleForEditor(session)) << session.Capture();
  ASSERT_TRUE(WaitForPosition(session, "(4,3)")) << session.Capture();

  // Set 6 (the start set) F4, Alt-F2 F1, Alt-3 F5, two letters, Alt-0 F1.
  session.SendKeys({"F4", "M-F2", "F1", "M-3", "F5"});
  session.SendLiteral("ab");
  session.SendKeys({"M-0", "F1"});
  ASSERT_TRUE(WaitForPosition(session, "(10,3)")) << session.Capture();
  const std::string typed = "   " + Cp437ToUtf8(
                                        "\xDB\xC9\xE4"
                                        "ab\x9E");
  std::string screen = session.Capture();
  EXPECT_TRUE(ViewShows(screen, {{2, typed}})) << ViewOf(screen);
  EXPECT_EQ(TrimmedRow(screen, 23).substr(0, 4), "10: ") << "Alt-0 selects set 10";
  const auto cells = ParseCapture(session.CaptureWithEscapes());
  ASSERT_GE(cells.size(), 3u);
  for (int c = 3; c <= 8; ++c) {
    EXPECT_EQ(cells[2][c].fg_rgb, Rgb(12)) << "column " << c;
    EXPECT_EQ(cells[2][c].bg_rgb, Rgb(0)) << "column " << c;
  }

  // Three PgDn walk the cursor to view row 17, the fourth scrolls the view by five rows.
  session.SendKeys({"NPage", "NPage", "NPage", "NPage"});
  ASSERT_TRUE(WaitForPosition(session, "(10,23)")) << session.Capture();
  screen = session.Capture();
  EXPECT_TRUE(ViewShows(screen, {})) << "row 2 is above the view now\n" << ViewOf(screen);

  // x at canvas row 22, on view row 17; Alt-I pushes it down a row and Alt-Y brings it back.
  session.SendLiteral("x");
  ASSERT_TRUE(WaitForPosition(session, "(11,23)"));
  EXPECT_TRUE(ViewShows(session.Capture(), {{17, "         x"}})) << ViewOf(session.Capture());
  session.SendKeys({"M-i"});
  EXPECT_TRUE(session.WaitFor([](const std::string& plain) {
    return ViewShows(plain, {{18, "         x"}});
  })) << ViewOf(session.Capture());
  session.SendKeys({"M-y"});
  EXPECT_TRUE(session.WaitFor([](const std::string& plain) {
    return ViewShows(plain, {{17, "         x"}});
  })) << ViewOf(session.Capture());

  // Four PgUp: three steps of the cursor, then view and cursor to the top.
  session.SendKeys({"PPage", "PPage", "PPage", "PPage"});
  ASSERT_TRUE(WaitForPosition(session, "(11,1)")) << session.Capture();
  screen = session.Capture();
  EXPECT_TRUE(ViewShows(screen, {{2, typed}})) << ViewOf(screen);

  // Alt-C answered n keeps the picture; answered y clears it.
  for (const char* answer : {"n", "y"}) {
    session.SendKeys({"M-c"});
    ASSERT_TRUE(session.WaitForText("Are you Sure (Y/N)?")) << session.Capture();
    screen = session.Capture();
    const std::string margin(28, ' ');
    EXPECT_EQ(TrimmedRow(screen, 7),
              margin + Cp437ToUtf8("\xDA" + std::string(21, '\xC4') + "\xBF"));
    EXPECT_EQ(TrimmedRow(screen, 8), margin + Cp437ToUtf8("\xB3    CLEAR SCREEN     \xB3"));
    EXPECT_EQ(TrimmedRow(screen, 9), margin + Cp437ToUtf8("\xB3 ------------------- \xB3"));
    EXPECT_EQ(TrimmedRow(screen, 10), margin + Cp437ToUtf8("\xB3 Are you Sure (Y/N)? \xB3"));
    EXPECT_EQ(TrimmedRow(screen, 11),
              margin + Cp437ToUtf8("\xC0" + std::string(21, '\xC4') + "\xD9"));
    session.SendLiteral(answer);
    ASSERT_TRUE(session.WaitFor([](const std::string& plain) {
      return TrimmedRow(plain, 10).empty();
    })) << session.Capture();
    screen = session.Capture();
    const std::map<int, std::string> expected = std::string(answer) == "y"
                                                    ? std::map<int, std::string>{}
                                                    : std::map<int, std::string>{{2, typed}};
    EXPECT_TRUE(ViewShows(screen, expected)) << "after " << answer << "\n" << ViewOf(screen);
  }

  // The line of x went with the rest: four PgDn walk the cursor, the fifth shows canvas row 22.
  session.SendKeys({"NPage", "NPage", "NPage", "NPage", "NPage"});
  ASSERT_TRUE(WaitForPosition(session, "(11,26)")) << session.Capture();
  EXPECT_TRUE(ViewShows(session.Capture(), {})) << ViewOf(session.Capture());

  session.SendKeys({"M-x"});
  // When several servers run at once, tmux now and then leaves the ended program unreaped and
  // reports the pane dead without a status (-1); the status, when it has one, must be 0.
  const std::optional<int> status = session.WaitForExit();
  ASSERT_TRUE(status.has_value()) << "Alt-X ends the program";
  if (*status != -1) {
    EXPECT_EQ(*status, 0);
  }
}

}  // namespace

// The built-in screens in the real program on a terminal: the title, the editor after its key,
// the help screen and its dropped key, the save notice twice, the colour dialog and a character
// typed in the new colours, and the closing banner left on the terminal's main screen.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/pc/cp437.h"
#include "platform/pc/vga_dac.h"
#include "screens/builtin_screens.h"
#include "tests/support/tmux_session.h"

namespace {

bool EditorShown(const std::string& plain) {
  return TrimmedRow(plain, 22).rfind("@@@@", 0) == 0;
}

const std::string kNotice = "Saving has not been enabled in this version of Tesserae.";
const std::string kHelpFirstKeys = "alt-a = change colors";

// Waits until the cell at (row, column), from 0, shows this foreground: the end of a fade-in.
bool WaitForForeground(TmuxSession& session, int row, int column, std::uint32_t rgb) {
  return session.WaitFor([&](const std::string&) {
    const auto cells = ParseCapture(session.CaptureWithEscapes());
    return static_cast<int>(cells.size()) > row && static_cast<int>(cells[row].size()) > column &&
           cells[row][column].fg_rgb == rgb;
  });
}

TEST(ScreensEndToEnd, TitleEditorHelpSaveNoticeColoursAndTheClosingBanner) {
  ResetDac();  // the start palette, which every fade-in brings back
  TmuxSession session;

  const std::string title_line =
      "     t h e  o f i c i a l  d r a w i n g  p r o g r a m  o f  K e l p !";
  ASSERT_TRUE(session.WaitFor([&](const std::string& plain) {
    return TrimmedRow(plain, 12) == title_line;
  })) << session.Capture();
  ASSERT_TRUE(WaitForForeground(session, 12, 5, Rgb(12))) << "the title fades in to light red";
  std::string screen = session.Capture();
  EXPECT_EQ(TrimmedRow(screen, 6).substr(0, 10), std::string(9, ' ') + "t");
  EXPECT_NE(TrimmedRow(screen, 8).find(Cp437ToUtf8("\xDF\xDF")), std::string::npos);
  EXPECT_EQ(TrimmedRow(screen, 13), "") << "nothing below the title's line";

  // Enter leaves the title and, as the first command, does nothing.
  session.SendKeys({"Enter"});
  ASSERT_TRUE(session.WaitFor(EditorShown)) << session.Capture();
  ASSERT_TRUE(session.WaitFor([&](const std::string& plain) {
    return TrimmedRow(plain, 24).find("(3,3)") != std::string::npos;
  }));
  EXPECT_EQ(TrimmedRow(session.Capture(), 2), "") << "the title is gone";

  // The help screen over the editor screen; the key that ends it is dropped, even a character.
  session.SendKeys({"M-h"});
  ASSERT_TRUE(session.WaitFor([&](const std::string& plain) {
    return TrimmedRow(plain, 13).find(kHelpFirstKeys) == 11;
  })) << session.Capture();
  ASSERT_TRUE(WaitForForeground(session, 0, 4, Rgb(12))) << "the help screen fades in";
  screen = session.Capture();
  EXPECT_EQ(TrimmedRow(screen, 19),
            "           alt-u = pick up color         delete = delete character");
  EXPECT_EQ(TrimmedRow(screen, 12), "") << "row 13 shows the empty view";
  EXPECT_TRUE(EditorShown(screen)) << "the editor's rows 23..25 show through\n" << screen;
  session.SendLiteral("z");
  ASSERT_TRUE(session.WaitFor([](const std::string& plain) {
    return EditorShown(plain) && plain.find(kHelpFirstKeys) == std::string::npos;
  })) << session.Capture();
  EXPECT_EQ(TrimmedRow(session.Capture(), 2), "") << "the help screen's key typed nothing";

  // Alt-S shows the notice; Alt-S ends it and, carried out, shows it again.
  session.SendKeys({"M-s"});
  ASSERT_TRUE(session.WaitFor([](const std::string& plain) {
    return TrimmedRow(plain, 0) == kNotice;
  })) << session.Capture();
  session.SendKeys({"M-s"});
  ASSERT_TRUE(session.WaitFor(EditorShown)) << "the editor screen between the two notices";
  ASSERT_TRUE(session.WaitFor([](const std::string& plain) {
    return TrimmedRow(plain, 0) == kNotice;
  })) << session.Capture();
  ASSERT_TRUE(WaitForForeground(session, 0, 0, Rgb(12)));
  session.SendKeys({"Enter"});
  ASSERT_TRUE(session.WaitFor(EditorShown)) << session.Capture();

  // Alt-A with 14 and 1: a character typed in yellow on blue.
  session.SendKeys({"M-a"});
  ASSERT_TRUE(session.WaitForText("Change Colors")) << session.Capture();
  session.SendKeys({"1", "4", "Enter", "1", "Enter"});
  ASSERT_TRUE(session.WaitFor([](const std::string& plain) {
    return plain.find("Change Colors") == std::string::npos;
  })) << session.Capture();
  session.SendLiteral("Q");
  ASSERT_TRUE(session.WaitFor([&](const std::string& plain) {
    return TrimmedRow(plain, 24).find("(4,3)") != std::string::npos;
  })) << session.Capture();
  const auto cells = ParseCapture(session.CaptureWithEscapes());
  ASSERT_GE(cells.size(), 25u);
  EXPECT_EQ(cells[2][2].glyph, "Q");
  EXPECT_EQ(cells[2][2].fg_rgb, Rgb(14));
  EXPECT_EQ(cells[2][2].bg_rgb, Rgb(1));
  EXPECT_EQ(RowText(cells[24], 52, 4), "TEXT");
  EXPECT_EQ(cells[24][52].fg_rgb, Rgb(14)) << "the status line's sample";
  EXPECT_EQ(cells[24][52].bg_rgb, Rgb(1));

  // Alt-X: the banner stays on the terminal's main screen.
  session.SendKeys({"M-x"});
  EXPECT_EQ(session.WaitForExit(), 0);
  const std::string banner = std::string(BannerTitle) + "\n" + std::string(BannerGreeting);
  const std::string main_screen = session.MainScreenAfterExit();
  EXPECT_NE(main_screen.find(banner), std::string::npos) << main_screen;
}

}  // namespace

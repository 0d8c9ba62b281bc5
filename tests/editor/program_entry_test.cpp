// The whole program through the headless PC: the opening sequence up to the title, the keys that
// the title, the help screen and the save notice leave pending or drop, the closing banner and the
// exit codes, Ctrl-Break included.
#include "editor/program_entry.h"

#include "canvas/canvas.h"
#include "display/palette.h"
#include "editor/edit_loop.h"
#include "platform/pc/console.h"
#include "platform/pc/keyboard_buffer.h"
#include "platform/pc/vga_dac.h"
#include "screens/builtin_screens.h"
#include "tests/support/headless_fixture.h"
#include "tests/support/palette_checks.h"

namespace {

using ProgramEntryTest = HeadlessTest;

void ExpectBannerOnScreen() {
  EXPECT_EQ(ScreenText(1, 1, 21), BannerTitle);
  EXPECT_EQ(ScreenText(1, 2, 42), BannerGreeting);
  EXPECT_EQ(OutputRow(), 2);
  EXPECT_EQ(OutputColumn(), 43);
}

// The palette found at start comes back for the title after one black-out and one fade-in, and
// the title's key is the editor's first command: Alt-X ends the program at once.
TEST_F(ProgramEntryTest, TitleFadesInFromTheBlackedOutStartPaletteAndItsKeyIsTheFirstCommand) {
  const auto start_palette = DacRegisters;
  headless::PushCheck([&] {
    // One retrace for BlackPalette and 64 for the title's FadeIn; the first may be one under way.
    EXPECT_NEAR(headless::RetracesStarted(), 1 + 64, 1) << "no other fade before the title";
    EXPECT_TRUE(DacHolds(start_palette));
    EXPECT_EQ(ScreenText(6, 13, 5), "t h e");
    EXPECT_FALSE(BreakCheck());
    EXPECT_EQ(CursorColumn, 2) << "the canvas was initialised";
  });
  headless::PushKeyCode(kKeyAltX);
  EXPECT_EQ(headless::RunToEnd([] { EXPECT_EQ(RunProgram(), 0); }), 0);
  EXPECT_EQ(headless::ScriptLength(), 0);
  ExpectBannerOnScreen();
  EXPECT_TRUE(DacHolds(start_palette));
  EXPECT_TRUE(SavedPalette == start_palette);
}

TEST_F(ProgramEntryTest, TheEditorComesUpAtFullPaletteOverAClearedScreen) {
  const auto start_palette = DacRegisters;
  headless::PushKeyCode(' ');  // ends the title
  headless::PushCheck([&] {
    EXPECT_TRUE(DacHolds(start_palette));
    EXPECT_EQ(ScreenText(1, 23, 4), "@@@@");
    EXPECT_EQ(ScreenCell(1, 13), 0x0000) << "the title is gone, the view shows the canvas";
    EXPECT_NEAR(headless::RetracesStarted(), 1 + 64 + 128, 1) << "the fades after the title";
  });
  headless::PushKeyCode(kKeyAltX);
  EXPECT_EQ(headless::RunToEnd(RunProgram), 0);
}

TEST_F(ProgramEntryTest, TheHelpScreensKeyIsDroppedEvenAltX) {
  headless::PushKeyCode(kKeyAltH);  // ends the title and is the first command
  headless::PushCheck([] { EXPECT_EQ(ScreenText(12, 14, 21), "alt-a = change colors"); });
  headless::PushKeyCode(kKeyAltX);  // leaves the help screen, nothing more
  headless::PushCheck([] {
    EXPECT_EQ(ScreenText(12, 14, 21), std::string(21, '\0')) << "the editor screen is back";
  });
  headless::PushKeyCode(kKeyAltX);
  EXPECT_EQ(headless::RunToEnd(RunProgram), 0);
  EXPECT_EQ(headless::ScriptLength(), 0) << "the program did not end on the help screen's key";
  ExpectBannerOnScreen();
}

TEST_F(ProgramEntryTest, TheSaveNoticesKeyIsTheNextCommand) {
  const std::string notice = "Saving has not been enabled in this version of Tesserae.";
  int notices = 0;
  headless::PushKeyCode(kKeyAltS);
  headless::PushCheck(
      [&] { notices += ScreenText(1, 1, static_cast<int>(notice.size())) == notice; });
  headless::PushKeyCode(kKeyAltS);  // shows the notice again
  headless::PushCheck(
      [&] { notices += ScreenText(1, 1, static_cast<int>(notice.size())) == notice; });
  headless::PushKeyCode(kKeyAltX);  // carried out once the editor screen is back
  EXPECT_EQ(headless::RunToEnd(RunProgram), 0);
  EXPECT_EQ(notices, 2);
  EXPECT_EQ(headless::ScriptLength(), 0);
  ExpectBannerOnScreen();
}

TEST_F(ProgramEntryTest, CtrlBreakBeforeTheStartupBannerHasEndedEndsTheProgramWith255) {
  CtrlBreakPressed = true;  // pressed as the program starts: its first output sees it
  KeyboardPutKey({0x03, 0x2E});
  EXPECT_EQ(headless::RunToEnd(RunProgram), 255);
  EXPECT_EQ(headless::InputWaits(), 0) << "it never got as far as the title";
}

TEST_F(ProgramEntryTest, CtrlBreakLaterDoesNotEndTheProgram) {
  headless::PushCtrlBreak();  // on the title screen; its 03h is the first command and does nothing
  headless::PushCheck([] { EXPECT_EQ(ScreenText(1, 23, 4), "@@@@"); });
  headless::PushCtrlBreak();  // in the editor
  headless::PushKeyCode(kKeyAltX);
  EXPECT_EQ(headless::RunToEnd(RunProgram), 0);
  EXPECT_EQ(headless::ScriptLength(), 0);
  ExpectBannerOnScreen();
}

}  // namespace

// The built-in screens one by one: the start-up banner and the break check, the title fading in
// with its key left pending, the help screen over the editor screen with its key dropped, the save
// notice with its key left pending, and the closing banner in colours 1..15.
#include "screens/builtin_screens.h"

#include <set>

#include "canvas/editor_screen.h"
#include "display/crunch.h"
#include "display/palette.h"
#include "display/screen_data.h"
#include "editor/edit_loop.h"
#include "platform/pc/console.h"
#include "platform/pc/keyboard_buffer.h"
#include "platform/pc/vga_dac.h"
#include "platform/pc/video_bios.h"
#include "tests/support/headless_fixture.h"
#include "tests/support/palette_checks.h"
#include "tests/support/readable.h"

namespace {

using BuiltinScreensTest = HeadlessTest;

// Screen rows first..last (1-based) of two screens are the same.
bool SameRows(const std::array<Cell, kScreenCells>& a, const std::array<Cell, kScreenCells>& b,
              int first, int last) {
  for (int i = ScreenIndex(1, first); i < ScreenIndex(1, last + 1); ++i) {
    if (a[i] != b[i]) return false;
  }
  return true;
}

// An editor screen with a picture in every view cell, as the user would see it.
void ShowAnEditorScreen() {
  InitCanvas();
  for (int c = 0; c < kCanvasColumns; ++c) {
    for (int r = 0; r < 22; ++r)
      Canvas[c][r] = MakeScreenCell(static_cast<std::uint8_t>('a' + (c + r) % 26), 0x1E);
  }
  DrawEditorScreen();
}

TEST_F(BuiltinScreensTest, StartupBannerOnTheNextRowKeepsTheBackgroundAndEndsTheBreakCheck) {
  TextAttribute = 0x17;
  SetOutputPos(30, 3);
  ASSERT_TRUE(BreakCheck());
  ShowStartupBanner();
  EXPECT_EQ(ScreenText(1, 4, 26), "[Tesserae] Initializing...");
  EXPECT_EQ(ScreenAttr(1, 4), 0x14);
  for (int column = 2; column <= 9; ++column) EXPECT_EQ(ScreenAttr(column, 4), 0x1C) << column;
  EXPECT_EQ(ScreenAttr(10, 4), 0x14);
  for (int column = 11; column <= 26; ++column) EXPECT_EQ(ScreenAttr(column, 4), 0x1F) << column;
  EXPECT_FALSE(BreakCheck());
}

TEST_F(BuiltinScreensTest, TitleFadesInOverAClearedScreenAndLeavesItsKeyPending) {
  SavePalette();
  BlackPalette();
  TextAttribute = 0x1F;
  const auto retraces = headless::RetracesStarted();
  headless::PushCheck([] {
    EXPECT_TRUE(DacHolds(SavedPalette)) << "faded in by the time it waits";
    EXPECT_EQ(ScreenText(6, 13, 5), "t h e");
    EXPECT_EQ(ScreenCell(1, 1), 0x1F20) << "cleared in the attribute in force";
    EXPECT_EQ(ScreenCell(80, 25), 0x1F20);
  });
  headless::PushKeyCode('x');
  ShowTitleScreen();
  EXPECT_EQ(headless::RetracesStarted() - retraces, 64);
  ASSERT_TRUE(KeyboardHasKey()) << "the key is not read";
  EXPECT_EQ(KeyCodeName(ReadKeyCode()), KeyCodeName('x'));
}

TEST_F(BuiltinScreensTest, HelpScreenStandsOverTheEditorScreenAndDropsItsKey) {
  SavePalette();
  ShowAnEditorScreen();
  ScreenCell(80, 23) = 0x4F21;  // row 23, column 80: the editor screen never writes it
  const auto editor_screen = TextScreen;
  auto expected = editor_screen;
  Uncrunch(HelpScreenData.data(), expected, static_cast<std::uint16_t>(HelpScreenData.size()));

  headless::PushCheck([&] {
    EXPECT_TRUE(DacHolds(SavedPalette));
    EXPECT_EQ(ScreenText(12, 14, 21), "alt-a = change colors");
    EXPECT_TRUE(SameRows(TextScreen, editor_screen, 13, 13)) << "row 13 shows the editor screen";
    EXPECT_TRUE(SameRows(TextScreen, editor_screen, 21, 25)) << "so do rows 21 to 25";
    EXPECT_TRUE(TextScreen == expected) << "and so does every cell the help data leaves alone";
  });
  headless::PushKeyCode(kKeyAltX);
  const auto retraces = headless::RetracesStarted();
  ShowHelpScreen();
  EXPECT_GE(headless::RetracesStarted() - retraces, 128) << "a fade-out and a fade-in";
  EXPECT_FALSE(KeyboardHasKey()) << "the key is dropped";
  EXPECT_EQ(headless::ScriptLength(), 0);
  EXPECT_TRUE(TextScreen == editor_screen) << "the editor screen is back";
}

TEST_F(BuiltinScreensTest, SaveNoticeOnAClearedScreenLeavesItsKeyPending) {
  SavePalette();
  ShowAnEditorScreen();
  const auto editor_screen = TextScreen;
  headless::PushCheck([] {
    EXPECT_TRUE(DacHolds(SavedPalette));
    const std::string notice = "Saving has not been enabled in this version of Tesserae.";
    EXPECT_EQ(ScreenText(1, 1, static_cast<int>(notice.size())), notice);
    for (int i = 0; i < kScreenCells; ++i) {
      const Cell expected =
          i < static_cast<int>(notice.size()) ? MakeScreenCell(notice[i], 0x0C) : 0x0C20;
      ASSERT_EQ(TextScreen[i], expected) << "cell " << i;
    }
    EXPECT_EQ(OutputColumn(), 1);
    EXPECT_EQ(OutputRow(), 2);
  });
  headless::PushKeyCode(kKeyAltS);
  ShowSaveNotice();
  EXPECT_TRUE(SameRows(TextScreen, editor_screen, 1, 22)) << "the editor screen is drawn again";
  EXPECT_EQ(ScreenText(53, 23, 9), " Tesserae");
  ASSERT_TRUE(KeyboardHasKey());
  EXPECT_EQ(KeyCodeName(ReadKeyCode()), KeyCodeName(kKeyAltS));
}

TEST_F(BuiltinScreensTest, ClosingBannerEachCharacterInAColourFromOneToFifteen) {
  std::set<int> colours_seen;
  for (std::uint32_t seed = 0; seed < 20; ++seed) {
    headless::Reset();
    SetDacEntry(AttributePaletteRegisters[1], 10, 20,
                30);  // a start-up palette unlike the BIOS's own
    SavePalette();
    SeedRandomWith(seed);
    TextScreen.fill(0x4E41);
    SetCursorShape(0x20, 0);
    TextAttribute = 0x0C;  // as the status line leaves it
    const auto retraces = headless::RetracesStarted();
    ShowClosingBanner();
    EXPECT_GE(headless::RetracesStarted() - retraces, 128) << "a fade-out and a fade-in";

    EXPECT_EQ(ScreenText(1, 1, 21), BannerTitle);
    EXPECT_EQ(ScreenText(1, 2, 42), BannerGreeting);
    for (int row = 1; row <= 2; ++row) {
      const int length = row == 1 ? 21 : 42;
      for (int column = 1; column <= length; ++column) {
        const int attribute = ScreenAttr(column, row);
        ASSERT_GE(attribute & 0x0F, 1) << "seed " << seed << ", column " << column;
        ASSERT_EQ(attribute & 0xF0, 0) << "on black";
        colours_seen.insert(attribute & 0x0F);
      }
    }
    for (int i = ScreenIndex(1, 3); i < kScreenCells; ++i) {
      ASSERT_EQ(CellCharacter(TextScreen[i]), ' ') << i;
    }
    EXPECT_EQ(ScreenChar(22, 1), ' ');
    EXPECT_EQ(OutputColumn(), 43) << "the cursor after the greeting";
    EXPECT_EQ(OutputRow(), 2);
    EXPECT_EQ(BiosCursorColumn, 42);
    EXPECT_EQ(BiosCursorRow, 1);
    EXPECT_EQ(CursorFirstLine, 13);
    EXPECT_EQ(CursorLastLine, 14);
    EXPECT_EQ(TextAttribute & 0x0F, 7);
    EXPECT_TRUE(DacHolds(SavedPalette)) << "the start-up palette, not the BIOS's";
  }
  EXPECT_EQ(colours_seen.size(), 15u) << "every colour 1..15 turns up";
}

}  // namespace

// The key loop: reading key codes, the order highlight / command / status line, and Alt-X.
#include "editor/edit_loop.h"

#include "canvas/canvas.h"
#include "tests/support/headless_fixture.h"
#include "tests/support/readable.h"

namespace {

using EditLoopTest = HeadlessTest;

TEST_F(EditLoopTest, ReadKeyCodeReadsAnExtendedKeyWhole) {
  headless::PushKeyCodes({'a', kKeyF1, kKeyAltX});
  EXPECT_EQ(KeyCodeName(ReadKeyCode()), KeyCodeName('a'));
  EXPECT_EQ(KeyCodeName(ReadKeyCode()), KeyCodeName(kKeyF1));
  EXPECT_EQ(KeyCodeName(ReadKeyCode()), KeyCodeName(kKeyAltX));
  EXPECT_THROW(ReadKeyCode(), headless::ScriptExhausted);
}

TEST_F(EditLoopTest, WaitForKeyLeavesTheKeyPending) {
  headless::PushKeyCode(kKeyHome);
  WaitForKey();
  EXPECT_EQ(KeyCodeName(ReadKeyCode()), KeyCodeName(kKeyHome));
}

TEST_F(EditLoopTest, AltXEndsTheLoopWithTheHighlightAndARefreshedStatusLine) {
  InitCanvas();
  headless::PushCheck([] {
    EXPECT_EQ(ScreenCell(3, 3), 0x1D00) << "the cursor cell is highlighted while the loop waits";
    ScreenCell(71, 25) = 0;  // the status line must be drawn again after Alt-X
  });
  headless::PushKeyCode(kKeyAltX);
  EditLoop();
  EXPECT_EQ(ScreenCell(3, 3), 0x1D00) << "Alt-X never reaches HandleKey";
  EXPECT_EQ(ScreenText(71, 25, 5), "(3,3)");
  EXPECT_EQ(headless::ScriptLength(), 0);
}

TEST_F(EditLoopTest, KeysOutsideTheTableOnlyRedrawTheCursorAndStatus) {
  InitCanvas();
  Canvas[2][2] = 0x0741;
  headless::PushKeyCodes({kKeyEnter, kKeyEsc, kKeyShiftF1, 0x0001, 0x01FF});
  headless::PushCheck([] {
    EXPECT_EQ(ScreenCell(3, 3), 0x2441) << "highlighted again after each key";
    EXPECT_EQ(CursorColumn, 2);
    EXPECT_EQ(CursorRow, 2);
  });
  headless::PushKeyCode(kKeyAltX);
  EditLoop();
  EXPECT_EQ(Canvas[2][2], 0x0741);
}

TEST_F(EditLoopTest, HandleKeyFirstShowsTheCursorCellWithoutHighlight) {
  InitCanvas();
  Canvas[2][2] = 0x0741;
  HighlightCursor();
  HandleKey(kKeyEnter);
  EXPECT_EQ(ScreenCell(3, 3), 0x0741);
}

}  // namespace

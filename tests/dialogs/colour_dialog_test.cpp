// The Change Colors dialog: its layout, the number field's key handling (digits only, Enter, the
// refusal of numbers above the maximum, the 32-bit conversion, the 255-digit text), and the
// current colours it leaves behind.
#include "dialogs/colour_dialog.h"

#include <string>
#include <vector>

#include "canvas/canvas.h"
#include "editor/edit_loop.h"
#include "platform/pc/console.h"
#include "tests/support/headless_fixture.h"

namespace {

constexpr KeyCode kAltB = 0x0130;  // an extended key whose scan code is the value of '0'

class ColourDialogTest : public HeadlessTest {
 protected:
  void SetUp() override {
    HeadlessTest::SetUp();
    InitCanvas();
  }
};

// Keys for the two fields; std::string so that a case reads as what the user types.
struct Case {
  const char* label;
  std::vector<KeyCode> keys;
  int foreground, background;  // the current colours after the dialog
};

std::vector<KeyCode> Typed(const std::string& text) {
  return {text.begin(), text.end()};
}
std::vector<KeyCode> operator+(std::vector<KeyCode> a, const std::vector<KeyCode>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

TEST_F(ColourDialogTest, EntriesAndTheColoursTheyLeave) {
  const Case cases[] = {
      {"14 and 1", Typed("14\r1\r"), 14, 1},
      {"Enter twice keeps both", Typed("\r\r"), 5, 3},
      {"16 is refused, then 15", Typed("16\r15\r7\r"), 15, 7},
      {"015 is 15, 0 is 0", Typed("015\r0\r"), 15, 0},
      {"letters, Esc, Backspace and extended keys are ignored",
       Typed("a1\x1B\x08x2\r") + std::vector<KeyCode>{kAltB, kKeyF1, kKeyLeft} + Typed("9\r"), 12,
       9},
      {"eleven nines are above 2^31 - 1 and give 0", Typed("99999999999\r4\r"), 0, 4},
      {"2147483647 is refused, 2147483648 gives 0", Typed("2147483647\r2147483648\r\r"), 0, 3},
      {"12 as background is stored as 12", Typed("\r12\r"), 5, 12},
  };
  for (const Case& c : cases) {
    CurrentForeground = 5;
    CurrentBackground = 3;
    for (KeyCode k : c.keys) headless::PushKeyCode(k);
    ColourDialog();
    EXPECT_EQ(CurrentForeground, c.foreground) << c.label;
    EXPECT_EQ(CurrentBackground, c.background) << c.label;
    EXPECT_EQ(headless::ScriptLength(), 0) << c.label << ": every key was read";
    EXPECT_FALSE(KeyboardHasKey()) << c.label;
  }
}

TEST_F(ColourDialogTest, TheLayoutAndTheFieldWaitingForItsFirstDigit) {
  headless::PushCheck([] {
    EXPECT_EQ(ScreenText(34, 5, 13), "Change Colors");
    EXPECT_EQ(ScreenAttr(34, 5), 0x0F);
    for (int c = 0; c < 16; ++c) {
      const int column = 8 + 4 * c;
      EXPECT_EQ(ScreenText(column, 7, 4), "\xDB\xB2\xB1\xB0") << c;
      for (int i = 0; i < 4; ++i) EXPECT_EQ(ScreenAttr(column + i, 7), c) << c;
      const std::string number = std::to_string(c);
      EXPECT_EQ(ScreenText(column + 1, 8, static_cast<int>(number.size())), number) << c;
      EXPECT_EQ(ScreenAttr(column + 1, 8), 0x0F) << c;
    }
    EXPECT_EQ(ScreenText(28, 10, 18), "Foreground Color: ");
    EXPECT_EQ(ScreenText(28, 12, 18), "Background Color: ");
    EXPECT_EQ(ScreenAttr(28, 12), 0x0F);
    EXPECT_EQ(ScreenCell(47, 10), 0x0FDB) << "the block marks the first cell";
    EXPECT_EQ(ScreenText(48, 10, 13), std::string(13, ' '));
    EXPECT_EQ(ScreenAttr(60, 10), 0x0F);
    EXPECT_EQ(OutputColumn(), 47);
  });
  headless::PushText("14");
  headless::PushCheck([] {
    EXPECT_EQ(ScreenText(47, 10, 3), "14\xDB") << "each digit replaces the block, which moves on";
  });
  headless::PushText("\r");
  headless::PushCheck([] {
    EXPECT_EQ(ScreenText(47, 10, 3), "14 ") << "Enter replaces the block with a space";
    EXPECT_EQ(ScreenCell(47, 12), 0x0FDB) << "the background field waits";
  });
  headless::PushText("1\r");
  ColourDialog();
  EXPECT_EQ(ScreenText(53, 25, 4), "TEXT");
  EXPECT_EQ(ScreenAttr(53, 25), 0x1E) << "the sample in yellow on blue";
  EXPECT_EQ(ScreenText(1, 23, 4), "@@@@") << "the editor screen is drawn again";
}

TEST_F(ColourDialogTest, ANumberAboveTheMaximumBlanksTheFieldAndStartsAgain) {
  headless::PushText("1234567");
  headless::PushText("\r");
  headless::PushCheck([] {
    EXPECT_EQ(ScreenCell(47, 10), 0x0FDB) << "the block waits at the first cell again";
    EXPECT_EQ(ScreenText(48, 10, 13), std::string(13, ' '));
    EXPECT_EQ(CurrentForeground, 12) << "untouched until an entry is accepted";
  });
  headless::PushText("3\r\r");
  ColourDialog();
  EXPECT_EQ(CurrentForeground, 3);
}

TEST_F(ColourDialogTest, BackgroundTwelveShowsAsBackgroundFourInTheSample) {
  headless::PushText("14\r12\r");
  ColourDialog();
  EXPECT_EQ(CurrentBackground, 12);
  EXPECT_EQ(ScreenAttr(53, 25), 0x4E);
  EXPECT_EQ(MakeCell('x'), 0xCE78) << "typed cells get background 4 with the blink bit";
}

// The echo runs on to the right past the field, but stays on its row: the dialog under it and the
// rows below are never written over, nor the screen scrolled, however many digits come.
TEST_F(ColourDialogTest, HundredsOfDigitsStayOnTheFieldsRow) {
  std::array<Cell, kScreenCells> at_first_key{};
  headless::PushCheck([&] { at_first_key = TextScreen; });
  headless::PushText(std::string(300, '0'));
  headless::PushCheck([&] {
    EXPECT_EQ(ScreenText(47, 10, 34), std::string(34, '0')) << "digits up to column 80";
    for (int i = 0; i < kScreenCells; ++i) {
      if (i / 80 == 9 && i % 80 >= 46) continue;
      ASSERT_EQ(TextScreen[i], at_first_key[i])
          << "column " << i % 80 + 1 << ", row " << i / 80 + 1;
    }
  });
  headless::PushText("7\r\r");  // the 301st digit is past the 255 the text holds: the entry is 0
  ColourDialog();
  EXPECT_EQ(CurrentForeground, 0);
}

TEST_F(ColourDialogTest, ARefusedLongEntryStartsAgainAtTheFieldsFirstCell) {
  headless::PushText(std::string(40, '0') + "16\r");  // 42 digits, 34 of them shown: 16, refused
  headless::PushCheck([] {
    EXPECT_EQ(ScreenCell(47, 10), 0x0FDB) << "back at the first cell";
    EXPECT_EQ(ScreenText(48, 10, 13), std::string(13, ' '));
    EXPECT_EQ(ScreenText(61, 10, 20), std::string(20, '0'))
        << "only the field's 14 cells are blanked";
  });
  headless::PushText("3\r\r");
  ColourDialog();
  EXPECT_EQ(CurrentForeground, 3);
}

TEST_F(ColourDialogTest, ReadNumberStartsAtTheOutputPositionInTheCallersAttribute) {
  SetForeground(2);
  SetBackground(1);
  SetOutputPos(70, 3);
  std::uint8_t target = 200;
  headless::PushCheck([] {
    EXPECT_EQ(ScreenCell(70, 3), 0x12DB);
    EXPECT_EQ(ScreenCell(80, 3), 0x1220) << "the field is cut at the row's end";
    EXPECT_NE(CellCharacter(ScreenCell(1, 4)), ' ') << "nothing wraps into the next row";
  });
  headless::PushText("250\r");
  ReadNumber(target, 255);
  EXPECT_EQ(target, 250);
  EXPECT_EQ(ScreenText(70, 3, 4), "250 ");
}

}  // namespace

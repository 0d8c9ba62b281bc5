// Console output on the emulated screen (wrapping, scrolling, control codes, attributes), line
// input, the Ctrl-Break check, delays and the random source.
#include "platform/pc/console.h"

#include "platform/pc/text_frame.h"
#include "platform/pc/video_bios.h"
#include "tests/support/headless_fixture.h"

namespace {

using ConsoleTest = HeadlessTest;

// A screen cell packs the attribute in its high byte and the character in its low byte, so 0x0720
// is a space in attribute 0x07.
TEST_F(ConsoleTest, StartsInModeThreeWithTheAttributeUnderTheCursor) {
  EXPECT_EQ(TextAttribute, 0x07);
  EXPECT_EQ(OutputColumn(), 1);
  EXPECT_EQ(OutputRow(), 1);
  EXPECT_EQ(ScreenCell(40, 12), 0x0720);
  EXPECT_TRUE(BreakCheck());
}

// Bit 7 is blink, bits 4 to 6 the background and bits 0 to 3 the foreground. 0xF5 holds background
// 7, so colour 2 gives 0x70 + 2 = 0x72; colour 17 is 1 plus blink, giving 0xF1; background 12
// becomes 4, giving 0x80 + 0x40 + 1 = 0xC1.
TEST_F(ConsoleTest, ForegroundAndBackgroundKeepTheOtherBits) {
  TextAttribute = 0xF5;
  SetForeground(2);
  EXPECT_EQ(TextAttribute, 0x72) << "blink cleared, background kept";
  SetForeground(17);
  EXPECT_EQ(TextAttribute, 0xF1) << "16 and above: colour mod 16 with blink";
  SetBackground(12);
  EXPECT_EQ(TextAttribute, 0xC1) << "background mod 8, foreground and blink kept";
}

TEST_F(ConsoleTest, OutputWrapsAfterColumnEightyAndMovesTheCursor) {
  SetForeground(14);
  SetOutputPos(79, 3);
  WriteText("abc");
  EXPECT_EQ(ScreenCell(79, 3), 0x0E61);
  EXPECT_EQ(ScreenCell(80, 3), 0x0E62);
  EXPECT_EQ(ScreenCell(1, 4), 0x0E63);
  EXPECT_EQ(OutputColumn(), 2);
  EXPECT_EQ(OutputRow(), 4);
  // The BIOS cursor counts from 0 while output positions count from 1, so column 2, row 4 is
  // stored as 1 and 3.
  EXPECT_EQ(BiosCursorColumn, 1);
  EXPECT_EQ(BiosCursorRow, 3);
}

TEST_F(ConsoleTest, BelowRowTwentyFiveTheScreenScrollsWithABlankRowInTheAttribute) {
  SetOutputPos(1, 1);
  WriteText("top");
  SetOutputPos(1, 2);
  WriteText("second");
  SetBackground(1);
  // Two characters from the last cell cause exactly one scroll: x ends up on row 24, y starts the
  // new row 25, and "second" moves from row 2 to row 1.
  SetOutputPos(80, 25);
  WriteText("xy");
  EXPECT_EQ(ScreenText(1, 1, 6), "second");
  EXPECT_EQ(ScreenChar(80, 24), 'x');
  EXPECT_EQ(ScreenCell(1, 25), 0x1779) << "y on the new row";
  EXPECT_EQ(ScreenCell(2, 25), 0x1720) << "the new row is blank in the attribute";
  EXPECT_EQ(OutputRow(), 25);
}

TEST_F(ConsoleTest, ControlCodesMoveAndEveryOtherByteIsAGlyph) {
  SetOutputPos(5, 5);
  // The c lands in column 1, so LF leads to column 2 of row 6, where d goes. Two backspaces return
  // from column 3 to column 1 without erasing, and e is written in front of d.
  WriteText("ab\rc\nd\b\be\a");
  EXPECT_EQ(ScreenText(5, 5, 2), "ab");
  EXPECT_EQ(ScreenChar(1, 5), 'c') << "CR goes to column 1 of the row";
  EXPECT_EQ(ScreenText(1, 6, 2), "ed") << "LF keeps the column; two backspaces go back over d";
  EXPECT_EQ(BeepCount, 1);
  SetOutputPos(1, 10);
  WriteText("\r\b\b");
  EXPECT_EQ(OutputColumn(), 1) << "backspace stops at column 1";
  const char glyphs[] = {0x00, 0x01, 0x1B, 0x09, 0x7F};
  // The length is passed explicitly because the first byte is 0, which would end a C string at
  // once.
  WriteText(std::string_view(glyphs, 5));
  for (int i = 0; i < 5; ++i)
    EXPECT_EQ(ScreenChar(1 + i, 10), static_cast<std::uint8_t>(glyphs[i]));
}

TEST_F(ConsoleTest, CarriageReturnLineFeedAndBackspacePositions) {
  SetOutputPos(10, 5);
  WriteText("x\r");
  EXPECT_EQ(OutputColumn(), 1);
  EXPECT_EQ(OutputRow(), 5);
  WriteText("\n");
  EXPECT_EQ(OutputColumn(), 1);
  EXPECT_EQ(OutputRow(), 6);
  SetOutputPos(10, 6);
  WriteText("\b");
  EXPECT_EQ(OutputColumn(), 9);
}

TEST_F(ConsoleTest, OffScreenPositionsAreIgnored) {
  SetOutputPos(7, 7);
  // Each pair breaks one limit of the range 1 to 80 by 1 to 25; the whole move is dropped, so the
  // valid half of a pair is not applied either.
  const int bad[][2] = {{0, 1}, {81, 1}, {1, 0}, {1, 26}, {-5, 3}};
  for (const auto& p : bad) {
    SetOutputPos(p[0], p[1]);
    EXPECT_EQ(OutputColumn(), 7);
    EXPECT_EQ(OutputRow(), 7);
  }
}

TEST_F(ConsoleTest, WriteNumberAndClearScreen) {
  SetOutputPos(1, 1);
  WriteNumber(0);
  // The lowest 32-bit int is written as a subtraction because 2147483648 does not fit an int
  // before the minus is applied.
  WriteNumber(-2147483647 - 1);
  EXPECT_EQ(ScreenText(1, 1, 12), "0-2147483648");
  SetBackground(4);
  ClearScreen();
  for (Cell c : TextScreen) ASSERT_EQ(c, 0x4720);
  EXPECT_EQ(OutputColumn(), 1);
  EXPECT_EQ(OutputRow(), 1);
}

TEST_F(ConsoleTest, ReadCharGivesZeroThenTheScanCode) {
  // An extended key carries its scan code in the low byte with 0x100 set, so 0x13B takes two
  // reads: 0, then 0x3B.
  headless::PushKeyCodes({0x13B, 'q'});
  EXPECT_TRUE(KeyWaiting());
  EXPECT_EQ(ReadChar(), 0);
  EXPECT_TRUE(KeyWaiting()) << "the scan code is still to come";
  EXPECT_EQ(ReadChar(), 0x3B);
  EXPECT_EQ(ReadChar(), 'q');
}

// All keys are queued before the read begins, so a list has to hold its own 0x0D to finish the
// line.
ShortString ReadLineFrom(std::initializer_list<std::uint16_t> keys) {
  for (auto k : keys) headless::PushKeyCode(k);
  ShortString line;
  ReadLine(line);
  return line;
}

TEST_F(ConsoleTest, ReadLineEditsAndEchoes) {
  struct Case {
    std::initializer_list<std::uint16_t> keys;
    const char* text;
  };
  // Backspace takes back one character and does nothing on an empty line; 0x1B drops all that was
  // typed so far, so a, b, 0x1B, c leaves "c".
  const Case cases[] = {
      {{'a', 'b', 'c', 0x0D}, "abc"},
      {{'a', 'b', 0x08, 'c', 0x0D}, "ac"},
      {{'a', 'b', 0x1B, 'c', 0x0D}, "c"},
      {{0x08, 'x', 0x0D}, "x"},
      {{'a', 0x0148, 0x0001, 0x0009, 'b', 0x0D}, "ab"},  // extended keys and control codes ignored
      {{0x0D}, ""},
  };
  for (const Case& c : cases) {
    SetOutputPos(1, 5);
    const ShortString line = ReadLineFrom(c.keys);
    EXPECT_EQ(line.View(), c.text);
    EXPECT_EQ(OutputColumn(), 1) << "Enter moves to the next row";
    EXPECT_EQ(OutputRow(), 6);
  }
}

TEST_F(ConsoleTest, ReadLineEchoShowsTheTextAndErasesTakenBackCharacters) {
  SetOutputPos(10, 3);
  ReadLineFrom({'a', 'b', 'c', 0x08, 0x0D});
  EXPECT_EQ(ScreenText(10, 3, 3), "ab ");
  SetOutputPos(10, 4);
  ReadLineFrom({'x', 'y', 0x1B, 0x0D});
  EXPECT_EQ(ScreenText(10, 4, 2), "  ");
}

TEST_F(ConsoleTest, ReadLineTakesAtMost126Characters) {
  // Of 130 keys the last four are dropped. The 126th has index 125, and 125 % 26 = 21 makes it
  // 'v'; echoed from column 1, it lands in column 46 of row 2.
  for (int i = 0; i < 130; ++i) headless::PushKeyCode('a' + i % 26);
  headless::PushKeyCode(0x0D);
  SetOutputPos(1, 1);
  ShortString line;
  ReadLine(line);
  ASSERT_EQ(line.length, 126);
  EXPECT_EQ(line.At(125), 'a' + 125 % 26);
  EXPECT_EQ(ScreenChar(126 - 80, 2), 'a' + 125 % 26) << "echo wraps like any output";
  EXPECT_EQ(ScreenChar(127 - 80, 2), ' ') << "the ignored characters are not echoed";
}

TEST_F(ConsoleTest, CtrlBreakEndsTheProgramOnlyWhileCheckingIsOn) {
  headless::PushCtrlBreak();
  EXPECT_EQ(headless::RunToEnd([] { ReadChar(); }), 255);

  headless::Reset();
  // With checking off, the same key press arrives as the ordinary character 0x03, and the run goes
  // on to read z and end with 0 instead of 255.
  SetBreakCheck(false);
  headless::PushCtrlBreak();
  headless::PushKeyCode('z');
  EXPECT_EQ(headless::RunToEnd([] {
              EXPECT_EQ(ReadChar(), 0x03);
              WriteText("still running");
              EXPECT_EQ(ReadChar(), 'z');
            }),
            0);
}

TEST_F(ConsoleTest, DelayTakesItsTimeOnTheClock) {
  const auto before = headless::NowUs();
  DelayMs(500);
  // The exact match holds because time is read from the headless clock, in microseconds: 500 ms is
  // 500,000.
  EXPECT_EQ(headless::NowUs() - before, 500'000);
}

TEST_F(ConsoleTest, RandomBelowIsInRangeAndRepeatableFromASeed) {
  SeedRandomWith(42);
  int counts[7] = {};
  std::uint32_t first[5];
  for (int i = 0; i < 7000; ++i) {
    const auto r = RandomBelow(7);
    ASSERT_LT(r, 7u);
    ++counts[r];
    if (i < 5) first[i] = r;
  }
  // An even spread would put about 1000 of the 7000 draws on each value; 800 leaves room for
  // chance.
  for (int c : counts) EXPECT_GT(c, 800);
  SeedRandomWith(42);
  for (auto f : first) EXPECT_EQ(RandomBelow(7), f);
  EXPECT_EQ(RandomBelow(0), 0u);
}

TEST_F(ConsoleTest, SeedRandomComesFromTheDosTime) {
  headless::SetWallTime(1, 2, 3, 4);
  SeedRandom();
  const auto a = RandomBelow(1000000);
  headless::SetWallTime(1, 2, 3, 5);
  SeedRandom();
  EXPECT_NE(RandomBelow(1000000), a);
}

TEST_F(ConsoleTest, SetTextModeClearsAndLoadsThePalette) {
  SetOutputPos(5, 5);
  WriteText("zz");
  // The cursor is hidden first, and checked to be so, so that seeing it afterwards shows that
  // SetTextMode restored its shape.
  SetCursorShape(0x20, 0);
  EXPECT_FALSE(CursorShows(CurrentTextFrame(true, true)));
  SetTextMode();
  EXPECT_EQ(ScreenCell(5, 5), 0x0720);
  EXPECT_EQ(OutputColumn(), 1);
  EXPECT_TRUE(CursorShows(CurrentTextFrame(true, true)));
}

}  // namespace

// The dialog frame: its shape for the program's three boxes, one colour draw per border character
// in drawing order (checked against a replay of the random source), and boxes that reach past the
// screen.
#include "display/frame.h"

#include <algorithm>
#include <vector>

#include "platform/pc/console.h"
#include "tests/support/headless_fixture.h"

namespace {

constexpr Cell kPoison = 0x5A2A;

struct BorderCell {
  int x, y;
  std::uint8_t character;
};

// The border characters of a box in the order they are drawn, the divider's ends included.
std::vector<BorderCell> BorderInDrawingOrder(int left, int top, int right, int bottom, int style) {
  std::vector<BorderCell> cells = {
      {left, top, 0xDA}, {right, top, 0xBF}, {left, bottom, 0xC0}, {right, bottom, 0xD9}};
  for (int x = left + 1; x < right; ++x) {
    cells.push_back({x, top, 0xC4});
    cells.push_back({x, bottom, 0xC4});
    if (style == 2) cells.push_back({x, top + 2, 0xC4});
  }
  for (int y = top + 1; y < bottom; ++y) {
    cells.push_back({left, y, 0xB3});
    cells.push_back({right, y, 0xB3});
  }
  if (style == 2) {
    cells.push_back({left, top + 2, 0xC3});
    cells.push_back({right, top + 2, 0xB4});
  }
  return cells;
}

// The screen a box must leave, built from a replay of the random source: each border cell in
// its drawn colour on black, then the title bar and the cleared inside.
std::array<Cell, kScreenCells> ExpectedScreen(const std::array<Cell, kScreenCells>& before,
                                              std::uint32_t seed, int left, int top, int right,
                                              int bottom, bool clear, int style) {
  std::array<Cell, kScreenCells> screen = before;
  auto store = [&screen](int x, int y, Cell cell) {
    if (x >= 1 && x <= 80 && y >= 1 && y <= 25) screen[(y - 1) * 80 + (x - 1)] = cell;
  };
  SeedRandomWith(seed);
  for (const BorderCell& b : BorderInDrawingOrder(left, top, right, bottom, style)) {
    const auto colour = static_cast<std::uint8_t>(RandomBelow(2) * 7 + 1);
    store(b.x, b.y, MakeScreenCell(b.character, colour));
  }
  // Huge boxes: only the part on the screen is worth visiting.
  const int first_x = std::max(left + 1, 1);
  const int last_x = std::min(right - 1, 80);
  if (style == 2) {
    for (int x = first_x; x <= last_x; ++x) store(x, top + 1, MakeScreenCell(0xB0, 0x0C));
  }
  if (clear) {
    for (int y = std::max(top + (style == 2 ? 3 : 1), 1); y <= std::min(bottom - 1, 25); ++y) {
      for (int x = first_x; x <= last_x; ++x) store(x, y, 0);
    }
  }
  return screen;
}

// The value the random source gives after this many colour draws from the seed.
std::uint32_t DrawAfter(std::uint32_t seed, std::size_t draws) {
  SeedRandomWith(seed);
  for (std::size_t i = 0; i < draws; ++i) RandomBelow(2);
  return RandomBelow(1u << 30);
}

class FrameTest : public HeadlessTest {
 protected:
  void SetUp() override {
    HeadlessTest::SetUp();
    TextScreen.fill(kPoison);
    TextAttribute = 0x9E;  // blink and a background, both to be replaced
  }
};

struct Box {
  int left, top, right, bottom;
  bool clear;
  int style;
};

// Draws the box over a poisoned screen from seed and compares every cell with the model, and the
// random source's next value with one draw per border character.
void ExpectDrawnAsTheModelSays(const Box& b, std::uint32_t seed) {
  TextScreen.fill(kPoison);
  const auto expected =
      ExpectedScreen(TextScreen, seed, b.left, b.top, b.right, b.bottom, b.clear, b.style);
  const std::size_t draws = BorderInDrawingOrder(b.left, b.top, b.right, b.bottom, b.style).size();
  SeedRandomWith(seed);
  DrawFrame(static_cast<std::uint16_t>(b.left), static_cast<std::uint16_t>(b.top),
            static_cast<std::uint16_t>(b.right), static_cast<std::uint16_t>(b.bottom), b.clear,
            static_cast<std::uint16_t>(b.style));
  const std::uint32_t next = RandomBelow(1u << 30);
  for (int i = 0; i < kScreenCells; ++i) {
    ASSERT_EQ(TextScreen[i], expected[i]) << "box at " << b.left << "," << b.top << ": column "
                                          << i % 80 + 1 << " row " << i / 80 + 1;
  }
  EXPECT_EQ(next, DrawAfter(seed, draws))
      << draws << " draws for the box at " << b.left << "," << b.top;
}

TEST_F(FrameTest, EveryBorderCharacterTakesOneDrawInDrawingOrder) {
  const Box boxes[] = {
      {1, 1, 79, 23, true, 2},    // Load File
      {7, 4, 73, 13, true, 2},    // colour dialog
      {29, 8, 51, 12, false, 1},  // clear-canvas confirmation
      {10, 5, 30, 15, false, 2},  // a titled box whose inside is kept
      {3, 3, 4, 4, true, 1},      // corners only
  };
  std::uint32_t seed = 7;
  for (const Box& b : boxes) {
    ExpectDrawnAsTheModelSays(b, seed);
    seed = seed * 31 + 5;
  }
}

TEST_F(FrameTest, LoadFileBoxShapeTitleBarAndClearedInside) {
  DrawFrame(1, 1, 79, 23, true, 2);
  EXPECT_EQ(ScreenChar(1, 1), 0xDA);
  EXPECT_EQ(ScreenChar(79, 1), 0xBF);
  EXPECT_EQ(ScreenChar(1, 23), 0xC0);
  EXPECT_EQ(ScreenChar(79, 23), 0xD9);
  EXPECT_EQ(ScreenChar(1, 3), 0xC3) << "the divider's ends, never the side";
  EXPECT_EQ(ScreenChar(79, 3), 0xB4);
  for (int x = 2; x <= 78; ++x) {
    ASSERT_EQ(ScreenCell(x, 2), 0x0CB0) << x;
    ASSERT_EQ(ScreenChar(x, 3), 0xC4) << x;
    ASSERT_EQ(ScreenCell(x, 22), 0) << x;
  }
  for (int y = 1; y <= 23; ++y) {
    const std::uint8_t a = ScreenAttr(1, y);
    ASSERT_TRUE(a == 0x01 || a == 0x08) << y;
    ASSERT_EQ(ScreenCell(80, y), kPoison) << "column 80 is never written";
  }
  for (int x = 1; x <= 80; ++x) {
    ASSERT_EQ(ScreenCell(x, 24), kPoison);
    ASSERT_EQ(ScreenCell(x, 25), kPoison);
  }
}

TEST_F(FrameTest, TwoBoxesWithTheSameArgumentsDifferOnlyInBorderColours) {
  SeedRandomWith(1);
  DrawFrame(7, 4, 73, 13, true, 2);
  const auto first = TextScreen;
  SeedRandomWith(2);
  DrawFrame(7, 4, 73, 13, true, 2);
  int differing = 0;
  for (int i = 0; i < kScreenCells; ++i) {
    ASSERT_EQ(CellCharacter(TextScreen[i]), CellCharacter(first[i]));
    if (TextScreen[i] != first[i]) ++differing;
  }
  EXPECT_GT(differing, 0);
}

TEST_F(FrameTest, ReturnsWithBlackBackgroundLastColourAndPositionAfterTheLastBorderCharacter) {
  DrawFrame(7, 4, 73, 13, true, 2);
  EXPECT_EQ(TextAttribute, 0x0C) << "the title bar's colour";
  EXPECT_EQ(OutputColumn(), 73);
  EXPECT_EQ(OutputRow(), 5);

  DrawFrame(29, 8, 51, 12, false, 1);
  EXPECT_EQ(TextAttribute, ScreenAttr(51, 11)) << "the colour of the last side character";
  EXPECT_EQ(OutputColumn(), 52);
  EXPECT_EQ(OutputRow(), 11);
}

// No arguments make the box write off the screen, wrap to another row or scroll the screen.
TEST_F(FrameTest, BoxesReachingPastTheScreenAreCutAtItsEdges) {
  const Box boxes[] = {
      {1, 1, 80, 25, false, 1},      {0, 0, 81, 26, true, 2},       {70, 20, 100, 30, true, 2},
      {60000, 60000, 2, 2, true, 2}, {5, 5, 65535, 65535, true, 1}, {40, 12, 40, 12, true, 2},
      {50, 10, 20, 5, true, 2},
  };
  for (const Box& b : boxes) ExpectDrawnAsTheModelSays(b, 99);
}

}  // namespace

// The DAC ports and the retrace status register of the emulated VGA.
#include <array>

#include "platform/pc/vga_dac.h"
#include "platform/pc/vga_status.h"
#include "tests/support/headless_fixture.h"

namespace {

using VgaTest = HeadlessTest;

// The 64 colours a VGA holds in its first DAC entries after mode 3 is set: the EGA's rgbRGB
// colours at the levels 0, 21, 42 and 63, written out entry by entry.
TEST_F(VgaTest, Mode3PaletteForAllSixtyFourEntries) {
  // The index bits, from the highest, are r, g, b at level 21 and R, G, B at level 42. Entry 0x14
  // is binary 010100: green 21 and red 42, which is the brown checked below.
  constexpr std::array<std::array<int, 3>, 64> kMode3 = {{
      {0, 0, 0},    {0, 0, 42},   {0, 42, 0},   {0, 42, 42},  {42, 0, 0},   {42, 0, 42},
      {42, 42, 0},  {42, 42, 42}, {0, 0, 21},   {0, 0, 63},   {0, 42, 21},  {0, 42, 63},
      {42, 0, 21},  {42, 0, 63},  {42, 42, 21}, {42, 42, 63}, {0, 21, 0},   {0, 21, 42},
      {0, 63, 0},   {0, 63, 42},  {42, 21, 0},  {42, 21, 42}, {42, 63, 0},  {42, 63, 42},
      {0, 21, 21},  {0, 21, 63},  {0, 63, 21},  {0, 63, 63},  {42, 21, 21}, {42, 21, 63},
      {42, 63, 21}, {42, 63, 63}, {21, 0, 0},   {21, 0, 42},  {21, 42, 0},  {21, 42, 42},
      {63, 0, 0},   {63, 0, 42},  {63, 42, 0},  {63, 42, 42}, {21, 0, 21},  {21, 0, 63},
      {21, 42, 21}, {21, 42, 63}, {63, 0, 21},  {63, 0, 63},  {63, 42, 21}, {63, 42, 63},
      {21, 21, 0},  {21, 21, 42}, {21, 63, 0},  {21, 63, 42}, {63, 21, 0},  {63, 21, 42},
      {63, 63, 0},  {63, 63, 42}, {21, 21, 21}, {21, 21, 63}, {21, 63, 21}, {21, 63, 63},
      {63, 21, 21}, {63, 21, 63}, {63, 63, 21}, {63, 63, 63},
  }};
  for (int i = 0; i < 64; ++i) {
    EXPECT_EQ(DacRegisters[i].red, kMode3[i][0]) << i;
    EXPECT_EQ(DacRegisters[i].green, kMode3[i][1]) << i;
    EXPECT_EQ(DacRegisters[i].blue, kMode3[i][2]) << i;
  }
  EXPECT_EQ(DacRegisters[0x14].green, 0x15) << "brown";
}

TEST_F(VgaTest, PortsStepRedGreenBlueAndMoveToTheNextEntry) {
  Port3C8Write(250);
  // Three writes fill entry 250 and the next three entry 251, with no new index written between
  // them.
  for (int v : {1, 2, 3, 4, 5, 6}) Port3C9Write(static_cast<std::uint8_t>(v));
  EXPECT_EQ(DacRegisters[250].blue, 3);
  EXPECT_EQ(DacRegisters[251].red, 4);
  Port3C7Write(251);
  EXPECT_EQ(Port3C9Read(), 4);
  EXPECT_EQ(Port3C9Read(), 5);
  EXPECT_EQ(Port3C9Read(), 6);
  // The first three writes go to entry 255 and the other three to entry 0.
  Port3C8Write(255);
  for (int i = 0; i < 6; ++i) Port3C9Write(0x3F);
  EXPECT_EQ(DacRegisters[0].red, 0x3F) << "the index wraps from 255 to 0";
}

TEST_F(VgaTest, AnEntryChangesOnlyWhenItsBlueIsWritten) {
  const auto changes = DacChangeCount;
  Port3C8Write(1);
  Port3C9Write(9);
  Port3C9Write(9);
  // Entry 1 starts as 0, 0, 42, so red still being 0 shows that the two values written are held
  // back.
  EXPECT_EQ(DacRegisters[1].red, 0);
  EXPECT_EQ(DacChangeCount, changes);
  Port3C9Write(9);
  EXPECT_EQ(DacRegisters[1].red, 9);
  EXPECT_GT(DacChangeCount, changes);
}

TEST_F(VgaTest, AllSixtyFourLevelsScaleToEightBitsMonotonically) {
  // Starting at -1 lets level 0 pass the strict comparison.
  int last = -1;
  for (int level = 0; level < 64; ++level) {
    // Attribute 15 takes its colour from DAC entry 0x3F, so that is the entry to change.
    Port3C8Write(0x3F);
    for (int i = 0; i < 3; ++i) Port3C9Write(static_cast<std::uint8_t>(level));
    const Rgb8 rgb = AttributeColourRgb(15);
    EXPECT_GT(rgb.red, last);
    EXPECT_EQ(rgb.red, rgb.blue);
    last = rgb.red;
  }
  EXPECT_EQ(last, 255);
  EXPECT_EQ(AttributeColourRgb(0).red, 0);
}

TEST_F(VgaTest, RetraceComesSeventyTimesASecondAndAPollingLoopNeverSpins) {
  int reads = 0;
  // The first loop leaves a retrace already under way and the second waits for the next to begin,
  // so every call ends on a starting edge. The comma operator counts each read, the last included.
  auto wait_retrace = [&reads] {
    while (++reads, Port3DARead() & 0x08) {
    }
    while (++reads, !(Port3DARead() & 0x08)) {
    }
  };
  // Lines the clock up with an edge first; otherwise the 70 waits would include a partial frame.
  wait_retrace();
  const auto start = headless::NowUs();
  reads = 0;
  for (int i = 0; i < 70; ++i) wait_retrace();
  EXPECT_EQ(headless::NowUs() - start, 70 * kFramePeriodUs);
  // Four reads a frame are at most two for each loop: one before the edge it waits for and one
  // after.
  EXPECT_LE(reads, 70 * 4) << "each read that would repeat itself sleeps to the next edge";
  EXPECT_EQ(headless::NowUs() % kFramePeriodUs, 0) << "returns right at the retrace's start";
}

}  // namespace

// Palette operations against the emulated DAC.
#include "display/palette.h"

#include "platform/pc/vga_dac.h"
#include "tests/support/headless_fixture.h"
#include "tests/support/palette_checks.h"

namespace {

using PaletteTest = HeadlessTest;

TEST_F(PaletteTest, TheDefaultPaletteIsWhatTheAttributeColoursShowAtStart) {
  // The colour goes through the attribute register first, because DAC entry k need not be the one
  // that attribute colour k shows.
  for (int k = 0; k < 16; ++k)
    EXPECT_TRUE(DacRegisters[AttributePaletteRegisters[k]] == DefaultPalette[k]) << k;
}

TEST_F(PaletteTest, SetAndGetGoThroughThePortsAndKeepSixBits) {
  // 7Fh has a seventh bit, which a six-bit DAC component cannot hold, so it must read back as 3Fh.
  // The small, different green and blue values would show up swapped channels.
  SetDacEntry(0x3C, 0x7F, 1, 2);
  std::uint8_t r, g, b;
  GetDacEntry(0x3C, r, g, b);
  EXPECT_EQ(r, 0x3F);
  EXPECT_EQ(g, 1);
  EXPECT_EQ(b, 2);
}

TEST_F(PaletteTest, BlackThenFadeInRestoresTheSavedPaletteExactlyInSixtyFourRetraces) {
  SetDacEntry(0, 5, 6, 7);  // a non-black entry 0 must come back too
  SavePalette();
  BlackPalette();
  for (const DacColour& e : DacRegisters) ASSERT_EQ(e.red + e.green + e.blue, 0);
  const auto retraces_before = headless::RetracesStarted();
  FadeIn();
  EXPECT_EQ(headless::RetracesStarted() - retraces_before, 64);
  EXPECT_TRUE(DacHolds(SavedPalette));
}

TEST_F(PaletteTest, FadeOutBlacksAllButEntryZeroAndAlwaysTakesSixtyFourRetraces) {
  SetDacEntry(0, 9, 9, 9);
  FadeOut();
  EXPECT_EQ(DacRegisters[0].red, 9);
  for (int i = 1; i < 256; ++i)
    ASSERT_EQ(DacRegisters[i].red + DacRegisters[i].green + DacRegisters[i].blue, 0);
  // Every entry but 0 is black already, so this second fade shows that the length does not depend
  // on how much there is to change.
  const auto before = headless::RetracesStarted();
  const auto time_before = headless::NowUs();
  FadeOut();  // nothing left to change
  EXPECT_EQ(headless::RetracesStarted() - before, 64);
  // 64 retraces at 70 Hz last about 914,286 us, and the tolerance is one retrace, about 14,286 us.
  EXPECT_NEAR(static_cast<double>(headless::NowUs() - time_before), 64e6 / 70, 1e6 / 70);
}

TEST_F(PaletteTest, FadeInNeverLowersAComponentAboveItsSavedValue) {
  SavePalette();
  // Red now stands above its saved 0 and blue below its saved 2Ah, so one fade must leave the
  // first alone and raise the second.
  SetDacEntry(1, 0x3F, 0, 0);  // saved entry 1 is 00 00 2A
  FadeIn();
  EXPECT_EQ(DacRegisters[1].red, 0x3F);
  EXPECT_EQ(DacRegisters[1].blue, 0x2A);
}

TEST_F(PaletteTest, EveryFadeStepIsPresentedAsAFrame) {
  SavePalette();
  BlackPalette();
  const auto frames_before = headless::FramesPresented();
  FadeIn();
  EXPECT_GE(headless::FramesPresented() - frames_before, 63);
}

}  // namespace

// The colour-depth note from the window surface's pixel format, as SDL gives it for the displays
// X servers run at.
#include "platform/window/colour_depth.h"

#include <gtest/gtest.h>

namespace {

TEST(ColourDepth, OnlyDisplaysOfFewerThan24BitsAreSaidToBeApproximate) {
  struct Case {
    int bits, bytes;
    std::string note;
  };
  const Case cases[] = {
      {8, 1, "this display has 8-bit colour; the colours are approximate"},    // a palette
      {12, 2, "this display has 12-bit colour; the colours are approximate"},  // RGB444
      {15, 2, "this display has 15-bit colour; the colours are approximate"},  // RGB555
      {16, 2, "this display has 16-bit colour; the colours are approximate"},  // RGB565
      {24, 3, ""},                                                             // RGB24
      {24, 4, ""},                                                             // RGB888
      {32, 4, ""},                                                             // ARGB8888
      {0, 2, "this display has 16-bit colour; the colours are approximate"},   // bits not given
      {0, 4, ""},
      {0, 0, ""},  // nothing known
  };
  for (const Case& c : cases)
    EXPECT_EQ(ApproximateColoursNote(c.bits, c.bytes), c.note) << c.bits << " bits, " << c.bytes;
}

}  // namespace

// The code page 437 glyph table, exhaustively, and the UTF-8 conversions.
#include "platform/cp437.h"

#include <gtest/gtest.h>

#include <set>

namespace {

TEST(Cp437, EveryByteHasItsOwnGlyphAndMapsBack) {
  std::set<char32_t> seen;
  for (int b = 1; b < 256; ++b) {
    const char32_t glyph = Cp437ToUnicode(static_cast<std::uint8_t>(b));
    EXPECT_GE(glyph, U' ') << b << ": never a control character";
    EXPECT_TRUE(seen.insert(glyph).second) << b << " shares its glyph";
    const auto back = UnicodeToCp437(glyph);
    ASSERT_TRUE(back.has_value()) << b;
    EXPECT_EQ(*back, b);
  }
  EXPECT_EQ(Cp437ToUnicode(0x00), U' ');
}

TEST(Cp437, KnownGlyphs) {
  const std::pair<int, char32_t> known[] = {
      {0x01, U'\u263A'}, {0x1F, U'\u25BC'}, {0x41, U'A'},      {0x7F, U'\u2302'}, {0x80, U'\u00C7'},
      {0x82, U'\u00E9'}, {0x9C, U'\u00A3'}, {0xB0, U'\u2591'}, {0xC4, U'\u2500'}, {0xDB, U'\u2588'},
      {0xDF, U'\u2580'}, {0xE1, U'\u00DF'}, {0xFA, U'\u00B7'}, {0xFE, U'\u25A0'}, {0xFF, U'\u00A0'},
  };
  for (const auto& [byte, glyph] : known) {
    EXPECT_EQ(Cp437ToUnicode(static_cast<std::uint8_t>(byte)), glyph) << byte;
  }
}

TEST(Cp437, ControlCharactersAndUnmappedCharacters) {
  EXPECT_EQ(UnicodeToCp437(U'\r'), 0x0D);
  EXPECT_EQ(UnicodeToCp437(0x7F), 0x7F);
  EXPECT_FALSE(UnicodeToCp437(U'\u20AC').has_value()) << "the euro sign has no CP437 form";
  EXPECT_FALSE(UnicodeToCp437(U'\U0001F600').has_value());
}

TEST(Cp437, Utf8Conversions) {
  EXPECT_EQ(Utf8ToCp437("caf\xC3\xA9.ans"), "caf\x82.ans");
  EXPECT_EQ(Cp437ToUtf8("CAF\x82.ANS"), "CAF\xC3\xA9.ANS");
  EXPECT_EQ(Utf8ToCp437("\xE2\x82\xAC"), std::string(1, static_cast<char>(kCp437Placeholder)));
  EXPECT_EQ(Utf8ToCp437("\xFF"), std::string(1, static_cast<char>(kCp437Placeholder)));
  const std::string all_bytes = [] {
    std::string s;
    for (int b = 0x20; b < 256; ++b) s.push_back(static_cast<char>(b));
    return s;
  }();
  EXPECT_EQ(Utf8ToCp437(Cp437ToUtf8(all_bytes)), all_bytes);
}

TEST(Cp437, DecodeUtf8TellsCutFromInvalid) {
  std::size_t needed = 0;
  EXPECT_FALSE(DecodeUtf8("\xE2\x96", &needed).has_value());
  EXPECT_EQ(needed, 3u) << "cut short: needs three bytes";
  EXPECT_FALSE(DecodeUtf8("\xC0\x80", &needed).has_value());
  EXPECT_EQ(needed, 0u) << "overlong: invalid";
  EXPECT_FALSE(DecodeUtf8("\xED\xA0\x80", &needed).has_value()) << "a surrogate";
  const auto d = DecodeUtf8("\xE2\x96\x91rest");
  ASSERT_TRUE(d.has_value());
  EXPECT_EQ(d->character, U'\u2591');
  EXPECT_EQ(d->length, 3u);
}

}  // namespace

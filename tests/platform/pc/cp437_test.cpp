// The code page 437 glyph table, exhaustively, and the UTF-8 conversions.
#include "platform/pc/cp437.h"

#include <gtest/gtest.h>
#include <iconv.h>

#include <set>
#include <string>

namespace {

TEST(Cp437, EveryByteHasItsOwnGlyphAndMapsBack) {
  // Inserting into the set reports whether the glyph is new, so two bytes sharing one glyph fail
  // at the second of them.
  std::set<char32_t> seen;
  // Byte 0 stays out of the loop: it shows as a space, just as 0x20 does, and would break the
  // one-to-one check.
  for (int b = 1; b < 256; ++b) {
    const char32_t glyph = Cp437ToUnicode(static_cast<std::uint8_t>(b));
    EXPECT_GE(glyph, U' ') << b << ": never a control character";
    EXPECT_TRUE(seen.insert(glyph).second) << b << " shares its glyph";
    const auto back = UnicodeToCp437(glyph);
    // This has to be an ASSERT, as the next line dereferences the optional.
    ASSERT_TRUE(back.has_value()) << b;
    EXPECT_EQ(*back, b);
  }
  EXPECT_EQ(Cp437ToUnicode(0x00), U' ');
}

// Printable ASCII and the upper half as glibc's own CP437 converter has them (they agree
// everywhere); the control range, whose glyphs glibc does not give, by hand.
TEST(Cp437, GlyphsAreThoseOfGlibcsConverterAndTheControlRangeIsThePcs) {
  iconv_t convert = iconv_open("UTF-32LE", "CP437");
  // iconv_open reports failure as -1 cast to its handle type, not as null.
  ASSERT_NE(convert, reinterpret_cast<iconv_t>(-1)) << "glibc has no CP437 converter";
  for (int b = 0x20; b < 0x100; ++b) {
    if (b == 0x7F) continue;
    char in = static_cast<char>(b);
    char32_t out = 0;
    // iconv moves both pointers and lowers both counts, so they are set up afresh for each byte.
    char* in_at = &in;
    char* out_at = reinterpret_cast<char*>(&out);
    std::size_t in_left = 1, out_left = sizeof out;
    ASSERT_NE(iconv(convert, &in_at, &in_left, &out_at, &out_left), static_cast<std::size_t>(-1))
        << b;
    EXPECT_EQ(Cp437ToUnicode(static_cast<std::uint8_t>(b)), out) << b;
  }
  iconv_close(convert);
  // The position in the string is the byte value; the leading space stands for byte 0.
  const std::u32string controls =
      U" \u263A\u263B\u2665\u2666\u2663\u2660\u2022\u25D8\u25CB\u25D9\u2642\u2640\u266A\u266B"
      U"\u263C\u25BA\u25C4\u2195\u203C\u00B6\u00A7\u25AC\u21A8\u2191\u2193\u2192\u2190\u221F"
      U"\u2194\u25B2\u25BC";
  ASSERT_EQ(controls.size(), 32u);
  for (int b = 0; b < 0x20; ++b) {
    EXPECT_EQ(Cp437ToUnicode(static_cast<std::uint8_t>(b)), controls[b]) << b;
  }
  EXPECT_EQ(Cp437ToUnicode(0x7F), U'\u2302');
}

TEST(Cp437, ControlCharactersAndUnmappedCharacters) {
  // U+000D goes to 0x0D although that byte decodes to the note U+266A, so two characters lead to
  // the same byte.
  EXPECT_EQ(UnicodeToCp437(U'\r'), 0x0D);
  EXPECT_EQ(UnicodeToCp437(0x7F), 0x7F);
  EXPECT_FALSE(UnicodeToCp437(U'\u20AC').has_value()) << "the euro sign has no CP437 form";
  EXPECT_FALSE(UnicodeToCp437(U'\U0001F600').has_value());
}

TEST(Cp437, Utf8Conversions) {
  EXPECT_EQ(Utf8ToCp437("caf\xC3\xA9.ans"), "caf\x82.ans");
  EXPECT_EQ(Cp437ToUtf8("CAF\x82.ANS"), "CAF\xC3\xA9.ANS");
  // The three bytes of the euro sign are one character and give one placeholder, not three.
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
  // The call above left needed at 3, so finding 0 proves that invalid input resets it.
  EXPECT_FALSE(DecodeUtf8("\xC0\x80", &needed).has_value());
  EXPECT_EQ(needed, 0u) << "overlong: invalid";
  EXPECT_FALSE(DecodeUtf8("\xED\xA0\x80", &needed).has_value()) << "a surrogate";
  const auto d = DecodeUtf8("\xE2\x96\x91rest");
  ASSERT_TRUE(d.has_value());
  EXPECT_EQ(d->character, U'\u2591');
  // The length covers the decoded character only; the four letters after it are not counted.
  EXPECT_EQ(d->length, 3u);
}

}  // namespace

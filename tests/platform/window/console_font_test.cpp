// PSF1 and PSF2 fonts built in the test, plain and gzipped by the system's gzip: the glyphs come
// out in order, and every font the window cannot draw with (a damaged, cut or over-large gzip
// member among them) is refused with a reason that says what is wrong with it.
#include "platform/window/console_font.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;

// Glyph g's row r in the test fonts: different for every glyph and row.
std::uint8_t Row(int g, int r) {
  return static_cast<std::uint8_t>(g * 7 + r * 31 + (g >> 3));
}

void AppendGlyphs(Bytes& font, int count, int height) {
  for (int g = 0; g < count; ++g) {
    for (int r = 0; r < height; ++r) font.push_back(Row(g, r));
  }
}

void AppendLittle32(Bytes& bytes, std::uint32_t value) {
  for (int shift = 0; shift < 32; shift += 8)
    bytes.push_back(static_cast<std::uint8_t>(value >> shift));
}

Bytes Psf1(int mode, int height, int glyphs_written) {
  Bytes font = {0x36, 0x04, static_cast<std::uint8_t>(mode), static_cast<std::uint8_t>(height)};
  AppendGlyphs(font, glyphs_written, height);
  return font;
}

struct Psf2Header {
  std::uint32_t header_size = 32, count = 256, glyph_bytes = 16, height = 16, width = 8;
};

Bytes Psf2(const Psf2Header& h, int glyphs_written = -1) {
  Bytes font = {0x72, 0xB5, 0x4A, 0x86};
  for (std::uint32_t field : {0u, h.header_size, 0u, h.count, h.glyph_bytes, h.height, h.width})
    AppendLittle32(font, field);
  font.resize(std::max<std::size_t>(font.size(), h.header_size), 0xEE);
  AppendGlyphs(font, glyphs_written < 0 ? static_cast<int>(h.count) : glyphs_written, 16);
  return font;
}

Bytes Gzipped(const Bytes& data) {
  const auto path = std::filesystem::temp_directory_path() / ("font-" + std::to_string(::getpid()));
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size()));
  Bytes out;
  if (std::FILE* pipe = ::popen(("gzip -c -9 " + path.string()).c_str(), "r")) {
    int c = 0;
    while ((c = std::fgetc(pipe)) != EOF) out.push_back(static_cast<std::uint8_t>(c));
    ::pclose(pipe);
  }
  std::filesystem::remove(path);
  return out;
}

void ExpectTestGlyphs(const Bytes& file, const char* what) {
  ConsoleFont font;
  std::string error;
  ASSERT_TRUE(ParseConsoleFont(file, font, error)) << what << ": " << error;
  for (int g = 0; g < 256; ++g) {
    for (int r = 0; r < 16; ++r) ASSERT_EQ(font.glyphs[g][r], Row(g, r)) << what << " glyph " << g;
  }
}

std::string Refusal(const Bytes& file) {
  ConsoleFont font;
  std::string error;
  return ParseConsoleFont(file, font, error) ? "(taken)" : error;
}

TEST(ConsoleFont, TakesTheFirst256GlyphsOfPsf1AndPsf2FontsPlainOrGzipped) {
  ExpectTestGlyphs(Psf1(0x00, 16, 256), "PSF1");
  ExpectTestGlyphs(Psf1(0x03, 16, 512), "PSF1 of 512 glyphs with a Unicode table flag");
  ExpectTestGlyphs(Psf2({}), "PSF2");
  ExpectTestGlyphs(Psf2({.header_size = 40, .count = 300}), "PSF2 with a longer header");
  ExpectTestGlyphs(Gzipped(Psf1(0x02, 16, 256)), "gzipped PSF1");
  ExpectTestGlyphs(Gzipped(Psf2({})), "gzipped PSF2");
}

TEST(ConsoleFont, RefusesFontsItCannotDrawWithAndSaysWhy) {
  const Bytes gzipped = Gzipped(Psf1(0, 16, 256));
  Bytes bad_crc = gzipped, bad_length = gzipped, bad_header = gzipped, trailing = gzipped;
  bad_crc[gzipped.size() - 8] ^= 0xFF;
  bad_length[gzipped.size() - 4] ^= 0x01;
  bad_header[2] = 7;  // a compression method other than deflate
  trailing.push_back(0);
  struct Case {
    const char* what;
    Bytes file;
    std::string reason;
  };
  const Case cases[] = {
      {"empty", {}, "it is not a PSF font"},
      {"text", {'h', 'e', 'l', 'l', 'o'}, "it is not a PSF font"},
      {"PSF1 8 rows high", Psf1(0, 8, 256), "the glyphs are 8 rows high, not 16"},
      {"PSF1 header cut", {0x36, 0x04, 0x00}, "the PSF1 header is truncated"},
      {"PSF1 glyphs cut", Psf1(0, 16, 255), "the glyphs are truncated"},
      {"PSF1 of 512 with 256", Psf1(1, 16, 256), "the glyphs are truncated"},
      {"PSF2 9 wide", Psf2({.glyph_bytes = 32, .width = 9}),
       "the glyphs are 9x16 pixels, not 8x16"},
      {"PSF2 14 high", Psf2({.height = 14}), "the glyphs are 8x14 pixels, not 8x16"},
      {"PSF2 glyph size", Psf2({.glyph_bytes = 17}), "a glyph takes 17 bytes, not 16"},
      {"PSF2 128 glyphs", Psf2({.count = 128}), "the font has 128 glyphs, fewer than 256"},
      {"PSF2 header size", Psf2({.header_size = 16}), "the PSF2 header size is out of range"},
      {"PSF2 glyphs cut", Psf2({}, 200), "the glyphs are truncated"},
      {"PSF2 huge count", Psf2({.count = 0xFFFFFFFF}, 256), "the glyphs are truncated"},
      {"PSF2 header cut", Bytes{0x72, 0xB5, 0x4A, 0x86, 0, 0}, "the PSF2 header is truncated"},
      {"gzip with a bad CRC", bad_crc,
       "cannot unpack it: the gzip data is corrupt (incorrect data check)"},
      {"gzip with a bad length", bad_length,
       "cannot unpack it: the gzip data is corrupt (incorrect length check)"},
      {"gzip not deflated", bad_header,
       "cannot unpack it: the gzip data is corrupt (unknown compression method)"},
      {"gzip then a byte", trailing, "cannot unpack it: there are bytes after the gzip member"},
  };
  for (const Case& c : cases) EXPECT_EQ(Refusal(c.file), c.reason) << c.what;
}

TEST(ConsoleFont, RefusesEveryCutOfAGzippedFont) {
  const Bytes gzipped = Gzipped(Psf2({}));
  ASSERT_GT(gzipped.size(), 18u);
  for (std::size_t length = 2; length < gzipped.size(); ++length) {
    const Bytes cut(gzipped.begin(), gzipped.begin() + static_cast<std::ptrdiff_t>(length));
    EXPECT_EQ(Refusal(cut), "cannot unpack it: the gzip data is truncated") << "cut at " << length;
  }
}

// A PSF2 font padded with glyphs past the 256 it uses to exactly the limit unpacks; one byte more
// is refused before the font is looked at, and so is a file of that size.
TEST(ConsoleFont, TakesAGzipMemberUpToTheLimitAndNoMore) {
  Bytes largest = Psf2({.count = 256});
  largest.resize(kMaxFontBytes, 0x5A);
  ExpectTestGlyphs(Gzipped(largest), "gzipped font of exactly the limit");
  Bytes too_large = largest;
  too_large.push_back(0x5A);
  EXPECT_EQ(Refusal(Gzipped(too_large)), "cannot unpack it: it unpacks to more than 1048576 bytes");

  const auto path =
      std::filesystem::temp_directory_path() / ("bigfont-" + std::to_string(::getpid()));
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(too_large.data()),
             static_cast<std::streamsize>(too_large.size()));
  ConsoleFont font;
  std::string error;
  EXPECT_FALSE(LoadConsoleFont(path.string(), font, error));
  EXPECT_EQ(error, path.string() + " is too large for a console font");
  std::filesystem::remove(path);
}

TEST(ConsoleFont, LoadingNamesTheFileItCouldNotUse) {
  ConsoleFont font;
  std::string error;
  EXPECT_FALSE(LoadConsoleFont("/nonexistent/font.psf.gz", font, error));
  EXPECT_EQ(error, "cannot open /nonexistent/font.psf.gz");
  const auto path =
      std::filesystem::temp_directory_path() / ("notafont-" + std::to_string(::getpid()));
  std::ofstream(path) << "not a font";
  EXPECT_FALSE(LoadConsoleFont(path.string(), font, error));
  EXPECT_EQ(error, path.string() + ": it is not a PSF font");
  std::filesystem::remove(path);
}

TEST(ConsoleFont, TheSystemConsoleFontLoadsInCodePage437Order) {
  if (!std::filesystem::exists(kDefaultConsoleFont))
    GTEST_SKIP() << kDefaultConsoleFont << " is not installed";
  ConsoleFont font;
  std::string error;
  ASSERT_TRUE(LoadConsoleFont(kDefaultConsoleFont, font, error)) << error;
  for (int r = 0; r < 16; ++r) {
    EXPECT_EQ(font.glyphs[0xDB][r], 0xFF) << "DBh is the full block";
    EXPECT_EQ(font.glyphs[0x20][r], 0x00) << "20h is the blank";
    EXPECT_EQ(font.glyphs[0xB3][r], 0x18) << "B3h is the vertical line";
  }
}

}  // namespace

// The console font parser on arbitrary bytes, plain and behind the gzip unpacker: it reads within
// its input and either takes a font or refuses with a reason. A plain font's places show the
// file's own glyphs: without a Unicode table glyph n at place n, with one any glyph of the file at
// a place (at least one), and a place without a glyph blank.
#include <cstdint>
#include <cstring>
#include <string>

#include "platform/raster/console_font.h"
#include "tests/fuzz/fuzz_support.h"

using fuzz::Check;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static ConsoleFont font;
  std::string error;
  const bool taken = ParseConsoleFont({data, size}, font, error);
  Check(taken == error.empty(), "a font taken with a reason, or refused without one");
  if (!taken || size < 2 || data[0] == 0x1F) return 0;
  // A plain PSF1 font's glyphs follow its 4-byte header; a PSF2 font's follow its header size.
  std::size_t first = 4, count = 256;
  bool table = false;
  if (data[0] == 0x72) {
    Check(size >= 32, "a PSF2 font was taken without its whole header");
    first = data[8] | data[9] << 8 | data[10] << 16 | static_cast<std::size_t>(data[11]) << 24;
    count = data[16] | data[17] << 8 | data[18] << 16 | static_cast<std::size_t>(data[19]) << 24;
    table = (data[12] & 0x01) != 0;
  } else {
    count = (data[2] & 0x01) ? 512 : 256;
    table = (data[2] & 0x06) != 0;
  }
  Check(table || count >= 256, "a font without a table was taken with fewer than 256 glyphs");
  Check(first + count * 16 <= size, "a font was taken with glyphs past its end");
  int placed = 0;
  for (int place = 0; place < 256; ++place) {
    const std::int32_t glyph = font.source[place];
    if (!table) Check(glyph == place, "a font without a table is not in code page 437 order");
    if (glyph == kNoGlyph) {
      for (std::uint8_t row : font.glyphs[place])
        Check(row == 0, "a place without a glyph shows one");
      continue;
    }
    Check(glyph >= 0 && static_cast<std::size_t>(glyph) < count,
          "a place shows no glyph of the font");
    Check(std::memcmp(font.glyphs[place].data(), data + first + glyph * std::size_t{16}, 16) == 0,
          "a place's glyph is not the file's bytes");
    ++placed;
  }
  Check(placed > 0, "a font was taken with no glyph placed");
  return 0;
}

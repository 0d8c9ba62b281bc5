// The console font parser on arbitrary bytes, plain and behind the gzip unpacker: it reads within
// its input and either takes a font whose glyphs are the file's bytes or refuses with a reason.
#include <cstdint>
#include <cstring>
#include <string>

#include "platform/window/console_font.h"
#include "tests/fuzz/fuzz_support.h"

using fuzz::Check;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static ConsoleFont font;
  std::string error;
  const bool taken = ParseConsoleFont({data, size}, font, error);
  Check(taken == error.empty(), "a font taken with a reason, or refused without one");
  if (!taken || size < 2 || data[0] == 0x1F) return 0;
  // A plain PSF1 font's glyphs follow its 4-byte header; a PSF2 font's follow its header size.
  std::size_t first = 4;
  if (data[0] == 0x72) {
    Check(size >= 32, "a PSF2 font was taken without its whole header");
    first = data[8] | data[9] << 8 | data[10] << 16 | static_cast<std::size_t>(data[11]) << 24;
  }
  Check(first + 256 * 16 <= size, "a font was taken with fewer than 256 whole glyphs");
  Check(std::memcmp(font.glyphs.data(), data + first, 256 * 16) == 0,
        "the glyphs are not the file's bytes");
  return 0;
}

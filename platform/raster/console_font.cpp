// The PSF headers and the Unicode table checked field by field before a glyph is copied; a
// gzipped font unpacked by zlib into memory first, never past kMaxFontBytes.
#include "platform/raster/console_font.h"

#define ZLIB_CONST  // next_in points at const bytes
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#ifndef TESSERAE_WITHOUT_ZLIB
#include <zlib.h>
#endif

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <string_view>
#include <vector>

#include "platform/pc/cp437.h"

namespace {

constexpr std::uint32_t kPsf2HeaderBytes = 32;

bool looks_gzipped(std::span<const std::uint8_t> bytes) {
  return bytes.size() >= 2 && bytes[0] == 0x1F && bytes[1] == 0x8B;
}

// Unpacks the one gzip member that makes up the bytes (windowBits 15 + 16: gzip framing only).
// zlib checks the header, the CRC-32 and the length; the limit is ours.
#ifdef TESSERAE_WITHOUT_ZLIB
// The web page's build has no zlib: its font is unpacked when the page is built.
bool unpack_gzip(std::span<const std::uint8_t>, std::vector<std::uint8_t>& out,
                 std::string& error) {
  out.clear();
  error = "this build reads no gzip-compressed font (unpack it with gunzip)";
  return false;
}
#else
bool unpack_gzip(std::span<const std::uint8_t> bytes, std::vector<std::uint8_t>& out,
                 std::string& error) {
  z_stream stream{};
  if (inflateInit2(&stream, 15 + 16) != Z_OK) {
    error = "zlib could not start";
    return false;
  }
  // One byte past the limit is room enough to see that the data is too large.
  constexpr std::size_t kRoom = kMaxFontBytes + 1;
  std::size_t fed = 0, produced = 0;
  bool done = false;
  out.clear();
  while (error.empty() && !done) {
    if (stream.avail_in == 0 && fed < bytes.size()) {
      const std::size_t chunk = std::min<std::size_t>(bytes.size() - fed, UINT_MAX);
      stream.next_in = bytes.data() + fed;
      stream.avail_in = static_cast<uInt>(chunk);
      fed += chunk;
    }
    if (produced == out.size()) {
      if (out.size() == kRoom) break;
      out.resize(std::min(kRoom, std::max<std::size_t>(out.size() * 2, 16384)));
    }
    stream.next_out = out.data() + produced;
    stream.avail_out = static_cast<uInt>(out.size() - produced);
    const int status = inflate(&stream, Z_NO_FLUSH);
    produced = out.size() - stream.avail_out;
    if (status == Z_STREAM_END) {
      done = true;
    } else if (status == Z_BUF_ERROR || (status == Z_OK && stream.avail_in == 0)) {
      // No progress without more input: the member stops short, unless there is more to feed.
      if (fed == bytes.size() && stream.avail_out != 0) error = "the gzip data is truncated";
    } else if (status == Z_MEM_ERROR) {
      error = "out of memory";
    } else if (status != Z_OK) {
      error = std::string("the gzip data is corrupt (") +
              (stream.msg != nullptr ? stream.msg : "no reason given") + ")";
    }
  }
  const bool trailing = stream.avail_in != 0 || fed < bytes.size();
  inflateEnd(&stream);
  if (error.empty() && produced > kMaxFontBytes)
    error = "it unpacks to more than " + std::to_string(kMaxFontBytes) + " bytes";
  if (error.empty() && trailing) error = "there are bytes after the gzip member";
  if (!error.empty()) {
    out.clear();
    return false;
  }
  out.resize(produced);
  return true;
}
#endif

std::uint32_t little32(std::span<const std::uint8_t> bytes, std::size_t at) {
  return static_cast<std::uint32_t>(bytes[at]) | static_cast<std::uint32_t>(bytes[at + 1]) << 8 |
         static_cast<std::uint32_t>(bytes[at + 2]) << 16 |
         static_cast<std::uint32_t>(bytes[at + 3]) << 24;
}

// The glyphs of a font: where the first one starts, how many there are and how long each is.
struct GlyphData {
  std::size_t first = 0;
  std::size_t count = 0;
  std::size_t glyph_bytes = kGlyphRows;
};

void copy_glyph(std::span<const std::uint8_t> bytes, const GlyphData& data, std::int32_t glyph,
                ConsoleFont& font, int place) {
  const std::size_t at = data.first + static_cast<std::size_t>(glyph) * data.glyph_bytes;
  for (std::size_t row = 0; row < kGlyphRows; ++row) font.glyphs[place][row] = bytes[at + row];
  font.source[place] = glyph;
}

// A font without a table holds its glyphs in code page 437 order.
void take_in_order(std::span<const std::uint8_t> bytes, const GlyphData& data, ConsoleFont& font) {
  for (int place = 0; place < 256; ++place) copy_glyph(bytes, data, place, font, place);
}

// The best glyph found so far for each place. A glyph of the place's own index that lists its
// character comes first (a font in code page 437 order keeps every glyph where it is), then the
// first glyph listing the character, then the first listing another form of it (beta for sharp s).
struct Placement {
  std::array<std::int32_t, 256> glyph;
  std::array<int, 256> rank;
  Placement() {
    glyph.fill(kNoGlyph);
    rank.fill(INT_MAX);
  }
};

void offer_at(Placement& placement, int place, std::int32_t glyph, int rank) {
  if (rank < placement.rank[place]) {
    placement.rank[place] = rank;
    placement.glyph[place] = glyph;
  }
}

// Glyph glyph's table entry lists character c.
void offer(Placement& placement, std::int32_t glyph, char32_t c) {
  // The blank of 00h is the space's glyph.
  if (c == U' ') offer_at(placement, 0, glyph, glyph == 0 ? 0 : 1);
  const auto place = UnicodeToCp437(c);
  if (!place) return;
  if (Cp437ToUnicode(*place) == c) {
    offer_at(placement, *place, glyph, glyph == *place ? 0 : 1);
  } else if (c >= 0x80) {
    // Below 80h the only characters without a glyph are the controls, which show none.
    offer_at(placement, *place, glyph, 2);
  }
}

bool take_placed(std::span<const std::uint8_t> bytes, const GlyphData& data,
                 const Placement& placement, ConsoleFont& font, std::string& error) {
  font.glyphs = {};
  bool any = false;
  for (int place = 0; place < 256; ++place) {
    font.source[place] = kNoGlyph;
    if (placement.glyph[place] == kNoGlyph) continue;
    copy_glyph(bytes, data, placement.glyph[place], font, place);
    any = true;
  }
  if (!any) error = "none of its glyphs is a code page 437 character";
  return any;
}

// PSF1's table: for each glyph, 16-bit characters, then sequences each after FFFEh, then FFFFh.
bool place_psf1(std::span<const std::uint8_t> bytes, const GlyphData& data, ConsoleFont& font,
                std::string& error) {
  Placement placement;
  std::size_t at = data.first + data.count * data.glyph_bytes;
  for (std::size_t glyph = 0; glyph < data.count; ++glyph) {
    bool in_sequence = false;
    for (;;) {
      if (bytes.size() - at < 2) {
        error = "the Unicode table is truncated";
        return false;
      }
      const auto c = static_cast<char32_t>(bytes[at] | bytes[at + 1] << 8);
      at += 2;
      if (c == 0xFFFF) break;
      if (c == 0xFFFE) in_sequence = true;
      // A sequence is a character with combining marks: no single place shows it.
      if (!in_sequence) offer(placement, static_cast<std::int32_t>(glyph), c);
    }
  }
  return take_placed(bytes, data, placement, font, error);
}

// PSF2's table: for each glyph, UTF-8 characters, then sequences each after FEh, then FFh (bytes
// that UTF-8 never holds).
bool place_psf2(std::span<const std::uint8_t> bytes, const GlyphData& data, ConsoleFont& font,
                std::string& error) {
  Placement placement;
  std::size_t at = data.first + data.count * data.glyph_bytes;
  for (std::size_t glyph = 0; glyph < data.count; ++glyph) {
    bool in_sequence = false;
    for (;;) {
      if (at == bytes.size()) {
        error = "the Unicode table is truncated";
        return false;
      }
      if (bytes[at] == 0xFF) {
        ++at;
        break;
      }
      if (bytes[at] == 0xFE) in_sequence = true;
      if (in_sequence) {
        ++at;
        continue;
      }
      const auto decoded =
          DecodeUtf8({reinterpret_cast<const char*>(bytes.data()) + at, bytes.size() - at});
      if (!decoded) {
        error = "the Unicode table holds bytes that are not UTF-8";
        return false;
      }
      offer(placement, static_cast<std::int32_t>(glyph), decoded->character);
      at += decoded->length;
    }
  }
  return take_placed(bytes, data, placement, font, error);
}

bool parse_psf1(std::span<const std::uint8_t> bytes, ConsoleFont& font, std::string& error) {
  if (bytes.size() < 4) {
    error = "the PSF1 header is truncated";
    return false;
  }
  const std::size_t height = bytes[3];
  if (height != kGlyphRows) {
    error = "the glyphs are " + std::to_string(height) + " rows high, not 16";
    return false;
  }
  const GlyphData data{.first = 4, .count = (bytes[2] & 0x01) ? 512u : 256u};
  if (bytes.size() - data.first < data.count * data.glyph_bytes) {
    error = "the glyphs are truncated";
    return false;
  }
  // Mode bit 1 says there is a table; bit 2, that it holds sequences, which needs one too.
  if ((bytes[2] & 0x06) != 0) return place_psf1(bytes, data, font, error);
  take_in_order(bytes, data, font);
  return true;
}

bool parse_psf2(std::span<const std::uint8_t> bytes, ConsoleFont& font, std::string& error) {
  if (bytes.size() < kPsf2HeaderBytes) {
    error = "the PSF2 header is truncated";
    return false;
  }
  const std::uint32_t header_size = little32(bytes, 8);
  const bool has_table = (little32(bytes, 12) & 0x01) != 0;
  const std::uint32_t glyph_count = little32(bytes, 16);
  const std::uint32_t glyph_bytes = little32(bytes, 20);
  const std::uint32_t height = little32(bytes, 24);
  const std::uint32_t width = little32(bytes, 28);
  if (width != 8 || height != kGlyphRows) {
    error = "the glyphs are " + std::to_string(width) + "x" + std::to_string(height) +
            " pixels, not 8x16";
    return false;
  }
  if (glyph_bytes != kGlyphRows) {
    error = "a glyph takes " + std::to_string(glyph_bytes) + " bytes, not 16";
    return false;
  }
  // With a table the glyphs are placed by it, and there may be fewer than 256.
  if (glyph_count < 256 && !has_table) {
    error = "the font has " + std::to_string(glyph_count) + " glyphs, fewer than 256";
    return false;
  }
  if (header_size < kPsf2HeaderBytes || header_size > bytes.size()) {
    error = "the PSF2 header size is out of range";
    return false;
  }
  // 64-bit, so that a huge count cannot wrap around.
  const std::uint64_t glyphs_size = std::uint64_t{glyph_count} * glyph_bytes;
  if (bytes.size() - header_size < glyphs_size) {
    error = "the glyphs are truncated";
    return false;
  }
  const GlyphData data{.first = header_size, .count = glyph_count};
  if (has_table) return place_psf2(bytes, data, font, error);
  take_in_order(bytes, data, font);
  return true;
}

// What a path that is not a regular file names instead.
std::string not_a_file(mode_t mode) {
  if (S_ISDIR(mode)) return "it is a folder, not a font file";
  if (S_ISFIFO(mode)) return "it is a FIFO, not a font file";
  if (S_ISCHR(mode) || S_ISBLK(mode)) return "it is a device, not a font file";
  if (S_ISSOCK(mode)) return "it is a socket, not a font file";
  return "it is not a regular file";
}

// The whole of a regular file of at most kMaxFontBytes; on failure why says what is wrong.
bool read_font_file(const std::string& path, std::vector<std::uint8_t>& bytes, std::string& why) {
  // Not blocking, so that opening a FIFO returns at once and is refused below.
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) {
    const int open_errno = errno;
    struct stat st {};
    // A socket cannot be opened at all: ENXIO's words would not say what it is.
    why = ::stat(path.c_str(), &st) == 0 && S_ISSOCK(st.st_mode) ? not_a_file(st.st_mode)
                                                                 : std::strerror(open_errno);
    return false;
  }
  struct stat st {};
  if (::fstat(fd, &st) != 0) {
    why = std::strerror(errno);
  } else if (!S_ISREG(st.st_mode)) {
    why = not_a_file(st.st_mode);
  } else if (static_cast<std::uint64_t>(st.st_size) > kMaxFontBytes) {
    why = "it is too large for a console font";
  }
  // Read one byte past the limit, in case the file grew since fstat.
  while (why.empty() && bytes.size() <= kMaxFontBytes) {
    std::uint8_t chunk[16384];
    const ssize_t count = ::read(fd, chunk, sizeof chunk);
    if (count < 0 && errno == EINTR) continue;
    if (count < 0) why = std::strerror(errno);
    if (count <= 0) break;
    bytes.insert(bytes.end(), chunk, chunk + count);
  }
  ::close(fd);
  if (why.empty() && bytes.size() > kMaxFontBytes) why = "it is too large for a console font";
  return why.empty();
}

bool is_missing(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) != 0 && (errno == ENOENT || errno == ENOTDIR);
}

}  // namespace

bool ParseConsoleFont(std::span<const std::uint8_t> bytes, ConsoleFont& font, std::string& error) {
  std::vector<std::uint8_t> unpacked;
  if (looks_gzipped(bytes)) {
    std::string why;
    if (!unpack_gzip(bytes, unpacked, why)) {
      error = "cannot unpack it: " + why;
      return false;
    }
    bytes = unpacked;
  }
  if (bytes.size() >= 2 && bytes[0] == 0x36 && bytes[1] == 0x04)
    return parse_psf1(bytes, font, error);
  if (bytes.size() >= 4 && bytes[0] == 0x72 && bytes[1] == 0xB5 && bytes[2] == 0x4A &&
      bytes[3] == 0x86)
    return parse_psf2(bytes, font, error);
  error = "it is not a PSF font";
  return false;
}

bool LoadConsoleFont(const std::string& path, ConsoleFont& font, std::string& error) {
  std::vector<std::uint8_t> bytes;
  std::string why;
  if (!read_font_file(path, bytes, why) || !ParseConsoleFont(bytes, font, why)) {
    error = path + ": " + why;
    return false;
  }
  return true;
}

int FillMissingGlyphs(ConsoleFont& font, const ConsoleFont& from) {
  int missing = 0;
  for (int place = 0; place < 256; ++place) {
    if (font.source[place] != kNoGlyph) continue;
    if (from.source[place] == kNoGlyph) {
      ++missing;
      continue;
    }
    font.glyphs[place] = from.glyphs[place];
    font.source[place] = kFallbackGlyph;
  }
  return missing;
}

bool LoadChosenConsoleFont(const char* chosen, const std::string& default_path, ConsoleFont& font,
                           std::string& error, std::string& note) {
  note.clear();
  const bool own = chosen != nullptr && *chosen != '\0';
  const std::string path = own ? chosen : default_path;
  std::string why;
  if (!LoadConsoleFont(path, font, why)) {
    const std::string variable = kConsoleFontVariable;
    if (own) {
      error = "cannot use the font in " + variable + ", " + why + "; unset " + variable +
              " for the default font, or set it to an 8x16 PSF console font";
    } else if (is_missing(path)) {
      error = "cannot use the console font " + why + "; install the package " +
              kConsoleFontPackage + ", which provides it";
    } else {
      error = "cannot use the console font " + why + "; reinstall the package " +
              kConsoleFontPackage + ", or set " + variable + " to an 8x16 PSF console font";
    }
    return false;
  }
  int missing = static_cast<int>(std::count(font.source.begin(), font.source.end(), kNoGlyph));
  if (missing == 0) return true;
  std::string fallback_why;
  if (path != default_path) {
    ConsoleFont fallback;
    if (LoadConsoleFont(default_path, fallback, fallback_why))
      missing = FillMissingGlyphs(font, fallback);
  }
  if (missing == 0) return true;
  note = "the console font " + path + " has no glyph for " + std::to_string(missing) +
         " of the 256 code page 437 characters, which show blank";
  if (!fallback_why.empty()) note += " (the default font cannot fill them: " + fallback_why + ")";
  return true;
}

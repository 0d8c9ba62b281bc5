// The PSF headers checked field by field before a glyph is copied; a gzipped font unpacked by
// zlib into memory first, never past kMaxFontBytes.
#include "platform/window/console_font.h"

#define ZLIB_CONST  // next_in points at const bytes
#include <zlib.h>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <vector>

namespace {

constexpr std::uint32_t kPsf2HeaderBytes = 32;

bool looks_gzipped(std::span<const std::uint8_t> bytes) {
  return bytes.size() >= 2 && bytes[0] == 0x1F && bytes[1] == 0x8B;
}

// Unpacks the one gzip member that makes up the bytes (windowBits 15 + 16: gzip framing only).
// zlib checks the header, the CRC-32 and the length; the limit is ours.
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

std::uint32_t little32(std::span<const std::uint8_t> bytes, std::size_t at) {
  return static_cast<std::uint32_t>(bytes[at]) | static_cast<std::uint32_t>(bytes[at + 1]) << 8 |
         static_cast<std::uint32_t>(bytes[at + 2]) << 16 |
         static_cast<std::uint32_t>(bytes[at + 3]) << 24;
}

void copy_glyphs(std::span<const std::uint8_t> bytes, std::size_t first, ConsoleFont& font) {
  for (std::size_t g = 0; g < 256; ++g) {
    for (std::size_t row = 0; row < kGlyphRows; ++row)
      font.glyphs[g][row] = bytes[first + g * kGlyphRows + row];
  }
}

bool parse_psf1(std::span<const std::uint8_t> bytes, ConsoleFont& font, std::string& error) {
  if (bytes.size() < 4) {
    error = "the PSF1 header is truncated";
    return false;
  }
  const std::size_t glyph_count = (bytes[2] & 0x01) ? 512 : 256;
  const std::size_t height = bytes[3];
  if (height != kGlyphRows) {
    error = "the glyphs are " + std::to_string(height) + " rows high, not 16";
    return false;
  }
  if (bytes.size() - 4 < glyph_count * height) {
    error = "the glyphs are truncated";
    return false;
  }
  copy_glyphs(bytes, 4, font);
  return true;
}

bool parse_psf2(std::span<const std::uint8_t> bytes, ConsoleFont& font, std::string& error) {
  if (bytes.size() < kPsf2HeaderBytes) {
    error = "the PSF2 header is truncated";
    return false;
  }
  const std::uint32_t header_size = little32(bytes, 8);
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
  if (glyph_count < 256) {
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
  copy_glyphs(bytes, header_size, font);
  return true;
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
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (file == nullptr) {
    error = "cannot open " + path;
    return false;
  }
  // A font is small: a file that is larger than the unpacking limit is no font.
  std::vector<std::uint8_t> bytes;
  std::uint8_t chunk[4096];
  std::size_t count = 0;
  while ((count = std::fread(chunk, 1, sizeof chunk, file)) > 0) {
    bytes.insert(bytes.end(), chunk, chunk + count);
    if (bytes.size() > kMaxFontBytes) break;
  }
  const bool read_failed = std::ferror(file) != 0;
  std::fclose(file);
  if (read_failed) {
    error = "cannot read " + path;
    return false;
  }
  if (bytes.size() > kMaxFontBytes) {
    error = path + " is too large for a console font";
    return false;
  }
  std::string why;
  if (!ParseConsoleFont(bytes, font, why)) {
    error = path + ": " + why;
    return false;
  }
  return true;
}

// PSF1 and PSF2 fonts built in the test, plain and gzipped by the system's gzip: the glyphs come
// out in order, or at their code page 437 places by the font's Unicode table with the missing ones
// from the default font; every font the window cannot draw with (a damaged, cut or over-large gzip
// member, a FIFO, a folder among them) is refused with a reason that says what is wrong with it.
#include "platform/raster/console_font.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <vector>

#include "platform/pc/cp437.h"
#include "tests/support/processes.h"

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
  std::uint32_t header_size = 32, count = 256, glyph_bytes = 16, height = 16, width = 8, flags = 0;
};

Bytes Psf2(const Psf2Header& h, int glyphs_written = -1) {
  Bytes font = {0x72, 0xB5, 0x4A, 0x86};
  for (std::uint32_t field :
       {0u, h.header_size, h.flags, h.count, h.glyph_bytes, h.height, h.width})
    AppendLittle32(font, field);
  font.resize(std::max<std::size_t>(font.size(), h.header_size), 0xEE);
  AppendGlyphs(font, glyphs_written < 0 ? static_cast<int>(h.count) : glyphs_written, 16);
  return font;
}

// Each glyph's entry in a Unicode table: its characters, and after each kSequence a sequence.
constexpr char32_t kSequence = 0xFFFE;
using Table = std::vector<std::vector<char32_t>>;

// A PSF1 font of 256 glyphs (512 for a longer table) with the table and sequences flags.
Bytes Psf1WithTable(const Table& table) {
  const int count = table.size() > 256 ? 512 : 256;
  Bytes font = Psf1(count == 512 ? 0x07 : 0x06, 16, count);
  for (std::size_t g = 0; g < static_cast<std::size_t>(count); ++g) {
    for (char32_t c : g < table.size() ? table[g] : std::vector<char32_t>{}) {
      font.push_back(static_cast<std::uint8_t>(c));
      font.push_back(static_cast<std::uint8_t>(c >> 8));
    }
    font.insert(font.end(), {0xFF, 0xFF});
  }
  return font;
}

// A PSF2 font of as many glyphs as the table has entries, with its table in UTF-8.
Bytes Psf2WithTable(const Table& table) {
  Bytes font = Psf2({.count = static_cast<std::uint32_t>(table.size()), .flags = 1});
  for (const auto& entry : table) {
    for (char32_t c : entry) {
      char utf8[4];
      if (c == kSequence) {
        font.push_back(0xFE);
      } else {
        font.insert(font.end(), utf8, utf8 + AppendUtf8(c, utf8));
      }
    }
    font.push_back(0xFF);
  }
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
    ASSERT_EQ(font.source[g], g) << what;
    for (int r = 0; r < 16; ++r) ASSERT_EQ(font.glyphs[g][r], Row(g, r)) << what << " glyph " << g;
  }
}

// Where each code page 437 place's glyph came from: the file's glyph of that index, or none.
struct Placed {
  int place;
  std::int32_t glyph;
};

void ExpectPlaced(const ConsoleFont& font, std::span<const Placed> expected, const char* what) {
  for (const Placed& p : expected) {
    EXPECT_EQ(font.source[p.place], p.glyph) << what << ": place " << std::hex << p.place;
    for (int r = 0; r < 16; ++r) {
      const std::uint8_t row = p.glyph == kNoGlyph ? 0 : Row(p.glyph, r);
      ASSERT_EQ(font.glyphs[p.place][r], row) << what << ": place " << std::hex << p.place;
    }
  }
}

std::string Refusal(const Bytes& file) {
  ConsoleFont font;
  std::string error;
  return ParseConsoleFont(file, font, error) ? "(taken)" : error;
}

TEST(ConsoleFont, TakesTheFirst256GlyphsOfPsf1AndPsf2FontsPlainOrGzipped) {
  ExpectTestGlyphs(Psf1(0x00, 16, 256), "PSF1");
  ExpectTestGlyphs(Psf1(0x01, 16, 512), "PSF1 of 512 glyphs");
  ExpectTestGlyphs(Psf2({}), "PSF2");
  ExpectTestGlyphs(Psf2({.header_size = 40, .count = 300}), "PSF2 with a longer header");
  ExpectTestGlyphs(Gzipped(Psf1(0x00, 16, 256)), "gzipped PSF1");
  ExpectTestGlyphs(Gzipped(Psf2({})), "gzipped PSF2");
}

TEST(ConsoleFont, RefusesFontsItCannotDrawWithAndSaysWhy) {
  const Bytes gzipped = Gzipped(Psf1(0, 16, 256));
  Bytes bad_crc = gzipped, bad_length = gzipped, bad_header = gzipped, trailing = gzipped;
  bad_crc[gzipped.size() - 8] ^= 0xFF;
  bad_length[gzipped.size() - 4] ^= 0x01;
  bad_header[2] = 7;  // a compression method other than deflate
  trailing.push_back(0);
  Bytes psf1_table_cut = Psf1WithTable({{U'A'}}), psf2_table_cut = Psf2WithTable({{U'A'}});
  psf1_table_cut.pop_back();
  psf2_table_cut.pop_back();
  Bytes not_utf8 = Psf2WithTable({{U'A'}});
  not_utf8[32 + 16] = 0x80;  // a continuation byte where the entry's first character starts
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
      {"PSF1 with the table flag and no table", Psf1(0x02, 16, 256),
       "the Unicode table is truncated"},
      {"PSF1 table cut", psf1_table_cut, "the Unicode table is truncated"},
      {"PSF2 table cut", psf2_table_cut, "the Unicode table is truncated"},
      {"PSF2 table not UTF-8", not_utf8, "the Unicode table holds bytes that are not UTF-8"},
      {"table of Cyrillic only", Psf2WithTable({{U'\u0416'}, {U'\u0417'}}),
       "none of its glyphs is a code page 437 character"},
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
  EXPECT_EQ(error, path.string() + ": it is too large for a console font");
  std::filesystem::remove(path);
}

// A Latin-1 ordered font (glyph g is U+00gg) with the awkward entries real fonts have: several
// characters on one glyph, one character on several glyphs, sequences, other forms of a glyph.
Table Latin1Table() {
  Table table(256);
  for (char32_t g = 0x20; g < 0x100; ++g) table[g] = {g};
  table[0xC5] = {U'\u00C5', U'\u212B'};  // A with ring, and the angstrom sign
  table[0x03] = {U'\u00E8'};             // listed here first, and again at E8h
  table[0x05] = {U'\u2302'};             // listed here first, and again at its own place
  table[0x7F] = {U'\u007F', U'\u2302'};
  table[0x06] = {U'\u2665', kSequence, U'\u2666', U'\u0301', kSequence, U'\u2663', U'\u0301'};
  table[0x07] = {kSequence, U'\u263B', U'\u0301'};
  table[0x08] = {U'\u03B2'};  // beta before the sharp s at DFh
  table[0x09] = {U'\u2126'};  // the ohm sign, with no capital omega anywhere
  return table;
}

constexpr Placed kLatin1Placed[] = {
    {0x41, 0x41},     {0x82, 0xE9},      // A; e acute from its Latin-1 place
    {0x00, 0x20},     {0xFF, 0xA0},      // 00h is the space's blank; FFh the no-break space
    {0x8F, 0xC5},                        // the glyph of two characters
    {0x8A, 0x03},                        // the first glyph that lists the character
    {0x7F, 0x7F},                        // before it, the glyph at the place's own index
    {0x03, 0x06},     {0x04, kNoGlyph},  // a glyph's own character, not its sequences
    {0x05, kNoGlyph}, {0x02, kNoGlyph},
    {0xE1, 0xDF},     {0xEA, 0x09},      // the character itself first, else another form of it
    {0x01, kNoGlyph}, {0xB3, kNoGlyph},  // none: no smiley, no box drawing
};

TEST(ConsoleFont, PlacesEachGlyphOfAFontWithAUnicodeTableAtItsCodePage437Place) {
  const Table latin1 = Latin1Table();
  for (const auto& [what, file] : {std::pair{"PSF1", Psf1WithTable(latin1)},
                                   {"PSF2", Psf2WithTable(latin1)},
                                   {"gzipped PSF2", Gzipped(Psf2WithTable(latin1))}}) {
    ConsoleFont font;
    std::string error;
    ASSERT_TRUE(ParseConsoleFont(file, font, error)) << what << ": " << error;
    ExpectPlaced(font, kLatin1Placed, what);
  }
}

TEST(ConsoleFont, ATableReachesPast256GlyphsAndNeedsNot256) {
  Table large(512);
  large[0x41] = {U'A'};
  large[300] = {U'\u2588'};
  constexpr Placed kLarge[] = {{0x41, 0x41}, {0xDB, 300}, {0x42, kNoGlyph}};
  const Table small = {{U'A'}, {U'B'}, {U'\u00E9'}};
  constexpr Placed kSmall[] = {{0x41, 0}, {0x42, 1}, {0x82, 2}, {0x43, kNoGlyph}};
  struct Case {
    const char* what;
    Bytes file;
    std::span<const Placed> placed;
  };
  const Case cases[] = {{"PSF1 of 512", Psf1WithTable(large), kLarge},
                        {"PSF2 of 512", Psf2WithTable(large), kLarge},
                        {"PSF2 of 3", Psf2WithTable(small), kSmall}};
  for (const Case& c : cases) {
    ConsoleFont font;
    std::string error;
    ASSERT_TRUE(ParseConsoleFont(c.file, font, error)) << c.what << ": " << error;
    ExpectPlaced(font, c.placed, c.what);
  }
}

// LoadConsoleFont's error from a child process, as the user nobody when asked and we are root;
// nullopt when it had not answered within two seconds (killed then) or could not run.
std::optional<std::string> LoadErrorInChild(const std::string& path, bool unprivileged = false) {
  int fds[2];
  if (pipe(fds) != 0) return std::nullopt;
  const pid_t pid = fork();
  if (pid == 0) {
    close(fds[0]);
    if (unprivileged && geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0)) _exit(255);
    ConsoleFont font;
    std::string error;
    LoadConsoleFont(path, font, error);
    if (write(fds[1], error.data(), error.size()) < 0) _exit(254);
    _exit(0);
  }
  close(fds[1]);
  std::string text;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
  bool ended = false;
  while (!ended) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    pollfd ready{.fd = fds[0], .events = POLLIN, .revents = 0};
    if (left.count() <= 0 || poll(&ready, 1, static_cast<int>(left.count())) <= 0) break;
    char block[512];
    const ssize_t n = read(fds[0], block, sizeof block);
    if (n > 0) text.append(block, static_cast<std::size_t>(n));
    ended = n <= 0;
  }
  close(fds[0]);
  if (!ended) kill(pid, SIGKILL);
  int status = 0;
  waitpid(pid, &status, 0);
  if (!ended || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return std::nullopt;
  return text;
}

TEST(ConsoleFont, OnlyARegularFileIsReadAndEveryRefusalNamesTheFileAndWhy) {
  ScratchFolder folder("console-font");
  const std::string fifo = (folder.path() / "fifo").string();
  ASSERT_EQ(mkfifo(fifo.c_str(), 0644), 0);
  const std::string socket_path = (folder.path() / "socket").string();
  const int sock = socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  socket_path.copy(address.sun_path, sizeof address.sun_path - 1);
  ASSERT_EQ(bind(sock, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
  const std::string text = (folder.path() / "text.psf").string();
  std::ofstream(text) << "not a font";
  struct Case {
    std::string path;
    std::string reason;
  };
  const Case cases[] = {
      {fifo, "it is a FIFO, not a font file"},
      {folder.path().string(), "it is a folder, not a font file"},
      {"/dev/null", "it is a device, not a font file"},
      {socket_path, "it is a socket, not a font file"},
      {(folder.path() / "missing.psf").string(), "No such file or directory"},
      {(folder.path() / "text.psf" / "font.psf").string(), "Not a directory"},
      {text, "it is not a PSF font"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(LoadErrorInChild(c.path).value_or("(no answer within 2 s)"),
              c.path + ": " + c.reason);
  }
  close(sock);

  // Root reads any file: the permission counts only for another user.
  const std::string secret = (folder.path() / "secret.psf").string();
  std::ofstream(secret) << "a font";
  chmod(secret.c_str(), 0000);
  const auto unreadable = LoadErrorInChild(secret, true);
  if (!unreadable) GTEST_SKIP() << "no unprivileged user to run as";
  EXPECT_EQ(*unreadable, secret + ": Permission denied");
}

// The default font in code page 437 order, its glyphs unlike the test fonts' (every bit turned).
Bytes DefaultTestFont() {
  Bytes font = Psf1(0x00, 16, 256);
  for (std::size_t i = 4; i < font.size(); ++i) font[i] ^= 0xFF;
  return font;
}

void WriteFont(const std::filesystem::path& path, const Bytes& bytes) {
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()),
             static_cast<std::streamsize>(bytes.size()));
}

TEST(ConsoleFont, TheChosenFontsMissingGlyphsComeFromTheDefaultFont) {
  ScratchFolder folder("console-font");
  const std::string latin1 = (folder.path() / "latin1.psf").string();
  const std::string fallback = (folder.path() / "default.psf").string();
  WriteFont(latin1, Psf1WithTable(Latin1Table()));
  WriteFont(fallback, DefaultTestFont());
  ConsoleFont font;
  std::string error, note;
  ASSERT_TRUE(LoadChosenConsoleFont(latin1.c_str(), fallback, font, error, note)) << error;
  EXPECT_EQ(note, "");
  for (int place = 0; place < 256; ++place) {
    const Placed* own = nullptr;
    for (const Placed& p : kLatin1Placed) own = p.place == place && p.glyph >= 0 ? &p : own;
    if (own != nullptr) {
      EXPECT_EQ(font.source[place], own->glyph) << place;
    }
    if (own != nullptr || font.source[place] >= 0) continue;
    EXPECT_EQ(font.source[place], kFallbackGlyph) << place;
    for (int r = 0; r < 16; ++r)
      ASSERT_EQ(font.glyphs[place][r], static_cast<std::uint8_t>(~Row(place, r))) << place;
  }
}

TEST(ConsoleFont, TheChosenFontsMessagesNameTheFileTheFaultAndWhatToDo) {
  ScratchFolder folder("console-font");
  const std::string small = (folder.path() / "small.psf").string();
  const std::string fallback = (folder.path() / "default.psf").string();
  const std::string broken = (folder.path() / "broken.psf").string();
  const std::string missing = (folder.path() / "missing.psf").string();
  const std::string fifo = (folder.path() / "fifo").string();
  WriteFont(small, Psf2WithTable({{U'A'}, {U'B'}, {U'\u00E9'}}));
  WriteFont(fallback, DefaultTestFont());
  std::ofstream(broken) << "not a font";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0644), 0);
  const std::string blank =
      " has no glyph for 253 of the 256 code page 437 characters, which show blank";
  const std::string user_advice =
      "; unset TESSERAE_VGA_FONT for the default font, or set it to an 8x16 PSF console font";
  struct Case {
    const char* chosen;
    std::string default_path;
    std::string error;  // "" when it loads
    std::string note;
  };
  const Case cases[] = {
      {nullptr, fallback, "", ""},
      {"", small, "", "the console font " + small + blank},
      {small.c_str(), fallback, "", ""},
      {small.c_str(), missing, "",
       "the console font " + small + blank + " (the default font cannot fill them: " + missing +
           ": No such file or directory)"},
      {nullptr, missing,
       "cannot use the console font " + missing +
           ": No such file or directory; install the package console-data, which provides it",
       ""},
      {nullptr, broken,
       "cannot use the console font " + broken +
           ": it is not a PSF font; reinstall the package console-data, or set TESSERAE_VGA_FONT "
           "to an 8x16 PSF console font",
       ""},
      {fifo.c_str(), fallback,
       "cannot use the font in TESSERAE_VGA_FONT, " + fifo + ": it is a FIFO, not a font file" +
           user_advice,
       ""},
      {missing.c_str(), fallback,
       "cannot use the font in TESSERAE_VGA_FONT, " + missing + ": No such file or directory" +
           user_advice,
       ""},
  };
  for (const Case& c : cases) {
    ConsoleFont font;
    std::string error, note = "(left over)";
    const bool loaded = LoadChosenConsoleFont(c.chosen, c.default_path, font, error, note);
    const std::string what =
        std::string(c.chosen ? c.chosen : "(none)") + " over " + c.default_path;
    EXPECT_EQ(loaded, c.error.empty()) << what;
    EXPECT_EQ(loaded ? note : error, loaded ? c.note : c.error) << what;
  }
}

// A PSF1 file's 256 glyphs read without the code under test: gzip's own unpacking, the 4-byte
// header skipped.
Bytes RawGlyphs(const std::string& path) {
  Bytes bytes;
  if (std::FILE* pipe = ::popen(("gzip -dc " + path).c_str(), "r")) {
    int c = 0;
    while ((c = std::fgetc(pipe)) != EOF) bytes.push_back(static_cast<std::uint8_t>(c));
    ::pclose(pipe);
  }
  if (bytes.size() < 4 + 256 * 16 || bytes[0] != 0x36 || bytes[1] != 0x04) return {};
  return {bytes.begin() + 4, bytes.begin() + 4 + 256 * 16};
}

bool SameGlyph(const ConsoleFont& font, int place, const Bytes& raw, int glyph) {
  return std::equal(font.glyphs[place].begin(), font.glyphs[place].end(), raw.begin() + glyph * 16);
}

// Its Unicode table places every glyph where the file has it: the window draws as it did before
// it read tables, and as the headless PC's pixel tests expect.
TEST(ConsoleFont, TheSystemConsoleFontKeepsEveryGlyphWhereTheFileHasIt) {
  if (!std::filesystem::exists(kDefaultConsoleFont))
    GTEST_SKIP() << kDefaultConsoleFont << " is not installed";
  const Bytes raw = RawGlyphs(kDefaultConsoleFont);
  ASSERT_FALSE(raw.empty()) << "not a PSF1 font";
  ConsoleFont font;
  std::string error, note;
  ASSERT_TRUE(LoadChosenConsoleFont(nullptr, kDefaultConsoleFont, font, error, note)) << error;
  EXPECT_EQ(note, "");
  for (int place = 0; place < 256; ++place)
    EXPECT_TRUE(SameGlyph(font, place, raw, place)) << place;
  for (int r = 0; r < 16; ++r) {
    EXPECT_EQ(font.glyphs[0xDB][r], 0xFF) << "DBh is the full block";
    EXPECT_EQ(font.glyphs[0xB3][r], 0x18) << "B3h is the vertical line";
  }
}

TEST(ConsoleFont, ALatin1SystemFontDrawsCodePage437WithTheDefaultFontsGlyphsForTheRest) {
  const std::string latin1 = "/usr/share/consolefonts/lat1-16.psf.gz";
  if (!std::filesystem::exists(latin1) || !std::filesystem::exists(kDefaultConsoleFont))
    GTEST_SKIP() << latin1 << " or " << kDefaultConsoleFont << " is not installed";
  const Bytes raw = RawGlyphs(latin1), raw_default = RawGlyphs(kDefaultConsoleFont);
  ASSERT_FALSE(raw.empty() || raw_default.empty());
  ConsoleFont font;
  std::string error, note;
  ASSERT_TRUE(LoadChosenConsoleFont(latin1.c_str(), kDefaultConsoleFont, font, error, note))
      << error;
  EXPECT_EQ(note, "");
  EXPECT_TRUE(SameGlyph(font, 0x82, raw, 0xE9)) << "82h is that font's e acute";
  EXPECT_TRUE(SameGlyph(font, 0x41, raw, 0x41)) << "41h is that font's A";
  EXPECT_TRUE(SameGlyph(font, 0x01, raw_default, 0x01)) << "01h is the default font's smiley";
  EXPECT_FALSE(SameGlyph(font, 0x82, raw, 0x82)) << "the file's 82h is another glyph";
}

}  // namespace

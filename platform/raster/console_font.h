// The glyphs the window draws the text screen with, read at run time from the system's console
// font: a PSF file (version 1 or 2, gzip-compressed or not) of 8x16 glyphs. A font with a Unicode
// table may hold its glyphs in any order (Latin-1, Unicode): each is put at its code page 437
// place (sequences skipped), and the places it has no glyph for are filled from the default
// font. Files and unpacked data are 1 MiB at most; only regular files are read (a FIFO or a device
// is refused without waiting). No font data is built into the program.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

// Where the font is looked for, the package that provides it, and the variable that names another.
inline constexpr const char* kDefaultConsoleFont = "/usr/share/consolefonts/default8x16.psf.gz";
inline constexpr const char* kConsoleFontPackage = "console-data";
inline constexpr const char* kConsoleFontVariable = "TESSERAE_VGA_FONT";

inline constexpr int kGlyphRows = 16;

// A console font is a few kilobytes: a file, or a gzip member's data, larger than this is refused.
inline constexpr std::size_t kMaxFontBytes = std::size_t{1} << 20;

// What a code page 437 place shows besides one of the file's glyphs (source >= 0).
inline constexpr std::int32_t kNoGlyph = -1;        // the font has none: the place is blank
inline constexpr std::int32_t kFallbackGlyph = -2;  // taken from another font (FillMissingGlyphs)

// 256 glyphs of 16 rows, one for each code page 437 byte; in each row bit 7 is the leftmost of
// the 8 columns.
struct ConsoleFont {
  std::array<std::array<std::uint8_t, kGlyphRows>, 256> glyphs{};
  // For each place, the index of the file's glyph it shows, or kNoGlyph, or kFallbackGlyph.
  std::array<std::int32_t, 256> source{};
};

// Reads a PSF file's glyphs (a gzip member is unpacked first, through zlib, which checks its CRC
// and length; the member must end the bytes). Only 8-wide, 16-high glyphs are taken. Without a
// Unicode table the font must have at least 256 glyphs, in code page 437 order; of more, the first
// 256. With one, each place gets the glyph whose table entry holds that place's character (a
// glyph of the same index first, then the first that lists it, then one of the character's
// other forms); sequences of several characters are skipped. On failure error says why.
bool ParseConsoleFont(std::span<const std::uint8_t> bytes, ConsoleFont& font, std::string& error);

// The same from a file, which must be a regular file (a FIFO or a device is refused without
// waiting on it). error is "PATH: reason", with the system's words where it gave them.
bool LoadConsoleFont(const std::string& path, ConsoleFont& font, std::string& error);

// Copies into every place font has no glyph for the glyph from has there; the number of places
// still without one.
int FillMissingGlyphs(ConsoleFont& font, const ConsoleFont& from);

// The font the window and the PNG export draw with: the one chosen (TESSERAE_VGA_FONT's value;
// null or empty for the default), its missing glyphs from the default font. On failure error is
// one line that names the file, says what is wrong with it and what to do; note is a line to show
// when places stay blank, else empty.
bool LoadChosenConsoleFont(const char* chosen, const std::string& default_path, ConsoleFont& font,
                           std::string& error, std::string& note);

// The glyphs the window draws the text screen with, read at run time from the system's console
// font: a PSF file (version 1 or 2, gzip-compressed or not) of 8x16 glyphs in code page 437 order.
// No font data is built into the program.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

// Where the font is looked for, and the package that provides it.
inline constexpr const char* kDefaultConsoleFont = "/usr/share/consolefonts/default8x16.psf.gz";
inline constexpr const char* kConsoleFontPackage = "console-data";

inline constexpr int kGlyphRows = 16;

// A console font is a few kilobytes: a file, or a gzip member's data, larger than this is refused.
inline constexpr std::size_t kMaxFontBytes = std::size_t{1} << 20;

// 256 glyphs of 16 rows; in each row bit 7 is the leftmost of the 8 columns.
struct ConsoleFont {
  std::array<std::array<std::uint8_t, kGlyphRows>, 256> glyphs{};
};

// Reads a PSF file's glyphs (a gzip member is unpacked first, through zlib, which checks its CRC
// and length; the member must end the bytes). Only 8-wide, 16-high glyphs with at
// least 256 of them are taken; of more than 256, the first 256. On failure error says why.
bool ParseConsoleFont(std::span<const std::uint8_t> bytes, ConsoleFont& font, std::string& error);

// The same, from a file; error also names a file that cannot be read.
bool LoadConsoleFont(const std::string& path, ConsoleFont& font, std::string& error);

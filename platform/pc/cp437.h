// Code page 437: the glyph of every byte as a Unicode character, and back. The screen, the keyboard
// and the file names all pass through here.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// The Unicode character that shows byte b on a PC screen. 00h shows as a blank; 01h..1Fh and 7Fh
// are the PC's graphic glyphs (smileys, arrows, the house), never control codes.
char32_t Cp437ToUnicode(std::uint8_t b);

// The byte whose glyph is this character, if it has one. Besides each glyph above, the ASCII
// characters 00h..1Fh and 7Fh map to themselves, so control characters from a keyboard stay what
// they are.
std::optional<std::uint8_t> UnicodeToCp437(char32_t c);

// Appends the UTF-8 form of c to out; returns the number of bytes written (1..4).
int AppendUtf8(char32_t c, char* out);

// Decodes one UTF-8 character from the front of text. Returns the character and its length, or
// nullopt when the front is not (yet) a whole valid character: needed says how many bytes the
// character needs if the text is merely cut short, 0 when it is invalid.
struct Utf8Decoded {
  char32_t character;
  std::size_t length;
};
std::optional<Utf8Decoded> DecodeUtf8(std::string_view text, std::size_t* needed = nullptr);

// The CP437 form of a UTF-8 text; a character with no CP437 form becomes the placeholder byte, and
// a byte that is not valid UTF-8 becomes it too.
inline constexpr std::uint8_t kCp437Placeholder = 0xA8;  // the inverted question mark
std::string Utf8ToCp437(std::string_view utf8);
// The same into out (replacing what it held), so that converting name after name reuses one buffer.
void Utf8ToCp437(std::string_view utf8, std::string& out);

// The UTF-8 form of a CP437 text, glyph by glyph.
std::string Cp437ToUtf8(std::string_view cp437);

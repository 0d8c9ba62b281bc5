// Key strokes, terminal bytes and terminal kinds as a person reads them ("Alt-F5",
// "ESC [ 1 5 ; 3 ~", "256 colours"), for failure messages, the GetParam() texts of parameterised
// tests and their names. gtest alone prints these as numbers or as the bytes of the object.
#pragma once

#include <cstdint>
#include <iosfwd>
#include <span>
#include <string>
#include <string_view>

#include "platform/pc/keyboard_buffer.h"
#include "platform/terminal/input_decoder.h"
#include "platform/terminal/terminal_kind.h"

// A key stroke by the name of its key: "Alt-F5", "Esc", "Ctrl-C", "'a' (61h)". Two different
// strokes never get the same name, so tests may compare the names instead of the strokes.
std::string KeyStrokeName(KeyStroke key);

// Key strokes one after another, "Esc, Up", or "nothing".
std::string KeyStrokeNames(std::span<const KeyStroke> keys);

// A key code as ReadKeyCode gives it (a character below 256, 256 + scan code above), by the name
// of its key; as distinct as the codes.
std::string KeyCodeName(std::uint16_t key_code);

// A key code as part of a test name: "y", "Esc", "AltX", "Char2Bh".
std::string KeyCodeTestName(std::uint16_t key_code);

// Bytes one by one, spaced: control bytes by their ASCII names (ESC, CR, LF, BEL, NUL, DEL; SP for
// the space), printable ones as themselves, the rest as two lower-case hex digits: "ESC [ 1 ; 3 P",
// "c3 a9". "nothing" when empty.
std::string ReadableBytes(std::string_view bytes);

// Words as a gtest name: letters and digits only, each word capitalised, apostrophes dropped
// ("the help screen's fade" is "TheHelpScreensFade").
std::string TestNameOf(std::string_view words);

// gtest finds these by the parameter's type.
void PrintTo(KeyStroke key, std::ostream* out);
void PrintTo(TerminalFamily family, std::ostream* out);
void PrintTo(ColourDepth depth, std::ostream* out);
void PrintTo(TerminalReply::Kind kind, std::ostream* out);

#include "tests/support/readable.h"

#include <array>
#include <cctype>
#include <ostream>

#include "platform/pc/cp437.h"

namespace {

// value in digits hex digits, upper-case with an h after it as the PC's books write codes, or
// lower-case and bare as a hex dump writes bytes.
std::string Hex(unsigned value, int digits, bool pc_style = true) {
  const char* const digit_chars = pc_style ? "0123456789ABCDEF" : "0123456789abcdef";
  std::string text;
  for (int shift = 4 * (digits - 1); shift >= 0; shift -= 4) {
    text += digit_chars[value >> shift & 0xF];
  }
  return pc_style ? text + "h" : text;
}

// The extended keys (character 0) this PC knows, by scan code; empty where none.
std::array<std::string, 256> BuildExtendedNames() {
  std::array<std::string, 256> names{};
  const auto letters = [&](int first_scan, const char* row) {
    for (int i = 0; row[i] != '\0'; ++i) names[first_scan + i] = std::string("Alt-") + row[i];
  };
  letters(0x10, "QWERTYUIOP");
  letters(0x1E, "ASDFGHJKL");
  letters(0x2C, "ZXCVBNM");
  for (int n = 1; n <= 10; ++n) {
    const std::string f = "F" + std::to_string(n);
    names[0x3A + n] = f;
    names[0x53 + n] = "Shift-" + f;
    names[0x5D + n] = "Ctrl-" + f;
    names[0x67 + n] = "Alt-" + f;
    names[0x77 + n] = "Alt-" + std::to_string(n % 10);
  }
  const char* const f11_f12[] = {"F11",      "F12",      "Shift-F11", "Shift-F12",
                                 "Ctrl-F11", "Ctrl-F12", "Alt-F11",   "Alt-F12"};
  for (int i = 0; i < 8; ++i) names[0x85 + i] = f11_f12[i];
  const std::pair<int, const char*> others[] = {
      {0x0F, "Shift-Tab"},  {0x47, "Home"},        {0x48, "Up"},          {0x49, "PgUp"},
      {0x4B, "Left"},       {0x4D, "Right"},       {0x4F, "End"},         {0x50, "Down"},
      {0x51, "PgDn"},       {0x52, "Insert"},      {0x53, "Delete"},      {0x73, "Ctrl-Left"},
      {0x74, "Ctrl-Right"}, {0x75, "Ctrl-End"},    {0x76, "Ctrl-PgDn"},   {0x77, "Ctrl-Home"},
      {0x82, "Alt-Minus"},  {0x83, "Alt-Equals"},  {0x84, "Ctrl-PgUp"},   {0x8D, "Ctrl-Up"},
      {0x91, "Ctrl-Down"},  {0x92, "Ctrl-Insert"}, {0x93, "Ctrl-Delete"},
  };
  for (const auto& [scan_code, name] : others) names[scan_code] = name;
  return names;
}

std::string ExtendedKeyName(std::uint8_t scan_code) {
  static const std::array<std::string, 256> names = BuildExtendedNames();
  if (!names[scan_code].empty()) return names[scan_code];
  return "extended key " + Hex(scan_code, 2);
}

// A character typed, never by a key's name, so that it stays apart from the keys that bring the
// same byte with their own scan code: "'a' (61h)", "'é' (82h)", "Ctrl-A (01h)".
std::string CharacterName(std::uint8_t character) {
  const std::string code = " (" + Hex(character, 2) + ")";
  if (character >= 0x01 && character <= 0x1A) {
    return std::string("Ctrl-") + static_cast<char>('A' + character - 1) + code;
  }
  char glyph[4];
  const int length = AppendUtf8(Cp437ToUnicode(character), glyph);
  return "'" + std::string(glyph, static_cast<std::size_t>(length)) + "'" + code;
}

// The keys whose character byte has a name of its own.
const char* CharacterKeyName(std::uint8_t character) {
  switch (character) {
    case 0x08: return "Backspace";
    case 0x09: return "Tab";
    case 0x0D: return "Enter";
    case 0x1B: return "Esc";
    default: return nullptr;
  }
}

}  // namespace

std::string KeyStrokeName(KeyStroke key) {
  if (key.character == 0) return ExtendedKeyName(key.scan);
  struct Named {
    KeyStroke key;
    const char* name;
  };
  static const Named named[] = {
      {{0x08, 0x0E}, "Backspace"},  {{0x09, 0x0F}, "Tab"}, {{0x0D, 0x1C}, "Enter"},
      {{0x0A, 0x1C}, "Ctrl-Enter"}, {{0x1B, 0x01}, "Esc"}, {{0x03, 0x2E}, "Ctrl-C"},
  };
  for (const Named& n : named) {
    if (n.key.character == key.character && n.key.scan == key.scan) return n.name;
  }
  if (key.scan == 0) return CharacterName(key.character);
  return CharacterName(key.character) + " with scan code " + Hex(key.scan, 2);
}

std::string KeyStrokeNames(std::span<const KeyStroke> keys) {
  if (keys.empty()) return "nothing";
  std::string text;
  for (KeyStroke key : keys) {
    if (!text.empty()) text += ", ";
    text += KeyStrokeName(key);
  }
  return text;
}

std::string KeyCodeName(std::uint16_t key_code) {
  if (key_code >= 0x200) return "key code " + Hex(key_code, 4);
  if (key_code >= 0x100) return ExtendedKeyName(static_cast<std::uint8_t>(key_code - 0x100));
  const auto character = static_cast<std::uint8_t>(key_code);
  if (const char* name = CharacterKeyName(character)) return name;
  return CharacterName(character);
}

std::string KeyCodeTestName(std::uint16_t key_code) {
  if (key_code < 0x80 && std::isalnum(key_code)) return std::string(1, static_cast<char>(key_code));
  if (key_code < 0x100 && CharacterKeyName(static_cast<std::uint8_t>(key_code)) == nullptr) {
    return "Char" + Hex(key_code, 2);
  }
  return TestNameOf(KeyCodeName(key_code));
}

std::string ReadableBytes(std::string_view bytes) {
  static const char* const kControlNames[32] = {
      "NUL", "SOH", "STX", "ETX", "EOT", "ENQ", "ACK", "BEL", "BS",  "HT",  "LF",
      "VT",  "FF",  "CR",  "SO",  "SI",  "DLE", "DC1", "DC2", "DC3", "DC4", "NAK",
      "SYN", "ETB", "CAN", "EM",  "SUB", "ESC", "FS",  "GS",  "RS",  "US"};
  if (bytes.empty()) return "nothing";
  std::string text;
  for (char c : bytes) {
    const auto byte = static_cast<unsigned char>(c);
    if (!text.empty()) text += ' ';
    if (byte < 0x20) {
      text += kControlNames[byte];
    } else if (byte == ' ') {
      text += "SP";
    } else if (byte == 0x7F) {
      text += "DEL";
    } else if (byte < 0x7F) {
      text += c;
    } else {
      text += Hex(byte, 2, false);
    }
  }
  return text;
}

std::string TestNameOf(std::string_view words) {
  std::string name;
  bool word_start = true;
  for (char c : words) {
    const auto u = static_cast<unsigned char>(c);
    if (c == '\'') continue;
    if (u >= 0x80 || !std::isalnum(u)) {
      word_start = true;
      continue;
    }
    name += word_start ? static_cast<char>(std::toupper(u)) : c;
    word_start = false;
  }
  return name;
}

void PrintTo(KeyStroke key, std::ostream* out) {
  *out << KeyStrokeName(key);
}

void PrintTo(TerminalFamily family, std::ostream* out) {
  switch (family) {
    case TerminalFamily::kXterm: *out << "the xterm family"; return;
    case TerminalFamily::kRxvt: *out << "rxvt"; return;
    case TerminalFamily::kLinuxConsole: *out << "the Linux console"; return;
    case TerminalFamily::kTmux: *out << "tmux"; return;
    case TerminalFamily::kScreen: *out << "GNU screen"; return;
  }
  *out << "terminal family " << static_cast<int>(family);
}

void PrintTo(ColourDepth depth, std::ostream* out) {
  switch (depth) {
    case ColourDepth::kTrueColour: *out << "true colour"; return;
    case ColourDepth::k256: *out << "256 colours"; return;
    case ColourDepth::k16: *out << "16 colours"; return;
  }
  *out << "colour depth " << static_cast<int>(depth);
}

void PrintTo(TerminalReply::Kind kind, std::ostream* out) {
  switch (kind) {
    case TerminalReply::Kind::kPrimaryAttributes: *out << "primary attributes (DA1)"; return;
    case TerminalReply::Kind::kSecondaryAttributes: *out << "secondary attributes (DA2)"; return;
    case TerminalReply::Kind::kVersion: *out << "version (XTVERSION)"; return;
    case TerminalReply::Kind::kModeReport: *out << "mode report (DECRPM)"; return;
    case TerminalReply::Kind::kKeyboardFlags: *out << "keyboard protocol flags"; return;
    case TerminalReply::Kind::kCursorPosition: *out << "cursor position report"; return;
    case TerminalReply::Kind::kStatusString: *out << "status string (DECRQSS)"; return;
  }
  *out << "reply kind " << static_cast<int>(kind);
}

// The key tables of the terminal families and the decoder that matches bytes against them.
// Escape sequences are looked up in the family's table; characters, the ESC prefix of Alt and the
// terminal's replies are decoded by rule. Whatever matches nothing is dropped, never typed.
#include "platform/terminal/key_decoder.h"

#include <algorithm>
#include <array>
#include <stdexcept>
#include <utility>

#include "platform/cp437.h"

namespace {

constexpr char kEscape = '\x1b';
// A control sequence or string longer than this is not a key and not a reply we asked for: no
// more of it is kept, and the rest is dropped as it comes.
constexpr std::size_t kMaxSequence = 512;

// A key as the PC gives it plain, with Shift, with Ctrl and with Alt.
struct PcKey {
  std::uint8_t plain, shift, ctrl, alt;
};

// The enhanced keyboard's codes for the cursor block (Shift changes nothing there).
constexpr PcKey kUpKey{0x48, 0x48, 0x8D, 0x98};
constexpr PcKey kDownKey{0x50, 0x50, 0x91, 0xA0};
constexpr PcKey kRightKey{0x4D, 0x4D, 0x74, 0x9D};
constexpr PcKey kLeftKey{0x4B, 0x4B, 0x73, 0x9B};
constexpr PcKey kHomeKey{0x47, 0x47, 0x77, 0x97};
constexpr PcKey kEndKey{0x4F, 0x4F, 0x75, 0x9F};
constexpr PcKey kPgUpKey{0x49, 0x49, 0x84, 0x99};
constexpr PcKey kPgDnKey{0x51, 0x51, 0x76, 0xA1};
constexpr PcKey kInsertKey{0x52, 0x52, 0x92, 0xA2};
constexpr PcKey kDeleteKey{0x53, 0x53, 0x93, 0xA3};

// Function key n, 1..12.
constexpr PcKey FunctionKey(int n) {
  if (n == 11) return {0x85, 0x87, 0x89, 0x8B};
  if (n == 12) return {0x86, 0x88, 0x8A, 0x8C};
  const auto i = static_cast<std::uint8_t>(n - 1);
  return {static_cast<std::uint8_t>(scan::kF1 + i), static_cast<std::uint8_t>(scan::kShiftF1 + i),
          static_cast<std::uint8_t>(scan::kCtrlF1 + i),
          static_cast<std::uint8_t>(scan::kAltF1 + i)};
}

// Function key n with Shift held, as rxvt and the Linux console send it (as F(n+10)).
constexpr PcKey ShiftedFunctionKey(int n) {
  PcKey key = FunctionKey(n);
  key.plain = key.shift;
  return key;
}

// xterm's modifier parameter: 1 + (1 Shift | 2 Alt | 4 Ctrl | 8 Meta). Alt wins, as on the PC.
KeyStroke WithModifier(PcKey key, int parameter) {
  const int bits = parameter - 1;
  if (bits & (2 | 8)) return {0, key.alt};
  if (bits & 4) return {0, key.ctrl};
  if (bits & 1) return {0, key.shift};
  return {0, key.plain};
}

constexpr int kFirstModifier = 2, kLastModifier = 16;

// No row is longer than this (CSI 34;16~); the matcher looks at no more bytes.
constexpr std::size_t kLongestRow = 8;

std::vector<KeyRow> BuildTable(TerminalFamily family) {
  std::vector<KeyRow> rows;
  auto add = [&rows](std::string bytes, KeyStroke key) { rows.push_back({std::move(bytes), key}); };
  const std::string csi = "\x1b[";
  const std::string ss3 = "\x1bO";

  // Keys named by a final letter: CSI X and SS3 X (the latter in cursor-key application mode),
  // xterm's CSI 1;m X with modifiers. F1..F4 also come as SS3 1;m X (old VTE) and SS3 m X.
  struct Lettered {
    char final;
    PcKey key;
  };
  for (const Lettered& k : {Lettered{'A', kUpKey},
                            {'B', kDownKey},
                            {'C', kRightKey},
                            {'D', kLeftKey},
                            {'H', kHomeKey},
                            {'F', kEndKey}}) {
    add(csi + k.final, {0, k.key.plain});
    add(ss3 + k.final, {0, k.key.plain});
    for (int m = kFirstModifier; m <= kLastModifier; ++m) {
      add(csi + "1;" + std::to_string(m) + k.final, WithModifier(k.key, m));
    }
  }
  for (int n = 1; n <= 4; ++n) {
    const char final = static_cast<char>('P' + n - 1);
    add(ss3 + final, {0, FunctionKey(n).plain});
    for (int m = kFirstModifier; m <= kLastModifier; ++m) {
      add(csi + "1;" + std::to_string(m) + final, WithModifier(FunctionKey(n), m));
      add(ss3 + "1;" + std::to_string(m) + final, WithModifier(FunctionKey(n), m));
      add(ss3 + std::to_string(m) + final, WithModifier(FunctionKey(n), m));
    }
  }
  // rxvt: Shift-arrows CSI a..d, Ctrl-arrows SS3 a..d; the modifier is dropped.
  for (const Lettered& k :
       {Lettered{'a', kUpKey}, {'b', kDownKey}, {'c', kRightKey}, {'d', kLeftKey}}) {
    add(csi + k.final, {0, k.key.plain});
    add(ss3 + k.final, {0, k.key.plain});
  }
  // The Linux console's F1..F5.
  for (int n = 1; n <= 5; ++n) add(csi + "[" + static_cast<char>('A' + n - 1), {0, FunctionKey(n).plain});
  // st's Insert and Delete outside keypad application mode.
  add(csi + "4h", {0, scan::kInsert});
  add(csi + "P", {0, scan::kDelete});
  add(csi + "Z", {0, scan::kTab});  // Shift-Tab

  // Keys named by a number: CSI n~, with xterm's CSI n;m~ and rxvt's suffixes $ (Shift),
  // ^ (Ctrl) and @ (Ctrl-Shift) for modifiers.
  struct Numbered {
    int n;
    PcKey key;
  };
  std::vector<Numbered> numbered = {
      {1, kHomeKey},
      {2, kInsertKey},
      {3, kDeleteKey},
      {4, kEndKey},
      {5, kPgUpKey},
      {6, kPgDnKey},
      {7, kHomeKey},
      {8, kEndKey},
      {11, FunctionKey(1)},
      {12, FunctionKey(2)},
      {13, FunctionKey(3)},
      {14, FunctionKey(4)},
      {15, FunctionKey(5)},
      {17, FunctionKey(6)},
      {18, FunctionKey(7)},
      {19, FunctionKey(8)},
      {20, FunctionKey(9)},
      {21, FunctionKey(10)},
      // F13..F20: Shift-F3..Shift-F10 where Shift adds ten; nobody sends them otherwise.
      {25, ShiftedFunctionKey(3)},
      {26, ShiftedFunctionKey(4)},
      {28, ShiftedFunctionKey(5)},
      {29, ShiftedFunctionKey(6)},
      {31, ShiftedFunctionKey(7)},
      {32, ShiftedFunctionKey(8)},
      {33, ShiftedFunctionKey(9)},
      {34, ShiftedFunctionKey(10)}};
  // CSI 23~ and 24~ are F11 and F12, except where Shift-F1 and Shift-F2 send them.
  if (family == TerminalFamily::kRxvt || family == TerminalFamily::kLinuxConsole) {
    numbered.push_back({23, ShiftedFunctionKey(1)});
    numbered.push_back({24, ShiftedFunctionKey(2)});
  } else {
    numbered.push_back({23, FunctionKey(11)});
    numbered.push_back({24, FunctionKey(12)});
  }
  for (const Numbered& k : numbered) {
    const std::string number = csi + std::to_string(k.n);
    add(number + "~", {0, k.key.plain});
    for (int m = kFirstModifier; m <= kLastModifier; ++m) {
      add(number + ";" + std::to_string(m) + "~", WithModifier(k.key, m));
    }
    add(number + "$", {0, k.key.shift});
    add(number + "^", {0, k.key.ctrl});
    add(number + "@", {0, k.key.ctrl});
  }

  // The keypad in application mode, left on by an earlier program: its characters and Enter.
  add(ss3 + "M", {0x0D, scan::kEnter});
  const std::string_view keypad_finals = "Xjklmnopqrstuvwxy";
  const std::string_view keypad_characters = "=*+,-./0123456789";
  for (std::size_t i = 0; i < keypad_finals.size(); ++i) {
    add(ss3 + keypad_finals[i], {static_cast<std::uint8_t>(keypad_characters[i]), 0});
  }
  std::sort(rows.begin(), rows.end(),
            [](const KeyRow& a, const KeyRow& b) { return a.bytes < b.bytes; });
  for (const KeyRow& row : rows) {
    if (row.bytes.size() > kLongestRow)
      throw std::logic_error("a key row longer than the matcher looks");
  }
  return rows;
}

// The PC scan codes of the letter keys, A..Z, which Alt-letter reports.
constexpr std::array<std::uint8_t, 26> kLetterScans = {
    0x1E, 0x30, 0x2E, 0x20, 0x12, 0x21, 0x22, 0x23, 0x17, 0x24, 0x25, 0x26, 0x32,
    0x31, 0x18, 0x19, 0x10, 0x13, 0x1F, 0x14, 0x16, 0x2F, 0x11, 0x2D, 0x15, 0x2C};

// What one step of decoding found at the front of the bytes.
struct Step {
  // kSkip: the start of a sequence too long to keep; the rest is skipped as it comes.
  enum class Kind { kIncomplete, kKey, kReply, kDrop, kSkipCsi, kSkipString } kind;
  std::size_t length = 0;
  KeyStroke key{};
  TerminalReply reply{};
};

Step Incomplete() {
  return {Step::Kind::kIncomplete};
}
Step Key(KeyStroke key, std::size_t length) {
  return {Step::Kind::kKey, length, key};
}
Step Drop(std::size_t length) {
  return {Step::Kind::kDrop, length};
}
Step Reply(TerminalReply reply, std::size_t length) {
  return {Step::Kind::kReply, length, {}, std::move(reply)};
}

constexpr KeyStroke kEscKey{0x1B, scan::kEsc};

// A sequence without its end in the first scanned bytes of s: wait for more, unless no more
// bytes will come, or it is longer than is kept: then those bytes go and the rest is skipped up
// to the sequence's end, however far that is.
Step Unfinished(std::string_view s, std::size_t scanned, bool expired, Step::Kind skip) {
  if (scanned >= kMaxSequence) return {skip, scanned};
  return expired ? Drop(s.size()) : Incomplete();
}

bool IsParameterOrIntermediate(unsigned char b) {
  return b >= 0x20 && b <= 0x3F;
}
bool IsFinal(unsigned char b) {
  return b >= 0x40 && b <= 0x7E;
}

Step DecodePlain(std::string_view s, bool expired);

// Decimal digits, at most six; -1 for anything else.
int ParseNumber(std::string_view digits) {
  int value = 0;
  for (char d : digits) {
    if (d < '0' || d > '9' || value > 100000) return -1;
    value = value * 10 + (d - '0');
  }
  return digits.empty() ? -1 : value;
}

// The keyboard protocol's CSI code[:alternates] [; modifiers[:event] [; text]] u, as it sends
// the keys that are ambiguous otherwise: Esc, and keys with Alt or Ctrl. Each becomes the key the
// legacy bytes would have given; a release, Super and Hyper, and keys the PC lacks give nothing.
Step ProtocolKey(std::string_view body, std::size_t length) {
  const std::size_t semicolon = body.find(';');
  std::string_view code_text = body.substr(0, semicolon);
  code_text = code_text.substr(0, code_text.find(':'));
  std::string_view modifier_text =
      semicolon == std::string_view::npos ? std::string_view() : body.substr(semicolon + 1);
  modifier_text = modifier_text.substr(0, modifier_text.find(';'));
  const std::size_t colon = modifier_text.find(':');
  if (colon != std::string_view::npos) {
    if (modifier_text.substr(colon + 1) == "3") return Drop(length);  // a key released
    modifier_text = modifier_text.substr(0, colon);
  }
  const int code = ParseNumber(code_text);
  const int modifiers = modifier_text.empty() ? 1 : ParseNumber(modifier_text);
  if (code < 0 || modifiers < 1) return Drop(length);
  const int bits = (modifiers - 1) & ~(64 | 128);  // Caps Lock and Num Lock change nothing here
  if (bits & (8 | 16)) return Drop(length);        // Super, Hyper
  const bool alt = (bits & (2 | 32)) != 0;         // Alt, Meta
  const bool ctrl = (bits & 4) != 0;

  switch (code) {
    case 27:
      return Key(kEscKey, length);
    case 13:
      return alt ? Drop(length)
                 : Key({static_cast<std::uint8_t>(ctrl ? 0x0A : 0x0D), scan::kEnter}, length);
    case 9:
      return alt ? Drop(length) : Key({0x09, scan::kTab}, length);
    case 127:
    case 8:
      return alt ? Drop(length) : Key({0x08, scan::kBackspace}, length);
    default:
      break;
  }
  char32_t character = static_cast<char32_t>(code);
  if ((bits & 1) && character >= U'a' && character <= U'z') character -= 0x20;
  const std::optional<std::uint8_t> byte =
      character < 0x80 ? std::optional<std::uint8_t>(static_cast<std::uint8_t>(character))
                       : UnicodeToCp437(character);
  if (!byte || *byte < 0x20) return Drop(length);
  if (alt) {
    const std::optional<KeyStroke> key = AltKey({*byte, 0});
    return key ? Key(*key, length) : Drop(length);
  }
  if (ctrl) {
    // What the legacy Ctrl combinations send: the character's control code.
    if (*byte < 0x40 || *byte > 0x7F) return Drop(length);
    const char control = static_cast<char>(*byte & 0x1F);
    if (control == kEscape) return Key(kEscKey, length);
    Step step = DecodePlain(std::string_view(&control, 1), true);
    step.length = length;
    return step;
  }
  return *byte == 0x7F ? Drop(length) : Key({*byte, 0}, length);
}

// A complete CSI sequence that is no key of the table: one of the replies we ask for, a key of
// the keyboard protocol, or nothing.
Step ClassifyCsi(std::string_view body, char final, std::size_t length) {
  if (final == 'c' && body.starts_with('?')) {
    return Reply({TerminalReply::Kind::kPrimaryAttributes, std::string(body.substr(1))}, length);
  }
  if (final == 'c' && body.starts_with('>')) {
    return Reply({TerminalReply::Kind::kSecondaryAttributes, std::string(body.substr(1))}, length);
  }
  if (final == 'y' && body.starts_with('?') && body.ends_with('$')) {
    const std::string_view numbers = body.substr(1, body.size() - 2);
    const std::size_t semicolon = numbers.find(';');
    if (semicolon == std::string_view::npos) return Drop(length);
    const int mode = ParseNumber(numbers.substr(0, semicolon));
    const int value = ParseNumber(numbers.substr(semicolon + 1));
    if (mode < 0 || value < 0) return Drop(length);
    TerminalReply reply{TerminalReply::Kind::kModeReport, {}, mode, value};
    return Reply(std::move(reply), length);
  }
  if (final == 'u' && body.starts_with('?')) {
    const int flags = ParseNumber(body.substr(1));
    if (flags < 0) return Drop(length);
    return Reply({TerminalReply::Kind::kKeyboardFlags, {}, 0, flags}, length);
  }
  if (final == 'u') return ProtocolKey(body, length);
  if (final == 'R' && !body.empty() && body[0] >= '0' && body[0] <= '9') {
    const std::size_t semicolon = body.find(';');
    if (semicolon == std::string_view::npos) return Drop(length);
    const int row = ParseNumber(body.substr(0, semicolon));
    const int column = ParseNumber(body.substr(semicolon + 1));
    if (row < 0 || column < 0) return Drop(length);
    return Reply({TerminalReply::Kind::kCursorPosition, {}, row, column}, length);
  }
  return Drop(length);
}

// X10 mouse reports: CSI M and three bytes of button, column and row, each of any value.
constexpr std::size_t kX10MouseLength = 6;

// s starts with ESC [ and is no key of the table.
Step DecodeCsi(std::string_view s, bool expired) {
  if (s.size() > 2 && s[2] == 'M') {
    if (s.size() >= kX10MouseLength) return Drop(kX10MouseLength);
    return expired ? Drop(s.size()) : Incomplete();
  }
  std::size_t i = 2;
  for (; i < s.size() && i < kMaxSequence; ++i) {
    const auto b = static_cast<unsigned char>(s[i]);
    if (IsParameterOrIntermediate(b)) continue;
    if (IsFinal(b)) return ClassifyCsi(s.substr(2, i - 2), s[i], i + 1);
    return Drop(i);  // cut off by a byte that cannot be in it: drop what came before
  }
  return Unfinished(s, i, expired, Step::Kind::kSkipCsi);
}

// s starts with ESC O and a parameter: an SS3 form that is no key of the table.
Step DecodeSs3(std::string_view s, bool expired) {
  std::size_t i = 2;
  for (; i < s.size() && i < kMaxSequence; ++i) {
    const auto b = static_cast<unsigned char>(s[i]);
    if (IsParameterOrIntermediate(b)) continue;
    return Drop(IsFinal(b) ? i + 1 : i);
  }
  return Unfinished(s, i, expired, Step::Kind::kSkipCsi);
}

// s starts with ESC P, ESC ], ESC _, ESC ^ or ESC X: a device control, operating system,
// application program, privacy message or start of string, up to ST (ESC \) or BEL. An ESC
// followed by anything else ends it and starts a sequence of its own. XTVERSION answers with a
// DCS; nothing else we ask answers with a string.
Step DecodeString(std::string_view s, bool expired) {
  std::size_t i = 2;
  for (; i < s.size() && i < kMaxSequence; ++i) {
    if (s[i] == '\x07') return Drop(i + 1);
    if (s[i] != kEscape) continue;
    if (i + 1 == s.size()) break;  // ST may be half here: the ESC is not scanned yet
    if (s[i + 1] != '\\') return Drop(i);
    const std::string_view body = s.substr(2, i - 2);
    if (s[1] == 'P' && body.starts_with(">|")) {
      return Reply({TerminalReply::Kind::kVersion, std::string(body.substr(2))}, i + 2);
    }
    return Drop(i + 2);
  }
  return Unfinished(s, i, expired, Step::Kind::kSkipString);
}

bool StartsString(unsigned char b) { return (b >= 0x30 && b <= 0x3F) || b == '$' || b == '+' || b == '|'; }

// Everything that does not start with ESC.
Step DecodePlain(std::string_view s, bool expired) {
  const auto c = static_cast<unsigned char>(s[0]);
  switch (c) {
    case 0x7F:  // Backspace on nearly every terminal
    case 0x08:
      return Key({0x08, scan::kBackspace}, 1);
    case 0x09:
      return Key({0x09, scan::kTab}, 1);
    case 0x0D:
      return Key({0x0D, scan::kEnter}, 1);
    case 0x0A:
      return Key({0x0A, scan::kEnter}, 1);  // Ctrl-Enter
    case 0x03:
      return Key({0x03, scan::kCtrlC}, 1);
    case 0x00:
      return Drop(1);  // Ctrl-Space: character 0 would read as an extended key
    default:
      break;
  }
  if (c < 0x80) return Key({c, 0}, 1);
  std::size_t needed = 0;
  const auto decoded = DecodeUtf8(s, &needed);
  if (!decoded) {
    if (needed > s.size()) return expired ? Drop(s.size()) : Incomplete();
    return Drop(1);
  }
  const auto byte = UnicodeToCp437(decoded->character);
  if (!byte || *byte == 0) return Drop(decoded->length);
  return Key({*byte, 0}, decoded->length);
}

}  // namespace

std::span<const KeyRow> KeyTable(TerminalFamily family) {
  static const std::array<std::vector<KeyRow>, 5> tables = {
      BuildTable(TerminalFamily::kXterm), BuildTable(TerminalFamily::kRxvt),
      BuildTable(TerminalFamily::kLinuxConsole), BuildTable(TerminalFamily::kTmux),
      BuildTable(TerminalFamily::kScreen)};
  return tables[static_cast<std::size_t>(family)];
}

std::optional<KeyStroke> AltKey(KeyStroke key) {
  if (key.character != 0) {
    std::uint8_t c = key.character;
    if (c >= 'a' && c <= 'z') c = static_cast<std::uint8_t>(c - 'a' + 'A');
    if (c >= 'A' && c <= 'Z') return KeyStroke{0, kLetterScans[c - 'A']};
    // Alt-1..Alt-9 and Alt-0 stand for Alt-F1..Alt-F10, which desktops and consoles take.
    if (c >= '1' && c <= '9')
      return KeyStroke{0, static_cast<std::uint8_t>(scan::kAltF1 + c - '1')};
    if (c == '0') return KeyStroke{0, static_cast<std::uint8_t>(scan::kAltF1 + 9)};
    return std::nullopt;
  }
  for (int n = 1; n <= 12; ++n) {
    const PcKey f = FunctionKey(n);
    if (key.scan == f.plain || key.scan == f.shift || key.scan == f.ctrl || key.scan == f.alt) {
      return KeyStroke{0, f.alt};
    }
  }
  return std::nullopt;
}

namespace {

// Decodes the key, reply or junk at the front of s. With expired, the bytes are all there will be:
// the answer is never kIncomplete. allow_alt is false inside an ESC prefix, so that a run of ESC
// bytes costs one step each.
Step DecodeOne(std::span<const KeyRow> table, std::string_view s, bool expired, bool allow_alt,
               bool keyboard_protocol) {
  if (s[0] != kEscape) return DecodePlain(s, expired);
  if (s.size() == 1) return expired ? Key(kEscKey, 1) : Incomplete();
  if (keyboard_protocol && s.size() >= 3 && s[1] == '[' && s[2] >= 'P' && s[2] <= 'S') {
    return Key({0, FunctionKey(s[2] - 'P' + 1).plain}, 3);  // F1..F4 without SS3
  }

  // The table is sorted, so the rows that s is a prefix of follow right after where s would be.
  auto first_not_below = [&table](std::string_view bytes) {
    return std::lower_bound(table.begin(), table.end(), bytes,
                            [](const KeyRow& row, std::string_view b) { return row.bytes < b; });
  };
  if (!expired && s.size() < kLongestRow) {
    auto next = first_not_below(s);
    if (next != table.end() && next->bytes == s) ++next;
    if (next != table.end() && std::string_view(next->bytes).starts_with(s)) return Incomplete();
  }
  for (std::size_t length = std::min(s.size(), kLongestRow); length >= 2; --length) {
    const auto row = first_not_below(s.substr(0, length));
    if (row != table.end() && row->bytes == s.substr(0, length)) return Key(row->key, length);
  }

  const auto second = static_cast<unsigned char>(s[1]);
  if (second == '[' && (s.size() > 2 || !expired)) return DecodeCsi(s, expired);
  if (second == 'O' && s.size() > 2 &&
      IsParameterOrIntermediate(static_cast<unsigned char>(s[2]))) {
    return DecodeSs3(s, expired);
  }
  if (second == 'O' && s.size() > 2 && IsFinal(static_cast<unsigned char>(s[2]))) return Drop(3);
  // DCS and OSC answers start with a parameter, which keeps Alt-P and Alt-] with a letter keys;
  // APC, PM and SOS start with anything (Alt-_ and Alt-^ are no PC keys; Alt-X comes alone).
  const bool guarded_string = second == 'P' || second == ']';
  const bool open_string = second == '_' || second == '^' || second == 'X';
  if (s.size() > 2 &&
      (open_string || (guarded_string && StartsString(static_cast<unsigned char>(s[2]))))) {
    return DecodeString(s, expired);
  }
  if ((guarded_string || open_string) && s.size() == 2 && !expired) return Incomplete();

  // ESC and a key: Alt with that key where the PC has such a key, else the two keys one by one
  // (Esc typed quickly before an arrow must not swallow the arrow).
  if (!allow_alt) return Key(kEscKey, 1);
  const Step inner = DecodeOne(table, s.substr(1), expired, false, keyboard_protocol);
  if (inner.kind == Step::Kind::kIncomplete) return Incomplete();
  if (inner.kind == Step::Kind::kKey) {
    if (const auto alt = AltKey(inner.key)) return Key(*alt, 1 + inner.length);
  }
  return Key(kEscKey, 1);
}

}  // namespace

KeyDecoder::KeyDecoder(TerminalFamily family) : table_(KeyTable(family)) {}

void KeyDecoder::Feed(std::string_view bytes) {
  held_.append(bytes);
  Decode(false);
}

void KeyDecoder::Expire() {
  if (skipping_ != Skipping::kNone) {
    // What is left of a sequence too long to keep goes with it, its last ESC too.
    skipping_ = Skipping::kNone;
    held_.clear();
  }
  Decode(true);
}

bool KeyDecoder::HoldingSequence() const {
  if (skipping_ != Skipping::kNone) return true;
  return held_.size() > 2 && held_[0] == kEscape;
}

bool KeyDecoder::Skip(std::size_t& position) {
  while (position < held_.size()) {
    const auto b = static_cast<unsigned char>(held_[position]);
    if (skipping_ == Skipping::kCsi) {
      if (IsParameterOrIntermediate(b)) {
        ++position;
        continue;
      }
      if (IsFinal(b)) ++position;  // else cut off: the byte is decoded on its own
      skipping_ = Skipping::kNone;
      return true;
    }
    if (b == 0x07) {
      ++position;
      skipping_ = Skipping::kNone;
      return true;
    }
    if (b == kEscape) {
      if (position + 1 == held_.size()) return false;  // half of ST, or the next sequence
      if (held_[position + 1] == '\\') position += 2;
      skipping_ = Skipping::kNone;
      return true;
    }
    ++position;
  }
  return false;
}

void KeyDecoder::Decode(bool expired) {
  std::size_t position = 0;
  while (position < held_.size()) {
    if (skipping_ != Skipping::kNone) {
      if (!Skip(position)) break;
      continue;
    }
    Step step = DecodeOne(table_, std::string_view(held_).substr(position), expired, true,
                          keyboard_protocol_);
    if (step.kind == Step::Kind::kIncomplete) break;
    if (step.kind == Step::Kind::kKey) keys_.push_back(step.key);
    if (step.kind == Step::Kind::kReply) replies_.push_back(std::move(step.reply));
    if (step.kind == Step::Kind::kSkipCsi) skipping_ = Skipping::kCsi;
    if (step.kind == Step::Kind::kSkipString) skipping_ = Skipping::kString;
    position += step.length;
  }
  held_.erase(0, position);
  if (expired && skipping_ != Skipping::kNone) {
    skipping_ = Skipping::kNone;
    held_.clear();
  }
}

std::vector<KeyStroke> KeyDecoder::TakeKeys() { return std::exchange(keys_, {}); }

std::vector<TerminalReply> KeyDecoder::TakeReplies() { return std::exchange(replies_, {}); }

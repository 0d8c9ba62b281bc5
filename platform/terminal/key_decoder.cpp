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

using scan::FunctionKey;
using scan::PcKey;

// Function key n with Shift held, as rxvt and the Linux console send it (as F(n+10)).
constexpr PcKey shifted_function_key(int n) {
  PcKey key = FunctionKey(n);
  key.plain = key.shift;
  return key;
}

// xterm's modifier parameter: 1 + (1 Shift | 2 Alt | 4 Ctrl | 8 Meta). Alt wins, as on the PC.
KeyStroke with_modifier(PcKey key, int parameter) {
  const int bits = parameter - 1;
  if (bits & (2 | 8)) return {0, key.alt};
  if (bits & 4) return {0, key.ctrl};
  if (bits & 1) return {0, key.shift};
  return {0, key.plain};
}

constexpr int kFirstModifier = 2, kLastModifier = 16;

// No row is longer than this (CSI 34;16~); the matcher looks at no more bytes.
constexpr std::size_t kLongestRow = 8;

std::vector<KeyRow> build_table(TerminalFamily family) {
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
  for (const Lettered& k : {Lettered{'A', scan::kUpKey},
                            {'B', scan::kDownKey},
                            {'C', scan::kRightKey},
                            {'D', scan::kLeftKey},
                            {'H', scan::kHomeKey},
                            {'F', scan::kEndKey}}) {
    add(csi + k.final, {0, k.key.plain});
    add(ss3 + k.final, {0, k.key.plain});
    for (int m = kFirstModifier; m <= kLastModifier; ++m) {
      add(csi + "1;" + std::to_string(m) + k.final, with_modifier(k.key, m));
    }
  }
  for (int n = 1; n <= 4; ++n) {
    const char final = static_cast<char>('P' + n - 1);
    add(ss3 + final, {0, FunctionKey(n).plain});
    for (int m = kFirstModifier; m <= kLastModifier; ++m) {
      add(csi + "1;" + std::to_string(m) + final, with_modifier(FunctionKey(n), m));
      add(ss3 + "1;" + std::to_string(m) + final, with_modifier(FunctionKey(n), m));
      add(ss3 + std::to_string(m) + final, with_modifier(FunctionKey(n), m));
    }
  }
  // rxvt: Shift-arrows CSI a..d, Ctrl-arrows SS3 a..d; the modifier is dropped.
  for (const Lettered& k : {Lettered{'a', scan::kUpKey},
                            {'b', scan::kDownKey},
                            {'c', scan::kRightKey},
                            {'d', scan::kLeftKey}}) {
    add(csi + k.final, {0, k.key.plain});
    add(ss3 + k.final, {0, k.key.plain});
  }
  // The Linux console's F1..F5.
  for (int n = 1; n <= 5; ++n)
    add(csi + "[" + static_cast<char>('A' + n - 1), {0, FunctionKey(n).plain});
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
      {1, scan::kHomeKey},
      {2, scan::kInsertKey},
      {3, scan::kDeleteKey},
      {4, scan::kEndKey},
      {5, scan::kPgUpKey},
      {6, scan::kPgDnKey},
      {7, scan::kHomeKey},
      {8, scan::kEndKey},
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
      {25, shifted_function_key(3)},
      {26, shifted_function_key(4)},
      {28, shifted_function_key(5)},
      {29, shifted_function_key(6)},
      {31, shifted_function_key(7)},
      {32, shifted_function_key(8)},
      {33, shifted_function_key(9)},
      {34, shifted_function_key(10)}};
  // CSI 23~ and 24~ are F11 and F12, except where Shift-F1 and Shift-F2 send them.
  if (family == TerminalFamily::kRxvt || family == TerminalFamily::kLinuxConsole) {
    numbered.push_back({23, shifted_function_key(1)});
    numbered.push_back({24, shifted_function_key(2)});
  } else {
    numbered.push_back({23, FunctionKey(11)});
    numbered.push_back({24, FunctionKey(12)});
  }
  for (const Numbered& k : numbered) {
    const std::string number = csi + std::to_string(k.n);
    add(number + "~", {0, k.key.plain});
    for (int m = kFirstModifier; m <= kLastModifier; ++m) {
      add(number + ";" + std::to_string(m) + "~", with_modifier(k.key, m));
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

// What one step of decoding found at the front of the bytes.
struct Step {
  // kSkip: the start of a sequence too long to keep; the rest is skipped as it comes.
  enum class Kind { kIncomplete, kKey, kReply, kDrop, kSkipCsi, kSkipString } kind;
  std::size_t length = 0;
  KeyStroke key{};
  TerminalReply reply{};
};

Step incomplete() {
  return {Step::Kind::kIncomplete};
}
Step found_key(KeyStroke key, std::size_t length) {
  return {Step::Kind::kKey, length, key};
}
Step dropped(std::size_t length) {
  return {Step::Kind::kDrop, length};
}
Step found_reply(TerminalReply reply, std::size_t length) {
  return {Step::Kind::kReply, length, {}, std::move(reply)};
}

constexpr KeyStroke kEscKey{0x1B, scan::kEsc};

// A sequence without its end in the first scanned bytes of s: wait for more, unless no more
// bytes will come, or it is longer than is kept: then those bytes go and the rest is skipped up
// to the sequence's end, however far that is.
Step unfinished(std::string_view s, std::size_t scanned, bool expired, Step::Kind skip) {
  if (scanned >= kMaxSequence) return {skip, scanned};
  return expired ? dropped(s.size()) : incomplete();
}

bool is_parameter_or_intermediate(unsigned char b) {
  return b >= 0x20 && b <= 0x3F;
}
bool is_final(unsigned char b) {
  return b >= 0x40 && b <= 0x7E;
}

Step decode_plain(std::string_view s, bool expired);

// Decimal digits, at most six; -1 for anything else.
int parse_number(std::string_view digits) {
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
Step protocol_key(std::string_view body, std::size_t length) {
  const std::size_t semicolon = body.find(';');
  std::string_view code_text = body.substr(0, semicolon);
  code_text = code_text.substr(0, code_text.find(':'));
  std::string_view modifier_text =
      semicolon == std::string_view::npos ? std::string_view() : body.substr(semicolon + 1);
  modifier_text = modifier_text.substr(0, modifier_text.find(';'));
  const std::size_t colon = modifier_text.find(':');
  if (colon != std::string_view::npos) {
    if (modifier_text.substr(colon + 1) == "3") return dropped(length);  // a key released
    modifier_text = modifier_text.substr(0, colon);
  }
  const int code = parse_number(code_text);
  const int modifiers = modifier_text.empty() ? 1 : parse_number(modifier_text);
  if (code < 0 || modifiers < 1) return dropped(length);
  const int bits = (modifiers - 1) & ~(64 | 128);  // Caps Lock and Num Lock change nothing here
  if (bits & (8 | 16)) return dropped(length);     // Super, Hyper
  const bool alt = (bits & (2 | 32)) != 0;         // Alt, Meta
  const bool ctrl = (bits & 4) != 0;

  switch (code) {
    case 27: return found_key(kEscKey, length);
    case 13:
      return alt ? dropped(length)
                 : found_key({static_cast<std::uint8_t>(ctrl ? 0x0A : 0x0D), scan::kEnter}, length);
    case 9: return alt ? dropped(length) : found_key({0x09, scan::kTab}, length);
    case 127:
    case 8: return alt ? dropped(length) : found_key({0x08, scan::kBackspace}, length);
    default: break;
  }
  char32_t character = static_cast<char32_t>(code);
  if ((bits & 1) && character >= U'a' && character <= U'z') character -= 0x20;
  const std::optional<std::uint8_t> byte =
      character < 0x80 ? std::optional<std::uint8_t>(static_cast<std::uint8_t>(character))
                       : UnicodeToCp437(character);
  if (!byte || *byte < 0x20) return dropped(length);
  if (alt) {
    const std::optional<KeyStroke> key = AltKey({*byte, 0});
    return key ? found_key(*key, length) : dropped(length);
  }
  if (ctrl) {
    // What the legacy Ctrl combinations send: the character's control code.
    if (*byte < 0x40 || *byte > 0x7F) return dropped(length);
    const char control = static_cast<char>(*byte & 0x1F);
    if (control == kEscape) return found_key(kEscKey, length);
    Step step = decode_plain(std::string_view(&control, 1), true);
    step.length = length;
    return step;
  }
  return *byte == 0x7F ? dropped(length) : found_key({*byte, 0}, length);
}

// A complete CSI sequence that is no key of the table: one of the replies we ask for, a key of
// the keyboard protocol, or nothing.
Step classify_csi(std::string_view body, char final, std::size_t length) {
  if (final == 'c' && body.starts_with('?')) {
    return found_reply({TerminalReply::Kind::kPrimaryAttributes, std::string(body.substr(1))},
                       length);
  }
  if (final == 'c' && body.starts_with('>')) {
    return found_reply({TerminalReply::Kind::kSecondaryAttributes, std::string(body.substr(1))},
                       length);
  }
  if (final == 'y' && body.starts_with('?') && body.ends_with('$')) {
    const std::string_view numbers = body.substr(1, body.size() - 2);
    const std::size_t semicolon = numbers.find(';');
    if (semicolon == std::string_view::npos) return dropped(length);
    const int mode = parse_number(numbers.substr(0, semicolon));
    const int value = parse_number(numbers.substr(semicolon + 1));
    if (mode < 0 || value < 0) return dropped(length);
    TerminalReply reply{TerminalReply::Kind::kModeReport, {}, mode, value};
    return found_reply(std::move(reply), length);
  }
  if (final == 'u' && body.starts_with('?')) {
    const int flags = parse_number(body.substr(1));
    if (flags < 0) return dropped(length);
    return found_reply({TerminalReply::Kind::kKeyboardFlags, {}, 0, flags}, length);
  }
  if (final == 'u') return protocol_key(body, length);
  if (final == 'R' && !body.empty() && body[0] >= '0' && body[0] <= '9') {
    const std::size_t semicolon = body.find(';');
    if (semicolon == std::string_view::npos) return dropped(length);
    const int row = parse_number(body.substr(0, semicolon));
    const int column = parse_number(body.substr(semicolon + 1));
    if (row < 0 || column < 0) return dropped(length);
    return found_reply({TerminalReply::Kind::kCursorPosition, {}, row, column}, length);
  }
  return dropped(length);
}

// X10 mouse reports: CSI M and three bytes of button, column and row, each of any value.
constexpr std::size_t kX10MouseLength = 6;

// s starts with ESC [ and is no key of the table.
Step decode_csi(std::string_view s, bool expired) {
  if (s.size() > 2 && s[2] == 'M') {
    if (s.size() >= kX10MouseLength) return dropped(kX10MouseLength);
    return expired ? dropped(s.size()) : incomplete();
  }
  std::size_t i = 2;
  for (; i < s.size() && i < kMaxSequence; ++i) {
    const auto b = static_cast<unsigned char>(s[i]);
    if (is_parameter_or_intermediate(b)) continue;
    if (is_final(b)) return classify_csi(s.substr(2, i - 2), s[i], i + 1);
    return dropped(i);  // cut off by a byte that cannot be in it: drop what came before
  }
  return unfinished(s, i, expired, Step::Kind::kSkipCsi);
}

// s starts with ESC O and a parameter: an SS3 form that is no key of the table.
Step decode_ss3(std::string_view s, bool expired) {
  std::size_t i = 2;
  for (; i < s.size() && i < kMaxSequence; ++i) {
    const auto b = static_cast<unsigned char>(s[i]);
    if (is_parameter_or_intermediate(b)) continue;
    return dropped(is_final(b) ? i + 1 : i);
  }
  return unfinished(s, i, expired, Step::Kind::kSkipCsi);
}

// s starts with ESC P, ESC ], ESC _, ESC ^ or ESC X: a device control, operating system,
// application program, privacy message or start of string, up to ST (ESC \) or BEL. An ESC
// followed by anything else ends it and starts a sequence of its own. XTVERSION answers with a
// DCS, DECRQSS with another; nothing else we ask answers with a string.
Step decode_string(std::string_view s, bool expired) {
  std::size_t i = 2;
  for (; i < s.size() && i < kMaxSequence; ++i) {
    if (s[i] == '\x07') return dropped(i + 1);
    if (s[i] != kEscape) continue;
    if (i + 1 == s.size()) break;  // ST may be half here: the ESC is not scanned yet
    if (s[i + 1] != '\\') return dropped(i);
    const std::string_view body = s.substr(2, i - 2);
    if (s[1] == 'P' && body.starts_with(">|")) {
      return found_reply({TerminalReply::Kind::kVersion, std::string(body.substr(2))}, i + 2);
    }
    if (s[1] == 'P' && (body.starts_with("1$r") || body.starts_with("0$r"))) {
      return found_reply(
          {TerminalReply::Kind::kStatusString, std::string(body.substr(3)), 0, body[0] - '0'},
          i + 2);
    }
    return dropped(i + 2);
  }
  return unfinished(s, i, expired, Step::Kind::kSkipString);
}

bool starts_string(unsigned char b) {
  return (b >= 0x30 && b <= 0x3F) || b == '$' || b == '+' || b == '|';
}

// Everything that does not start with ESC.
Step decode_plain(std::string_view s, bool expired) {
  const auto c = static_cast<unsigned char>(s[0]);
  switch (c) {
    case 0x7F:  // Backspace on nearly every terminal
    case 0x08: return found_key({0x08, scan::kBackspace}, 1);
    case 0x09: return found_key({0x09, scan::kTab}, 1);
    case 0x0D: return found_key({0x0D, scan::kEnter}, 1);
    case 0x0A: return found_key({0x0A, scan::kEnter}, 1);  // Ctrl-Enter
    case 0x03: return found_key({0x03, scan::kCtrlC}, 1);
    case 0x00: return dropped(1);  // Ctrl-Space: character 0 would read as an extended key
    default: break;
  }
  if (c < 0x80) return found_key({c, 0}, 1);
  std::size_t needed = 0;
  const auto decoded = DecodeUtf8(s, &needed);
  if (!decoded) {
    if (needed > s.size()) return expired ? dropped(s.size()) : incomplete();
    return dropped(1);
  }
  const auto byte = UnicodeToCp437(decoded->character);
  if (!byte || *byte == 0) return dropped(decoded->length);
  return found_key({*byte, 0}, decoded->length);
}

}  // namespace

std::span<const KeyRow> KeyTable(TerminalFamily family) {
  static const std::array<std::vector<KeyRow>, 5> tables = {
      build_table(TerminalFamily::kXterm), build_table(TerminalFamily::kRxvt),
      build_table(TerminalFamily::kLinuxConsole), build_table(TerminalFamily::kTmux),
      build_table(TerminalFamily::kScreen)};
  return tables[static_cast<std::size_t>(family)];
}

std::optional<KeyStroke> AltKey(KeyStroke key) {
  if (key.character != 0) {
    std::uint8_t c = key.character;
    if (c >= 'a' && c <= 'z') c = static_cast<std::uint8_t>(c - 'a' + 'A');
    if (c >= 'A' && c <= 'Z') return KeyStroke{0, scan::Letter(static_cast<char>(c))};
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
Step decode_one(std::span<const KeyRow> table, std::string_view s, bool expired, bool allow_alt,
                bool keyboard_protocol) {
  if (s[0] != kEscape) return decode_plain(s, expired);
  if (s.size() == 1) return expired ? found_key(kEscKey, 1) : incomplete();
  if (keyboard_protocol && s.size() >= 3 && s[1] == '[' && s[2] >= 'P' && s[2] <= 'S') {
    return found_key({0, FunctionKey(s[2] - 'P' + 1).plain}, 3);  // F1..F4 without SS3
  }

  // The table is sorted, so the rows that s is a prefix of follow right after where s would be.
  auto first_not_below = [&table](std::string_view bytes) {
    return std::lower_bound(table.begin(), table.end(), bytes,
                            [](const KeyRow& row, std::string_view b) { return row.bytes < b; });
  };
  if (!expired && s.size() < kLongestRow) {
    auto next = first_not_below(s);
    if (next != table.end() && next->bytes == s) ++next;
    if (next != table.end() && std::string_view(next->bytes).starts_with(s)) return incomplete();
  }
  for (std::size_t length = std::min(s.size(), kLongestRow); length >= 2; --length) {
    const auto row = first_not_below(s.substr(0, length));
    if (row != table.end() && row->bytes == s.substr(0, length)) return found_key(row->key, length);
  }

  const auto second = static_cast<unsigned char>(s[1]);
  if (second == '[' && (s.size() > 2 || !expired)) return decode_csi(s, expired);
  if (second == 'O' && s.size() > 2 &&
      is_parameter_or_intermediate(static_cast<unsigned char>(s[2]))) {
    return decode_ss3(s, expired);
  }
  if (second == 'O' && s.size() > 2 && is_final(static_cast<unsigned char>(s[2]))) {
    return dropped(3);
  }
  // DCS and OSC answers start with a parameter, which keeps Alt-P and Alt-] with a letter keys;
  // APC, PM and SOS start with anything (Alt-_ and Alt-^ are no PC keys; Alt-X comes alone).
  const bool guarded_string = second == 'P' || second == ']';
  const bool open_string = second == '_' || second == '^' || second == 'X';
  if (s.size() > 2 &&
      (open_string || (guarded_string && starts_string(static_cast<unsigned char>(s[2]))))) {
    return decode_string(s, expired);
  }
  if ((guarded_string || open_string) && s.size() == 2 && !expired) return incomplete();

  // ESC and a key: Alt with that key where the PC has such a key, else the two keys one by one
  // (Esc typed quickly before an arrow must not swallow the arrow).
  if (!allow_alt) return found_key(kEscKey, 1);
  const Step inner = decode_one(table, s.substr(1), expired, false, keyboard_protocol);
  if (inner.kind == Step::Kind::kIncomplete) return incomplete();
  if (inner.kind == Step::Kind::kKey) {
    if (const auto alt = AltKey(inner.key)) return found_key(*alt, 1 + inner.length);
  }
  return found_key(kEscKey, 1);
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
      if (is_parameter_or_intermediate(b)) {
        ++position;
        continue;
      }
      if (is_final(b)) ++position;  // else cut off: the byte is decoded on its own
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
    Step step = decode_one(table_, std::string_view(held_).substr(position), expired, true,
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

std::vector<KeyStroke> KeyDecoder::TakeKeys() {
  return std::exchange(keys_, {});
}

std::vector<TerminalReply> KeyDecoder::TakeReplies() {
  return std::exchange(replies_, {});
}

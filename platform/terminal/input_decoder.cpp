// Escape sequences are looked up in the family's table, written as the bytes terminals send so
// that a search for them finds their key; characters, the ESC prefix of Alt and the terminal's
// replies are decoded by rule. Whatever matches nothing is dropped, never typed.
#include "platform/terminal/input_decoder.h"

#include <algorithm>
#include <stdexcept>
#include <string>
#include <utility>

#include "platform/pc/cp437.h"

namespace {

constexpr char kEscape = '\x1b';
// A control sequence or string longer than this is not a key and not a reply we asked for: no
// more of it is kept, and the rest is dropped as it comes.
constexpr std::size_t kMaxSequence = 512;

using scan::FunctionKey;
using scan::PcKey;

// Which of a PC key's codes a row gives; a row with a modifier gives the one its modifier says.
enum Held : std::uint8_t { kPlain, kShift, kCtrl, kAlt };

std::uint8_t code_of(PcKey key, Held held) {
  switch (held) {
    case kShift: return key.shift;
    case kCtrl: return key.ctrl;
    case kAlt: return key.alt;
    case kPlain: break;
  }
  return key.plain;
}

// xterm's modifier parameter: 1 + (1 Shift | 2 Alt | 4 Ctrl | 8 Meta). Alt wins, as on the PC.
Held held_by(int parameter) {
  const int bits = parameter - 1;
  if (bits & (2 | 8)) return kAlt;
  if (bits & 4) return kCtrl;
  if (bits & 1) return kShift;
  return kPlain;
}

constexpr int kFirstModifier = 2, kLastModifier = 16;

// A key row as written: the bytes a terminal sends, with _ (never a byte of a key row) where
// xterm puts its modifier parameter. Such a row stands for one row per modifier, 2..16, each the
// key with that modifier held; a row without _ gives the key's code for held.
struct KeyPattern {
  std::string_view bytes;
  PcKey key;
  Held held = kPlain;
};

// The keys that are one key stroke whatever is held: a character, or Shift-Tab.
struct StrokePattern {
  std::string_view bytes;
  KeyStroke key;
};

using scan::kDeleteKey, scan::kDownKey, scan::kEndKey, scan::kHomeKey, scan::kInsertKey,
    scan::kLeftKey, scan::kPgDnKey, scan::kPgUpKey, scan::kRightKey, scan::kUpKey;
constexpr PcKey kF1Key = FunctionKey(1), kF2Key = FunctionKey(2), kF3Key = FunctionKey(3),
                kF4Key = FunctionKey(4), kF5Key = FunctionKey(5), kF6Key = FunctionKey(6),
                kF7Key = FunctionKey(7), kF8Key = FunctionKey(8), kF9Key = FunctionKey(9),
                kF10Key = FunctionKey(10), kF11Key = FunctionKey(11), kF12Key = FunctionKey(12);

// Every family's table holds these: a terminal may say it is one family and send another's keys.
// clang-format off
constexpr KeyPattern kEveryFamilyRows[] = {
    // The cursor keys: CSI and SS3 (cursor-key application mode) with a letter, xterm's CSI 1;m.
    {"\x1b[A", kUpKey},     {"\x1bOA", kUpKey},     {"\x1b[1;_A", kUpKey},
    {"\x1b[B", kDownKey},   {"\x1bOB", kDownKey},   {"\x1b[1;_B", kDownKey},
    {"\x1b[C", kRightKey},  {"\x1bOC", kRightKey},  {"\x1b[1;_C", kRightKey},
    {"\x1b[D", kLeftKey},   {"\x1bOD", kLeftKey},   {"\x1b[1;_D", kLeftKey},
    {"\x1b[H", kHomeKey},   {"\x1bOH", kHomeKey},   {"\x1b[1;_H", kHomeKey},
    {"\x1b[F", kEndKey},    {"\x1bOF", kEndKey},    {"\x1b[1;_F", kEndKey},
    // rxvt's Shift-arrows and Ctrl-arrows: the modifier is dropped.
    {"\x1b[a", kUpKey},     {"\x1bOa", kUpKey},
    {"\x1b[b", kDownKey},   {"\x1bOb", kDownKey},
    {"\x1b[c", kRightKey},  {"\x1bOc", kRightKey},
    {"\x1b[d", kLeftKey},   {"\x1bOd", kLeftKey},
    // F1..F4: SS3 P..S, xterm's CSI 1;m P..S, old VTE's SS3 1;m P..S and SS3 m P..S.
    {"\x1bOP", kF1Key},     {"\x1b[1;_P", kF1Key},  {"\x1bO1;_P", kF1Key},  {"\x1bO_P", kF1Key},
    {"\x1bOQ", kF2Key},     {"\x1b[1;_Q", kF2Key},  {"\x1bO1;_Q", kF2Key},  {"\x1bO_Q", kF2Key},
    {"\x1bOR", kF3Key},     {"\x1b[1;_R", kF3Key},  {"\x1bO1;_R", kF3Key},  {"\x1bO_R", kF3Key},
    {"\x1bOS", kF4Key},     {"\x1b[1;_S", kF4Key},  {"\x1bO1;_S", kF4Key},  {"\x1bO_S", kF4Key},
    // The Linux console's F1..F5.
    {"\x1b[[A", kF1Key},    {"\x1b[[B", kF2Key},    {"\x1b[[C", kF3Key},    {"\x1b[[D", kF4Key},
    {"\x1b[[E", kF5Key},
    // st's Insert and Delete outside keypad application mode.
    {"\x1b[4h", kInsertKey}, {"\x1b[P", kDeleteKey},
    // Keys named by a number: CSI n~ and xterm's CSI n;m~ ...
    {"\x1b[1~", kHomeKey},   {"\x1b[1;_~", kHomeKey},
    {"\x1b[2~", kInsertKey}, {"\x1b[2;_~", kInsertKey},
    {"\x1b[3~", kDeleteKey}, {"\x1b[3;_~", kDeleteKey},
    {"\x1b[4~", kEndKey},    {"\x1b[4;_~", kEndKey},
    {"\x1b[5~", kPgUpKey},   {"\x1b[5;_~", kPgUpKey},
    {"\x1b[6~", kPgDnKey},   {"\x1b[6;_~", kPgDnKey},
    {"\x1b[7~", kHomeKey},   {"\x1b[7;_~", kHomeKey},
    {"\x1b[8~", kEndKey},    {"\x1b[8;_~", kEndKey},
    {"\x1b[11~", kF1Key},    {"\x1b[11;_~", kF1Key},
    {"\x1b[12~", kF2Key},    {"\x1b[12;_~", kF2Key},
    {"\x1b[13~", kF3Key},    {"\x1b[13;_~", kF3Key},
    {"\x1b[14~", kF4Key},    {"\x1b[14;_~", kF4Key},
    {"\x1b[15~", kF5Key},    {"\x1b[15;_~", kF5Key},
    {"\x1b[17~", kF6Key},    {"\x1b[17;_~", kF6Key},
    {"\x1b[18~", kF7Key},    {"\x1b[18;_~", kF7Key},
    {"\x1b[19~", kF8Key},    {"\x1b[19;_~", kF8Key},
    {"\x1b[20~", kF9Key},    {"\x1b[20;_~", kF9Key},
    {"\x1b[21~", kF10Key},   {"\x1b[21;_~", kF10Key},
    // ... F13..F20, which are Shift-F3..Shift-F10 where Shift adds ten (nobody sends them else) ...
    {"\x1b[25~", kF3Key, kShift},  {"\x1b[25;_~", kF3Key},
    {"\x1b[26~", kF4Key, kShift},  {"\x1b[26;_~", kF4Key},
    {"\x1b[28~", kF5Key, kShift},  {"\x1b[28;_~", kF5Key},
    {"\x1b[29~", kF6Key, kShift},  {"\x1b[29;_~", kF6Key},
    {"\x1b[31~", kF7Key, kShift},  {"\x1b[31;_~", kF7Key},
    {"\x1b[32~", kF8Key, kShift},  {"\x1b[32;_~", kF8Key},
    {"\x1b[33~", kF9Key, kShift},  {"\x1b[33;_~", kF9Key},
    {"\x1b[34~", kF10Key, kShift}, {"\x1b[34;_~", kF10Key},
    // ... and rxvt's CSI n$ (Shift), CSI n^ (Ctrl) and CSI n@ (Ctrl-Shift, which the PC has not).
    {"\x1b[1$", kHomeKey, kShift},   {"\x1b[1^", kHomeKey, kCtrl},   {"\x1b[1@", kHomeKey, kCtrl},
    {"\x1b[2$", kInsertKey, kShift}, {"\x1b[2^", kInsertKey, kCtrl}, {"\x1b[2@", kInsertKey, kCtrl},
    {"\x1b[3$", kDeleteKey, kShift}, {"\x1b[3^", kDeleteKey, kCtrl}, {"\x1b[3@", kDeleteKey, kCtrl},
    {"\x1b[4$", kEndKey, kShift},    {"\x1b[4^", kEndKey, kCtrl},    {"\x1b[4@", kEndKey, kCtrl},
    {"\x1b[5$", kPgUpKey, kShift},   {"\x1b[5^", kPgUpKey, kCtrl},   {"\x1b[5@", kPgUpKey, kCtrl},
    {"\x1b[6$", kPgDnKey, kShift},   {"\x1b[6^", kPgDnKey, kCtrl},   {"\x1b[6@", kPgDnKey, kCtrl},
    {"\x1b[7$", kHomeKey, kShift},   {"\x1b[7^", kHomeKey, kCtrl},   {"\x1b[7@", kHomeKey, kCtrl},
    {"\x1b[8$", kEndKey, kShift},    {"\x1b[8^", kEndKey, kCtrl},    {"\x1b[8@", kEndKey, kCtrl},
    {"\x1b[11$", kF1Key, kShift},    {"\x1b[11^", kF1Key, kCtrl},    {"\x1b[11@", kF1Key, kCtrl},
    {"\x1b[12$", kF2Key, kShift},    {"\x1b[12^", kF2Key, kCtrl},    {"\x1b[12@", kF2Key, kCtrl},
    {"\x1b[13$", kF3Key, kShift},    {"\x1b[13^", kF3Key, kCtrl},    {"\x1b[13@", kF3Key, kCtrl},
    {"\x1b[14$", kF4Key, kShift},    {"\x1b[14^", kF4Key, kCtrl},    {"\x1b[14@", kF4Key, kCtrl},
    {"\x1b[15$", kF5Key, kShift},    {"\x1b[15^", kF5Key, kCtrl},    {"\x1b[15@", kF5Key, kCtrl},
    {"\x1b[17$", kF6Key, kShift},    {"\x1b[17^", kF6Key, kCtrl},    {"\x1b[17@", kF6Key, kCtrl},
    {"\x1b[18$", kF7Key, kShift},    {"\x1b[18^", kF7Key, kCtrl},    {"\x1b[18@", kF7Key, kCtrl},
    {"\x1b[19$", kF8Key, kShift},    {"\x1b[19^", kF8Key, kCtrl},    {"\x1b[19@", kF8Key, kCtrl},
    {"\x1b[20$", kF9Key, kShift},    {"\x1b[20^", kF9Key, kCtrl},    {"\x1b[20@", kF9Key, kCtrl},
    {"\x1b[21$", kF10Key, kShift},   {"\x1b[21^", kF10Key, kCtrl},   {"\x1b[21@", kF10Key, kCtrl},
    {"\x1b[25$", kF3Key, kShift},    {"\x1b[25^", kF3Key, kCtrl},    {"\x1b[25@", kF3Key, kCtrl},
    {"\x1b[26$", kF4Key, kShift},    {"\x1b[26^", kF4Key, kCtrl},    {"\x1b[26@", kF4Key, kCtrl},
    {"\x1b[28$", kF5Key, kShift},    {"\x1b[28^", kF5Key, kCtrl},    {"\x1b[28@", kF5Key, kCtrl},
    {"\x1b[29$", kF6Key, kShift},    {"\x1b[29^", kF6Key, kCtrl},    {"\x1b[29@", kF6Key, kCtrl},
    {"\x1b[31$", kF7Key, kShift},    {"\x1b[31^", kF7Key, kCtrl},    {"\x1b[31@", kF7Key, kCtrl},
    {"\x1b[32$", kF8Key, kShift},    {"\x1b[32^", kF8Key, kCtrl},    {"\x1b[32@", kF8Key, kCtrl},
    {"\x1b[33$", kF9Key, kShift},    {"\x1b[33^", kF9Key, kCtrl},    {"\x1b[33@", kF9Key, kCtrl},
    {"\x1b[34$", kF10Key, kShift},   {"\x1b[34^", kF10Key, kCtrl},   {"\x1b[34@", kF10Key, kCtrl},
};

// CSI 23~ and 24~ are F11 and F12 in xterm's family (tmux and screen among it) ...
constexpr KeyPattern kXtermRows[] = {
    {"\x1b[23~", kF11Key},         {"\x1b[23;_~", kF11Key},
    {"\x1b[23$", kF11Key, kShift}, {"\x1b[23^", kF11Key, kCtrl}, {"\x1b[23@", kF11Key, kCtrl},
    {"\x1b[24~", kF12Key},         {"\x1b[24;_~", kF12Key},
    {"\x1b[24$", kF12Key, kShift}, {"\x1b[24^", kF12Key, kCtrl}, {"\x1b[24@", kF12Key, kCtrl},
};

// ... and Shift-F1 and Shift-F2 in rxvt's and the Linux console's.
constexpr KeyPattern kRxvtRows[] = {
    {"\x1b[23~", kF1Key, kShift},  {"\x1b[23;_~", kF1Key},
    {"\x1b[23$", kF1Key, kShift},  {"\x1b[23^", kF1Key, kCtrl},  {"\x1b[23@", kF1Key, kCtrl},
    {"\x1b[24~", kF2Key, kShift},  {"\x1b[24;_~", kF2Key},
    {"\x1b[24$", kF2Key, kShift},  {"\x1b[24^", kF2Key, kCtrl},  {"\x1b[24@", kF2Key, kCtrl},
};

// Shift-Tab, and the keypad in application mode, left on by an earlier program: Enter and its
// characters.
constexpr StrokePattern kStrokeRows[] = {
    {"\x1b[Z", {0, scan::kTab}},
    {"\x1bOM", {0x0D, scan::kEnter}},
    {"\x1bOX", {'=', 0}}, {"\x1bOj", {'*', 0}}, {"\x1bOk", {'+', 0}}, {"\x1bOl", {',', 0}},
    {"\x1bOm", {'-', 0}}, {"\x1bOn", {'.', 0}}, {"\x1bOo", {'/', 0}}, {"\x1bOp", {'0', 0}},
    {"\x1bOq", {'1', 0}}, {"\x1bOr", {'2', 0}}, {"\x1bOs", {'3', 0}}, {"\x1bOt", {'4', 0}},
    {"\x1bOu", {'5', 0}}, {"\x1bOv", {'6', 0}}, {"\x1bOw", {'7', 0}}, {"\x1bOx", {'8', 0}},
    {"\x1bOy", {'9', 0}},
};
// clang-format on

// No row is longer than this (CSI 34;16~); the matcher looks at no more bytes.
constexpr std::size_t kLongestRow = 8;

// One family's table: its own rows and everyone's, each _ filled in, sorted for the matcher.
std::vector<KeyRow> literal_table(std::span<const KeyPattern> own) {
  std::vector<KeyRow> rows;
  for (const std::span<const KeyPattern> patterns :
       {own, std::span<const KeyPattern>(kEveryFamilyRows)}) {
    for (const KeyPattern& pattern : patterns) {
      const std::size_t blank = pattern.bytes.find('_');
      if (blank == std::string_view::npos) {
        rows.push_back({std::string(pattern.bytes), {0, code_of(pattern.key, pattern.held)}});
        continue;
      }
      for (int m = kFirstModifier; m <= kLastModifier; ++m) {
        std::string bytes(pattern.bytes);
        bytes.replace(blank, 1, std::to_string(m));
        rows.push_back({std::move(bytes), {0, code_of(pattern.key, held_by(m))}});
      }
    }
  }
  for (const StrokePattern& stroke : kStrokeRows)
    rows.push_back({std::string(stroke.bytes), stroke.key});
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
    return found_reply({TerminalReply::Kind::kCursorPosition, {}, 0, 0, row, column}, length);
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
  static const std::vector<KeyRow> xterm = literal_table(kXtermRows),
                                   rxvt = literal_table(kRxvtRows);
  switch (family) {
    case TerminalFamily::kRxvt:
    case TerminalFamily::kLinuxConsole: return rxvt;
    case TerminalFamily::kXterm:
    case TerminalFamily::kTmux:
    case TerminalFamily::kScreen: break;
  }
  return xterm;
}

std::optional<KeyStroke> AltKey(KeyStroke key) {
  if (key.character != 0) {
    std::uint8_t c = key.character;
    if (c >= 'a' && c <= 'z') c = static_cast<std::uint8_t>(c - 'a' + 'A');
    if (c >= 'A' && c <= 'Z') return KeyStroke{0, scan::Letter(static_cast<char>(c))};
    if (c >= '0' && c <= '9') return KeyStroke{0, scan::AltDigitKey(static_cast<char>(c))};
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

// The shapes of the replies to our queries, to tell the start or the rest of one from keys while
// it is awaited: # stands for one or more digits, * for digits and semicolons, ~ for printable
// text; every other byte for itself.
struct ReplyShape {
  TerminalReply::Kind kind;
  std::string_view pattern;
};
constexpr ReplyShape kReplyShapes[] = {
    {TerminalReply::Kind::kCursorPosition, "\x1b[#;#R"},
    {TerminalReply::Kind::kPrimaryAttributes, "\x1b[?*c"},
    {TerminalReply::Kind::kSecondaryAttributes, "\x1b[>*c"},
    {TerminalReply::Kind::kModeReport, "\x1b[?#;#$y"},
    {TerminalReply::Kind::kKeyboardFlags, "\x1b[?#u"},
    {TerminalReply::Kind::kVersion, "\x1bP>|~\x1b\\"},
    {TerminalReply::Kind::kStatusString, "\x1bP1$r~\x1b\\"},
    {TerminalReply::Kind::kStatusString, "\x1bP0$r~\x1b\\"},
};

// How bytes stand to a reply's shape: unlike it, all of them a proper start of it, or with a whole
// one at their front.
enum class Fit { kNo, kStart, kWhole };

bool in_run(char run, unsigned char b) {
  const bool digit = b >= '0' && b <= '9';
  if (run == '#') return digit;
  if (run == '*') return digit || b == ';';
  return b >= 0x20 && b <= 0x7E;  // '~'; never ESC, so the run ends where ST begins
}

Fit fit_shape(std::string_view pattern, std::string_view s) {
  std::size_t i = 0;
  for (const char p : pattern) {
    if (p == '#' || p == '*' || p == '~') {
      const std::size_t from = i;
      while (i < s.size() && in_run(p, static_cast<unsigned char>(s[i]))) ++i;
      if (i >= kMaxSequence) return Fit::kNo;  // no reply is that long: it is skipped
      if (i == s.size()) return Fit::kStart;
      if (p == '#' && i == from) return Fit::kNo;
      continue;
    }
    if (i == s.size()) return Fit::kStart;
    if (s[i] != p) return Fit::kNo;
    ++i;
  }
  return Fit::kWhole;
}

// The best fit of s to the awaited replies' shapes.
Fit fit_awaited(std::string_view s, ReplyKinds awaited) {
  Fit best = Fit::kNo;
  for (const ReplyShape& shape : kReplyShapes) {
    if (!(awaited & ReplyBit(shape.kind))) continue;
    const Fit fit = fit_shape(shape.pattern, s);
    if (fit == Fit::kWhole) return fit;
    if (fit == Fit::kStart) best = fit;
  }
  return best;
}

// Decodes the key, reply or junk at the front of s. With expired, the bytes are all there will be:
// the answer is never kIncomplete. allow_alt is false inside an ESC prefix, so that a run of ESC
// bytes costs one step each.
// Whether s starts with a whole CSI digits ; digits R: a cursor position report's shape.
bool starts_with_cursor_report(std::string_view s) {
  if (s.size() < 6 || s[0] != kEscape || s[1] != '[') return false;
  std::size_t i = 2;
  int fields = 0;
  for (;;) {
    const std::size_t digits_from = i;
    while (i < s.size() && s[i] >= '0' && s[i] <= '9') ++i;
    if (i == digits_from || i == s.size()) return false;
    ++fields;
    if (s[i] == 'R') return fields == 2;
    if (s[i] != ';' || fields == 2) return false;
    ++i;
  }
}

Step decode_one(std::span<const KeyRow> table, std::string_view s, bool expired, bool allow_alt,
                bool keyboard_protocol, bool cursor_report_awaited) {
  if (s[0] != kEscape) return decode_plain(s, expired);
  if (s.size() == 1) return expired ? found_key(kEscKey, 1) : incomplete();
  if (cursor_report_awaited && starts_with_cursor_report(s)) return decode_csi(s, expired);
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
  const Step inner = decode_one(table, s.substr(1), expired, false, keyboard_protocol, false);
  if (inner.kind == Step::Kind::kIncomplete) return incomplete();
  if (inner.kind == Step::Kind::kKey) {
    if (const auto alt = AltKey(inner.key)) return found_key(*alt, 1 + inner.length);
  }
  return found_key(kEscKey, 1);
}

}  // namespace

InputDecoder::InputDecoder(TerminalFamily family) : table_(KeyTable(family)) {}

void InputDecoder::ExpectReplies(ReplyKinds awaited) {
  awaited_ = awaited;
  if (!reply_start_.empty() && fit_awaited(reply_start_, awaited_) == Fit::kNo) GiveUpReplyStart();
}

void InputDecoder::Feed(std::string_view bytes) {
  if (!reply_start_.empty() && !bytes.empty()) {
    // The rest of the reply it began, taken with it; else it was no reply (held_ is empty).
    std::string joined = reply_start_;
    joined.append(bytes.substr(0, kMaxSequence));
    if (fit_awaited(joined, awaited_) != Fit::kNo) {
      held_ = std::move(reply_start_);
      reply_start_.clear();
    } else {
      GiveUpReplyStart();
    }
  }
  held_.append(bytes);
  Decode(false);
}

void InputDecoder::Expire() {
  if (skipping_ != Skipping::kNone) {
    // What is left of a sequence too long to keep goes with it, its last ESC too.
    skipping_ = Skipping::kNone;
    held_.clear();
  }
  if (awaited_ != 0 && reply_start_.empty()) {
    // The start of an awaited reply waits for its rest; what came before it is taken as it stands.
    for (std::size_t at = 0; at < held_.size(); ++at) {
      if (held_[at] == kEscape &&
          fit_awaited(std::string_view(held_).substr(at), awaited_) == Fit::kStart) {
        reply_start_ = held_.substr(at);
        held_.resize(at);
        break;
      }
    }
  }
  Decode(true);
}

void InputDecoder::GiveUpReplyStart() {
  held_ = std::move(reply_start_);
  reply_start_.clear();
  Decode(true);
}

bool InputDecoder::HoldingSequence() const {
  if (skipping_ != Skipping::kNone) return true;
  return held_.size() > 2 && held_[0] == kEscape;
}

bool InputDecoder::Skip(std::size_t& position) {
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

void InputDecoder::Decode(bool expired) {
  std::size_t position = 0;
  while (position < held_.size()) {
    if (skipping_ != Skipping::kNone) {
      if (!Skip(position)) break;
      continue;
    }
    const bool cursor_report_awaited =
        (awaited_ & ReplyBit(TerminalReply::Kind::kCursorPosition)) != 0;
    Step step = decode_one(table_, std::string_view(held_).substr(position), expired, true,
                           keyboard_protocol_, cursor_report_awaited);
    if (step.kind == Step::Kind::kReply) {
      // The primary attributes were asked last: every other answer has come before them.
      awaited_ = step.reply.kind == TerminalReply::Kind::kPrimaryAttributes
                     ? 0
                     : static_cast<ReplyKinds>(awaited_ & ~ReplyBit(step.reply.kind));
    }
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

std::vector<KeyStroke> InputDecoder::TakeKeys() {
  return std::exchange(keys_, {});
}

std::vector<TerminalReply> InputDecoder::TakeReplies() {
  return std::exchange(replies_, {});
}

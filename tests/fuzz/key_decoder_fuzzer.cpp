// The terminal backend's two ends on arbitrary input: terminal bytes, read in any pieces and with
// any timeouts, give only PC key strokes, the same ones however the reads fall; any screen makes
// the presenter send only its own sequences and glyphs, replayed on a strict terminal model.
#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "platform/cp437.h"
#include "platform/pc/keyboard_buffer.h"
#include "platform/pc/text_memory.h"
#include "platform/pc/vga_dac.h"
#include "platform/terminal/key_decoder.h"
#include "platform/terminal/presenter.h"
#include "platform/terminal/terminal_kind.h"

// The checking code is left out of the coverage that guides the fuzzer: its branches say nothing
// about the code under test and would only slow every run down.
#define NOT_COVERED __attribute__((no_sanitize("coverage")))

namespace {

[[noreturn]] void Fail(const char* what, std::string_view bytes = {}, std::size_t at = 0) {
  std::fprintf(stderr, "invariant broken: %s\n", what);
  if (!bytes.empty()) {
    const std::size_t from = at > 24 ? at - 24 : 0;
    std::fprintf(stderr, "at byte %zu of %zu:", at, bytes.size());
    for (std::size_t i = from; i < bytes.size() && i < at + 24; ++i) {
      std::fprintf(stderr, i == at ? " [%02x]" : " %02x", static_cast<unsigned char>(bytes[i]));
    }
    std::fprintf(stderr, "\n");
  }
  std::abort();
}

// ---- Keys -----------------------------------------------------------------------------------

// The scan codes that the PC's keyboard BIOS reports with character 0 (int 16h, enhanced
// keyboard): Alt with letters, digits and punctuation, the function keys in all four shifts, the
// cursor block and keypad plain, with Ctrl and with Alt, and Shift-Tab.
constexpr std::array<bool, 256> ExtendedScanCodes() {
  std::array<bool, 256> valid{};
  auto range = [&valid](int from, int to) {
    for (int s = from; s <= to; ++s) valid[static_cast<std::size_t>(s)] = true;
  };
  range(0x01, 0x01);  // Alt-Esc
  range(0x0E, 0x1C);  // Alt-Backspace, Shift-Tab, Alt-Q..P, Alt-[ ], Alt-Enter
  range(0x1E, 0x29);  // Alt-A..L ; ' `
  range(0x2B, 0x35);  // Alt-\ Z..M , . /
  range(0x37, 0x37);  // Alt-keypad *
  range(0x3B, 0x44);  // F1..F10
  range(0x47, 0x53);  // Home .. Delete, keypad - 5 +
  range(0x54, 0x71);  // Shift-, Ctrl-, Alt-F1..F10
  range(0x72, 0x99);  // Ctrl-PrtSc, Ctrl-cursor keys, Alt-1..=, F11, F12, Ctrl-keypad
  range(0x9B, 0x9B);  // Alt-Left
  range(0x9D, 0x9D);  // Alt-Right
  range(0x9F, 0xA6);  // Alt-End .. Alt-keypad Enter
  return valid;
}
constexpr std::array<bool, 256> kExtendedScanCodes = ExtendedScanCodes();

// A character key: any character but 0, with no scan code or the one of the key that types it.
bool ValidCharacterScan(std::uint8_t character, std::uint8_t scan) {
  if (scan == 0) return true;
  switch (character) {
    case 0x08: return scan == 0x0E;  // Backspace
    case 0x09: return scan == 0x0F;  // Tab
    case 0x0A:
    case 0x0D: return scan == 0x1C;  // Enter, Ctrl-Enter
    case 0x03: return scan == 0x2E;  // Ctrl-C
    case 0x1B: return scan == 0x01;  // Esc
    default: return false;
  }
}

void CheckKeys(const std::vector<KeyStroke>& keys) {
  for (const KeyStroke& key : keys) {
    if (key.character == 0 && !kExtendedScanCodes[key.scan]) Fail("an extended key no PC has");
    if (key.character != 0 && !ValidCharacterScan(key.character, key.scan)) {
      Fail("a character with a scan code of another key");
    }
  }
}

bool SameReplies(const std::vector<TerminalReply>& a, const std::vector<TerminalReply>& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (a[i].kind != b[i].kind || a[i].text != b[i].text || a[i].mode != b[i].mode ||
        a[i].value != b[i].value) {
      return false;
    }
  }
  return true;
}

bool SameKeys(const std::vector<KeyStroke>& a, const std::vector<KeyStroke>& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (a[i].character != b[i].character || a[i].scan != b[i].scan) return false;
  }
  return true;
}

void Append(std::vector<KeyStroke>& to, std::vector<KeyStroke> more) {
  to.insert(to.end(), more.begin(), more.end());
}

void FuzzDecoder(FuzzedDataProvider& input) {
  const auto family = static_cast<TerminalFamily>(input.ConsumeIntegralInRange(0, 4));
  const auto other_family = static_cast<TerminalFamily>(input.ConsumeIntegralInRange(0, 4));
  const bool keyboard_protocol = input.ConsumeBool();
  const std::string stream = input.ConsumeRandomLengthString(4096);
  struct Read {
    std::size_t length;
    bool expire_after;
    bool switch_family;
  };
  std::vector<Read> reads;
  for (std::size_t planned = 0; planned < stream.size();) {
    const std::size_t length = input.remaining_bytes() > 0
                                   ? input.ConsumeIntegralInRange<std::size_t>(1, 40)
                                   : stream.size() - planned;
    const std::uint8_t flags = input.ConsumeIntegral<std::uint8_t>();
    reads.push_back({length, (flags & 0x07) == 0, (flags & 0x78) == 0x78});
    planned += length;
  }

  // All at once, then the timeout.
  KeyDecoder whole(family);
  whole.SetKeyboardProtocol(keyboard_protocol);
  whole.Feed(stream);
  whole.Expire();
  if (whole.Waiting()) Fail("bytes held back after the timeout");
  const std::vector<KeyStroke> whole_keys = whole.TakeKeys();
  const std::vector<TerminalReply> whole_replies = whole.TakeReplies();
  CheckKeys(whole_keys);

  // The same bytes in pieces with no timeout between them: the same keys and replies.
  KeyDecoder pieces(family);
  pieces.SetKeyboardProtocol(keyboard_protocol);
  std::vector<KeyStroke> pieces_keys;
  std::vector<TerminalReply> pieces_replies;
  std::size_t at = 0;
  for (const Read& read : reads) {
    const std::string_view piece = std::string_view(stream).substr(at, read.length);
    at += piece.size();
    pieces.Feed(piece);
    Append(pieces_keys, pieces.TakeKeys());
    for (TerminalReply& reply : pieces.TakeReplies()) pieces_replies.push_back(std::move(reply));
  }
  pieces.Expire();
  Append(pieces_keys, pieces.TakeKeys());
  for (TerminalReply& reply : pieces.TakeReplies()) pieces_replies.push_back(std::move(reply));
  if (!SameKeys(whole_keys, pieces_keys)) Fail("the keys depend on where the reads fall");
  if (!SameReplies(whole_replies, pieces_replies))
    Fail("the replies depend on where the reads fall");

  // In pieces with the timeout running out between some of them, and the family and the keyboard
  // protocol found out late: the keys may differ, but each is still a PC key and nothing outlives
  // a timeout.
  KeyDecoder timed(family);
  timed.SetKeyboardProtocol(keyboard_protocol);
  at = 0;
  for (const Read& read : reads) {
    const std::string_view piece = std::string_view(stream).substr(at, read.length);
    at += piece.size();
    if (read.switch_family) {
      timed.SetFamily(other_family);
      timed.SetKeyboardProtocol(!keyboard_protocol);
    }
    timed.Feed(piece);
    if (read.expire_after) {
      timed.Expire();
      if (timed.Waiting()) Fail("bytes held back after the timeout");
    }
    CheckKeys(timed.TakeKeys());
    timed.TakeReplies();
  }
  timed.Expire();
  if (timed.Waiting()) Fail("bytes held back after the timeout");
  CheckKeys(timed.TakeKeys());
}

// Control sequences of every kind and length between keys, read in any pieces: the keys come out
// exactly, and no byte of a sequence ever becomes a typed key.
void FuzzSequencesAmongKeys(FuzzedDataProvider& input) {
  const auto family = static_cast<TerminalFamily>(input.ConsumeIntegralInRange(0, 4));
  struct KnownKey {
    const char* bytes;
    KeyStroke key;
  };
  static const KnownKey kKeys[] = {
      {"x", {'x', 0}},
      {"7", {'7', 0}},
      {" ", {' ', 0}},
      {"\r", {0x0D, scan::kEnter}},
      {"\x1b[A", {0, scan::kUp}},
      {"\x1bOP", {0, scan::kF1}},
      {"\x1b[6~", {0, scan::kPgDn}},
      {"\x1bx", {0, 0x2D}},
      {"\xc3\xa9", {0x82, 0}},
  };
  auto long_run = [&input](std::size_t at_least) {
    const std::size_t most = input.ConsumeBool() ? 3000 : 40;
    return input.ConsumeIntegralInRange<std::size_t>(at_least, std::max(at_least, most));
  };
  std::string stream;
  std::vector<KeyStroke> expected;
  while (input.remaining_bytes() > 0 && stream.size() < 20000) {
    switch (input.ConsumeIntegralInRange(0, 4)) {
      case 0: {  // a key
        const KnownKey& k =
            kKeys[input.ConsumeIntegralInRange<std::size_t>(0, std::size(kKeys) - 1)];
        stream += k.bytes;
        expected.push_back(k.key);
        break;
      }
      case 1: {  // CSI with a private marker, or with more digits than any key has
        stream += "\x1b[";
        const bool marked = input.ConsumeBool();
        if (marked) stream += "<=>?"[input.ConsumeIntegralInRange(0, 3)];
        const std::size_t length = long_run(marked ? 0 : 12);
        for (std::size_t i = 0; i < length; ++i) {
          stream += marked ? static_cast<char>(input.ConsumeIntegralInRange(0x30, 0x3F))
                           : static_cast<char>(input.ConsumeIntegralInRange('0', '9'));
        }
        const std::size_t intermediates = input.ConsumeIntegralInRange(0, 2);
        for (std::size_t i = 0; i < intermediates; ++i) {
          stream += static_cast<char>(input.ConsumeIntegralInRange(0x20, 0x2F));
        }
        stream += static_cast<char>(input.ConsumeIntegralInRange(0x40, 0x7E));
        break;
      }
      case 2: {  // a string: OSC, DCS, APC, PM or SOS, ended by ST or BEL
        const char introducer = "]P_^X"[input.ConsumeIntegralInRange(0, 4)];
        stream += '\x1b';
        stream += introducer;
        if (introducer == ']' || introducer == 'P')
          stream += static_cast<char>(input.ConsumeIntegralInRange('0', '9'));
        const std::size_t length = long_run(0);
        for (std::size_t i = 0; i < length; ++i) {
          char c = static_cast<char>(input.ConsumeIntegral<std::uint8_t>());
          if (c == '\x1b' || c == '\x07') c = 'a';
          stream += c;
        }
        stream += input.ConsumeBool() ? "\x07" : "\x1b\\";
        break;
      }
      case 3: {  // an X10 mouse report: three bytes of any value
        stream += "\x1b[M";
        for (int i = 0; i < 3; ++i)
          stream += static_cast<char>(input.ConsumeIntegral<std::uint8_t>());
        break;
      }
      default: {  // SS3 with more parameters than any key has
        stream += "\x1bO";
        const std::size_t length = long_run(10);
        for (std::size_t i = 0; i < length; ++i)
          stream += static_cast<char>(input.ConsumeIntegralInRange('0', '9'));
        stream += static_cast<char>(input.ConsumeIntegralInRange(0x40, 0x7E));
        break;
      }
    }
  }
  KeyDecoder decoder(family);
  std::vector<KeyStroke> keys;
  for (std::size_t at = 0; at < stream.size();) {
    const std::size_t length = 1 + (at * 7919 + stream.size()) % 700;
    decoder.Feed(std::string_view(stream).substr(at, length));
    at += length;
    Append(keys, decoder.TakeKeys());
  }
  decoder.Expire();
  Append(keys, decoder.TakeKeys());
  if (!SameKeys(keys, expected))
    Fail("a byte of a control sequence became a key, or a key was lost", stream);
}

// ---- Presenter ------------------------------------------------------------------------------

constexpr std::uint32_t kDefaultColour = 0xFF000000;  // the terminal's own, after SGR 0
constexpr int kRows = kScreenRows, kColumns = kScreenColumns;

NOT_COVERED bool IsCp437Glyph(char32_t c) {
  static const std::array<char32_t, 256> glyphs = [] {
    std::array<char32_t, 256> all{};
    for (int b = 0; b < 256; ++b)
      all[static_cast<std::size_t>(b)] = Cp437ToUnicode(static_cast<std::uint8_t>(b));
    std::sort(all.begin(), all.end());
    return all;
  }();
  return std::binary_search(glyphs.begin(), glyphs.end(), c);
}

// One piece of the output: a glyph, a control byte that the presenter uses, or a CSI sequence.
struct Token {
  enum class Kind { kGlyph, kCarriageReturn, kLineFeed, kBackspace, kCsi } kind = Kind::kGlyph;
  char32_t glyph = 0;
  bool private_mode = false;    // CSI ? ...
  std::vector<int> parameters;  // -1 where a parameter is left out
  char final = 0;
};

Token Simple(Token::Kind kind, char32_t glyph = 0) {
  Token token;
  token.kind = kind;
  token.glyph = glyph;
  return token;
}

// Splits the output into tokens and refuses everything that is not one of them: every other C0
// byte and DEL, ESC not starting a CSI (so OSC, DCS, APC, SS3 and the rest), CSI with other
// parameter or intermediate bytes, C1 controls in either form, and invalid or non-glyph UTF-8.
NOT_COVERED std::vector<Token> Tokenize(std::string_view out) {
  std::vector<Token> tokens;
  std::size_t i = 0;
  while (i < out.size()) {
    const auto b = static_cast<unsigned char>(out[i]);
    if (b == 0x0D || b == 0x0A || b == 0x08) {
      tokens.push_back(Simple(b == 0x0D   ? Token::Kind::kCarriageReturn
                              : b == 0x0A ? Token::Kind::kLineFeed
                                          : Token::Kind::kBackspace));
      ++i;
      continue;
    }
    if (b == 0x1B) {
      if (i + 1 >= out.size() || out[i + 1] != '[')
        Fail("an escape sequence other than CSI", out, i);
      std::size_t j = i + 2;
      Token token = Simple(Token::Kind::kCsi);
      if (j < out.size() && out[j] == '?') {
        token.private_mode = true;
        ++j;
      }
      int value = -1;
      for (; j < out.size(); ++j) {
        const char c = out[j];
        if (c >= '0' && c <= '9') {
          value = (value < 0 ? 0 : value) * 10 + (c - '0');
          if (value > 100000) Fail("a CSI parameter out of all reason", out, j);
        } else if (c == ';') {
          token.parameters.push_back(value);
          value = -1;
        } else {
          break;
        }
      }
      if (j >= out.size()) Fail("a CSI sequence cut off", out, i);
      token.parameters.push_back(value);
      token.final = out[j];
      if (std::string_view("mHJGCDABdhlrLM").find(token.final) == std::string_view::npos) {
        Fail("a CSI final byte the presenter does not use", out, j);
      }
      tokens.push_back(std::move(token));
      i = j + 1;
      continue;
    }
    if (b < 0x20 || b == 0x7F) Fail("a control byte", out, i);
    std::size_t needed = 0;
    const auto decoded = DecodeUtf8(out.substr(i), &needed);
    if (!decoded) Fail("bytes that are not UTF-8", out, i);
    if (decoded->character >= 0x80 && decoded->character <= 0x9F) Fail("a C1 control", out, i);
    if (!IsCp437Glyph(decoded->character)) Fail("a character that is no CP437 glyph", out, i);
    tokens.push_back(Simple(Token::Kind::kGlyph, decoded->character));
    i += decoded->length;
  }
  return tokens;
}

int Parameter(const Token& token, std::size_t index, int if_missing) {
  return index < token.parameters.size() && token.parameters[index] >= 0 ? token.parameters[index]
                                                                         : if_missing;
}

// A terminal as strict as the presenter may expect: cursor moves must stay on the screen, nothing
// may scroll it but IL and DL inside a scroll region, and after the last column (with the wrap
// pending, where terminals disagree) only a carriage return, an absolute move, a glyph or a mode
// change may come. Setting or resetting a region leaves the cursor where terminals differ, so
// only an absolute move may follow; while a region is set only IL, DL, CUP and SGR may come.
// The lines IL and DL bring in take the current background with bce, else the default colours.
class StrictTerminal {
 public:
  StrictTerminal(ColourDepth depth, bool background_erase)
      : depth_(depth), background_erase_(background_erase) {
    for (auto& cell : cells_) cell = {U'?', kDefaultColour, kDefaultColour};
  }

  NOT_COVERED void Replay(std::string_view out) {
    for (const Token& token : Tokenize(out)) Apply(token, out);
  }

  struct Cell8 {
    char32_t glyph;
    std::uint32_t fg, bg;
  };
  const Cell8& At(int row, int column) const {
    return cells_[static_cast<std::size_t>(row * kColumns + column)];
  }
  int row() const { return row_; }
  int column() const { return column_; }
  bool pending_wrap() const { return pending_wrap_; }
  int cursor_shown() const { return cursor_shown_; }
  bool position_known() const { return position_known_; }
  bool region_set() const { return region_set_; }

 private:
  NOT_COVERED void Apply(const Token& t, std::string_view out) {
    const bool scrolling = t.kind == Token::Kind::kCsi && !t.private_mode &&
                           std::string_view("mHrLM").find(t.final) != std::string_view::npos;
    if (region_set() && !scrolling) Fail("more than scrolling inside a scroll region", out);
    const bool absolute =
        t.kind == Token::Kind::kCsi &&
        (t.private_mode || std::string_view("mHJrLM").find(t.final) != std::string_view::npos);
    if (!position_known_ && !absolute) Fail("a move or a glyph where the cursor is unknown", out);
    switch (t.kind) {
      case Token::Kind::kGlyph:
        if (pending_wrap_) {
          if (row_ == kRows - 1) Fail("a glyph after the last cell would scroll the screen", out);
          ++row_;
          column_ = 0;
          pending_wrap_ = false;
        }
        cells_[static_cast<std::size_t>(row_ * kColumns + column_)] = {t.glyph, fg_, bg_};
        if (column_ == kColumns - 1) {
          pending_wrap_ = true;
        } else {
          ++column_;
        }
        return;
      case Token::Kind::kCarriageReturn:
        column_ = 0;
        pending_wrap_ = false;
        return;
      case Token::Kind::kLineFeed:
        NotAfterLastColumn(out);
        if (row_ == kRows - 1) Fail("a line feed on the last row would scroll the screen", out);
        ++row_;
        return;
      case Token::Kind::kBackspace:
        NotAfterLastColumn(out);
        if (column_ == 0) Fail("a backspace at the first column", out);
        --column_;
        return;
      case Token::Kind::kCsi: return ApplyCsi(t, out);
    }
  }

  NOT_COVERED void NotAfterLastColumn(std::string_view out) const {
    if (pending_wrap_) Fail("a relative move after the last column", out);
  }

  NOT_COVERED void MoveTo(int row, int column, std::string_view out) {
    if (row < 0 || row >= kRows || column < 0 || column >= kColumns)
      Fail("a move off the screen", out);
    row_ = row;
    column_ = column;
    pending_wrap_ = false;
    position_known_ = true;
  }

  NOT_COVERED void SetRegion(const Token& t, std::string_view out) {
    const int top = Parameter(t, 0, 1) - 1, bottom = Parameter(t, 1, kRows) - 1;
    if (t.parameters.size() > 2 || top < 0 || bottom >= kRows || top >= bottom)
      Fail("a scroll region that is not on the screen", out);
    region_top_ = top;
    region_bottom_ = bottom;
    region_set_ = !(t.parameters.size() == 1 && t.parameters[0] < 0);  // ESC [ r resets
    position_known_ = false;
    pending_wrap_ = false;
  }

  // DL (up) or IL (down) of n lines at the cursor's row, inside the region.
  NOT_COVERED void ScrollLines(int n, bool up, std::string_view out) {
    if (!region_set()) Fail("IL or DL without a scroll region moves the rows below it", out);
    if (!position_known_ || row_ < region_top_ || row_ > region_bottom_)
      Fail("IL or DL outside the scroll region", out);
    if (n < 1 || n > region_bottom_ - row_) Fail("IL or DL of more lines than the region has", out);
    auto row_of = [&](int r) { return cells_.begin() + r * kColumns; };
    if (up) {
      std::copy(row_of(row_ + n), row_of(region_bottom_ + 1), row_of(row_));
    } else {
      std::copy_backward(row_of(row_), row_of(region_bottom_ + 1 - n), row_of(region_bottom_ + 1));
    }
    const int first_new = up ? region_bottom_ + 1 - n : row_;
    const Cell8 fill =
        background_erase_ ? Cell8{U' ', fg_, bg_} : Cell8{U' ', kDefaultColour, kDefaultColour};
    std::fill(row_of(first_new), row_of(first_new + n), fill);
    pending_wrap_ = false;
  }

  NOT_COVERED void ApplyCsi(const Token& t, std::string_view out) {
    if (t.private_mode) {
      const int mode = Parameter(t, 0, -1);
      if (t.parameters.size() != 1 || (mode != 25 && mode != 2026) ||
          (t.final != 'h' && t.final != 'l')) {
        Fail("a private mode the presenter does not set", out);
      }
      if (mode == 25) cursor_shown_ = t.final == 'h' ? 1 : 0;
      return;
    }
    const int n = Parameter(t, 0, 1);
    switch (t.final) {
      case 'm': return ApplySgr(t, out);
      case 'r': return SetRegion(t, out);
      case 'L': return ScrollLines(n, false, out);
      case 'M': return ScrollLines(n, true, out);
      case 'H': return MoveTo(Parameter(t, 0, 1) - 1, Parameter(t, 1, 1) - 1, out);
      case 'J':
        if (Parameter(t, 0, 0) != 2) Fail("an erase other than the whole screen", out);
        for (auto& cell : cells_) cell = {U' ', fg_, bg_};
        return;
      case 'G': NotAfterLastColumn(out); return MoveTo(row_, n - 1, out);
      case 'd': NotAfterLastColumn(out); return MoveTo(n - 1, column_, out);
      case 'C': NotAfterLastColumn(out); return MoveTo(row_, column_ + n, out);
      case 'D': NotAfterLastColumn(out); return MoveTo(row_, column_ - n, out);
      case 'A': NotAfterLastColumn(out); return MoveTo(row_ - n, column_, out);
      case 'B': NotAfterLastColumn(out); return MoveTo(row_ + n, column_, out);
      default: Fail("a CSI sequence the presenter does not use", out);
    }
  }

  NOT_COVERED void ApplySgr(const Token& t, std::string_view out) {
    const std::vector<int>& p = t.parameters;
    for (std::size_t i = 0; i < p.size(); ++i) {
      const int v = p[i] < 0 ? 0 : p[i];
      if (v == 0) {
        fg_ = bg_ = kDefaultColour;
      } else if (v == 38 || v == 48) {
        std::uint32_t& target = v == 38 ? fg_ : bg_;
        if (i + 1 < p.size() && p[i + 1] == 2 && depth_ == ColourDepth::kTrueColour &&
            i + 4 < p.size()) {
          for (std::size_t k = i + 2; k <= i + 4; ++k) {
            if (p[k] < 0 || p[k] > 255) Fail("an RGB component out of range", out);
          }
          target = static_cast<std::uint32_t>(p[i + 2] << 16 | p[i + 3] << 8 | p[i + 4]);
          i += 4;
        } else if (i + 2 < p.size() && p[i + 1] == 5 && depth_ == ColourDepth::k256) {
          if (p[i + 2] < 0 || p[i + 2] > 255) Fail("a 256-colour index out of range", out);
          target = static_cast<std::uint32_t>(p[i + 2]);
          i += 2;
        } else {
          Fail("an extended colour that is not of the terminal's depth", out);
        }
      } else if (depth_ == ColourDepth::k16 && v >= 30 && v <= 37) {
        fg_ = static_cast<std::uint32_t>(v - 30);
      } else if (depth_ == ColourDepth::k16 && v >= 90 && v <= 97) {
        fg_ = static_cast<std::uint32_t>(v - 90 + 8);
      } else if (depth_ == ColourDepth::k16 && v >= 40 && v <= 47) {
        bg_ = static_cast<std::uint32_t>(v - 40);
      } else if (depth_ == ColourDepth::k16 && v >= 100 && v <= 107) {
        bg_ = static_cast<std::uint32_t>(v - 100 + 8);
      } else {
        Fail("a rendition the presenter does not use", out);
      }
    }
  }

  ColourDepth depth_;
  bool background_erase_;
  std::array<Cell8, kScreenCells> cells_;
  bool position_known_ = true;  // the program starts from a home and a clear screen
  bool region_set_ = false;     // a region was set (even the whole screen) and not reset yet
  int region_top_ = 0, region_bottom_ = kRows - 1;
  int row_ = 0, column_ = 0;
  bool pending_wrap_ = false;
  std::uint32_t fg_ = kDefaultColour, bg_ = kDefaultColour;
  int cursor_shown_ = -1;
};

NOT_COVERED void CheckShows(const StrictTerminal& terminal, const FrameSource& frame,
                            const TerminalKind& kind, std::string_view out) {
  std::array<std::uint32_t, 16> fg_codes{}, bg_codes{};
  for (std::size_t k = 0; k < 16; ++k) {
    fg_codes[k] = TerminalColour(frame.colours[k], kind.depth);
    bg_codes[k] = TerminalColour(frame.colours[k], kind.depth, !kind.bright_backgrounds);
  }
  for (int row = 0; row < kRows; ++row) {
    for (int column = 0; column < kColumns; ++column) {
      const Cell cell = frame.cells[static_cast<std::size_t>(row * kColumns + column)];
      const std::uint8_t attribute = CellAttribute(cell);
      const bool hidden = (attribute & 0x80) != 0 && !frame.blink_on;
      const char32_t glyph = hidden ? U' ' : Cp437ToUnicode(CellCharacter(cell));
      const StrictTerminal::Cell8& shown = terminal.At(row, column);
      if (shown.glyph != glyph) Fail("the terminal shows another glyph than the screen", out);
      const std::uint32_t bg = bg_codes[attribute >> 4 & 0x07];
      if (shown.bg != bg) Fail("the terminal shows another background than the screen", out);
      const std::uint32_t fg = fg_codes[attribute & 0x0F];
      if (glyph != U' ' && shown.fg != fg)
        Fail("the terminal shows another foreground than the screen", out);
    }
  }
  const bool cursor_on = frame.cursor_visible && frame.cursor_column >= 0 &&
                         frame.cursor_column < kColumns && frame.cursor_row >= 0 &&
                         frame.cursor_row < kRows;
  if (terminal.cursor_shown() != (cursor_on ? 1 : 0))
    Fail("the cursor is shown where it is hidden, or not", out);
  if (terminal.region_set()) Fail("a scroll region left set after the frame", out);
  if (cursor_on && !terminal.position_known()) Fail("the cursor stands where nobody knows", out);
  if (cursor_on && (terminal.row() != frame.cursor_row ||
                    terminal.column() != frame.cursor_column || terminal.pending_wrap())) {
    Fail("the cursor stands elsewhere than the screen's", out);
  }
}

void FuzzPresenter(FuzzedDataProvider& input) {
  TerminalKind kind;
  kind.depth = static_cast<ColourDepth>(input.ConsumeIntegralInRange(0, 2));
  kind.bright_backgrounds = input.ConsumeBool();
  kind.scroll_regions = input.ConsumeBool();
  kind.background_erase = input.ConsumeBool();
  Presenter presenter(kind);
  StrictTerminal terminal(kind.depth, kind.background_erase);

  static std::array<Cell, kScreenCells> cells;
  cells.fill(0x0720);
  ResetDac();
  std::array<Rgb8, 16> colours = CurrentAttributeColours();
  const int frames = input.ConsumeIntegralInRange(1, 12);
  for (int f = 0; f < frames && input.remaining_bytes() > 0; ++f) {
    const int changes = input.ConsumeIntegralInRange(0, 6);
    for (int c = 0; c < changes; ++c) {
      switch (input.ConsumeIntegralInRange(0, 5)) {
        case 0: {  // a stretch of cells from the input's bytes
          const auto from = input.ConsumeIntegralInRange<std::size_t>(0, kScreenCells - 1);
          const std::string bytes = input.ConsumeRandomLengthString(2 * kScreenCells);
          for (std::size_t i = 0; i + 1 < bytes.size() && from + i / 2 < kScreenCells; i += 2) {
            cells[from + i / 2] = MakeScreenCell(static_cast<std::uint8_t>(bytes[i]),
                                                 static_cast<std::uint8_t>(bytes[i + 1]));
          }
          break;
        }
        case 1: {  // one cell, once or over a run
          const auto from = input.ConsumeIntegralInRange<std::size_t>(0, kScreenCells - 1);
          const auto count = input.ConsumeIntegralInRange<std::size_t>(1, kScreenCells);
          const Cell cell = input.ConsumeIntegral<Cell>();
          for (std::size_t i = from; i < from + count && i < kScreenCells; ++i) cells[i] = cell;
          break;
        }
        case 2: {  // DAC registers through the ports, as a fade writes them
          const int k = input.ConsumeIntegralInRange(0, 15);
          Port3C8Write(AttributePaletteRegisters[static_cast<std::size_t>(k)]);
          for (int component = 0; component < 3; ++component)
            Port3C9Write(input.ConsumeIntegral<std::uint8_t>());
          colours = CurrentAttributeColours();
          break;
        }
        case 3: {  // any RGB at all
          const int k = input.ConsumeIntegralInRange(0, 15);
          colours[static_cast<std::size_t>(k)] = {input.ConsumeIntegral<std::uint8_t>(),
                                                  input.ConsumeIntegral<std::uint8_t>(),
                                                  input.ConsumeIntegral<std::uint8_t>()};
          break;
        }
        case 4: {  // rows moved up or down inside a band, as the view scrolls; new rows of one cell
          const int top = input.ConsumeIntegralInRange(0, kRows - 2);
          const int bottom = input.ConsumeIntegralInRange(top + 1, kRows - 1);
          const int shift = input.ConsumeIntegralInRange(top - bottom, bottom - top);
          const Cell fresh = input.ConsumeIntegral<Cell>();
          std::array<Cell, kScreenCells> moved = cells;
          for (int row = top; row <= bottom; ++row) {
            const int source = row + shift;
            for (int column = 0; column < kColumns; ++column) {
              moved[static_cast<std::size_t>(row * kColumns + column)] =
                  source >= top && source <= bottom
                      ? cells[static_cast<std::size_t>(source * kColumns + column)]
                      : fresh;
            }
          }
          cells = moved;
          break;
        }
        default:  // the terminal's screen lost, as after a resize
          presenter.Invalidate();
          break;
      }
    }
    const FrameSource frame{cells,
                            colours,
                            input.ConsumeBool(),
                            input.ConsumeIntegralInRange(-2, kColumns + 1),
                            input.ConsumeIntegralInRange(-2, kRows + 1),
                            input.ConsumeBool()};
    const std::string out = presenter.Render(frame);
    if (f == 0 && out.empty()) Fail("the first frame sent nothing");
    if (!out.empty() && (!out.starts_with("\x1b[?2026h") || !out.ends_with("\x1b[?2026l"))) {
      Fail("a frame outside a synchronized update", out);
    }
    if (!kind.scroll_regions) {
      for (const Token& token : Tokenize(out)) {
        if (token.kind == Token::Kind::kCsi &&
            std::string_view("rLM").find(token.final) != std::string_view::npos)
          Fail("a scroll sent to a terminal without scroll regions", out);
      }
    }
    terminal.Replay(out);
    CheckShows(terminal, frame, kind, out);

    // What stays on the main screen at the end: glyphs, colours and line ends only.
    if (f == frames - 1) {
      const std::string text =
          MainScreenText(frame, input.ConsumeIntegralInRange(-2, kRows + 2), kind);
      for (const Token& token : Tokenize(text)) {
        const bool allowed =
            token.kind == Token::Kind::kGlyph || token.kind == Token::Kind::kCarriageReturn ||
            token.kind == Token::Kind::kLineFeed ||
            (token.kind == Token::Kind::kCsi && token.final == 'm' && !token.private_mode);
        if (!allowed) Fail("the main screen's text holds a move or a mode", text);
      }
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  FuzzedDataProvider input(data + 1, size - 1);
  if (data[0] & 1) {
    FuzzPresenter(input);
  } else if (data[0] & 2) {
    FuzzSequencesAmongKeys(input);
  } else {
    FuzzDecoder(input);
  }
  return 0;
}

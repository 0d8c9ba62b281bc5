// The input decoder on arbitrary terminal bytes, read in any pieces and with any timeouts: only PC
// key strokes come out, the same ones however the reads fall; control sequences of every kind
// and length among known keys leave exactly those keys; and the start-up answers cut anywhere
// while they are awaited are those answers, never keys.
#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "platform/pc/keyboard_buffer.h"
#include "platform/pc/scan_codes.h"
#include "platform/terminal/input_decoder.h"
#include "platform/terminal/terminal_kind.h"
#include "tests/fuzz/fuzz_support.h"

namespace {

using fuzz::Fail;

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
        a[i].value != b[i].value || a[i].row != b[i].row || a[i].column != b[i].column) {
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
  // The start-up answers awaited or not: what a timeout sets aside for them must end up decoded the
  // same as without them once none is awaited.
  const ReplyKinds awaited = input.ConsumeBool() ? kStartupReplies : 0;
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
  InputDecoder whole(family);
  whole.SetKeyboardProtocol(keyboard_protocol);
  whole.ExpectReplies(awaited);
  whole.Feed(stream);
  whole.Expire();
  whole.ExpectReplies(0);
  if (whole.Waiting()) Fail("bytes held back after the timeout");
  const std::vector<KeyStroke> whole_keys = whole.TakeKeys();
  const std::vector<TerminalReply> whole_replies = whole.TakeReplies();
  CheckKeys(whole_keys);

  // The same bytes in pieces with no timeout between them: the same keys and replies.
  InputDecoder pieces(family);
  pieces.SetKeyboardProtocol(keyboard_protocol);
  pieces.ExpectReplies(awaited);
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
  pieces.ExpectReplies(0);
  Append(pieces_keys, pieces.TakeKeys());
  for (TerminalReply& reply : pieces.TakeReplies()) pieces_replies.push_back(std::move(reply));
  if (!SameKeys(whole_keys, pieces_keys)) Fail("the keys depend on where the reads fall");
  if (!SameReplies(whole_replies, pieces_replies))
    Fail("the replies depend on where the reads fall");

  // In pieces with the timeout running out between some of them, and the family and the keyboard
  // protocol found out late: the keys may differ, but each is still a PC key and nothing outlives
  // a timeout.
  InputDecoder timed(family);
  timed.SetKeyboardProtocol(keyboard_protocol);
  timed.ExpectReplies(awaited);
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
      // Only the start of an awaited reply outlives a timeout.
      if (timed.Waiting() && !timed.HoldingReplyStart()) Fail("bytes held back after the timeout");
      if (timed.HoldingReplyStart() && timed.AwaitedReplies() == 0)
        Fail("kept as a reply's start when none is awaited");
    }
    CheckKeys(timed.TakeKeys());
    timed.TakeReplies();
  }
  timed.Expire();
  timed.ExpectReplies(0);
  if (timed.Waiting()) Fail("bytes held back after the timeout");
  CheckKeys(timed.TakeKeys());
}

// The answers to the start-up queries, each there or not, with made-up numbers and texts, in the
// order they are asked and the primary attributes last; cut anywhere by stalls longer than any
// timeout while they are awaited: never a key, and the replies they are whole.
void FuzzCutAnswers(FuzzedDataProvider& input) {
  auto number = [&input] { return std::to_string(input.ConsumeIntegralInRange(0, 99999)); };
  auto numbers = [&] {
    std::string list;
    const int count = input.ConsumeIntegralInRange(0, 4);
    for (int i = 0; i < count; ++i) list += (i > 0 ? ";" : "") + number();
    return list;
  };
  auto text = [&input] {
    std::string printable = input.ConsumeRandomLengthString(40);
    for (char& c : printable) {
      if (c < 0x20 || c > 0x7E) c = 'a';
    }
    return printable;
  };
  std::string stream;
  if (input.ConsumeBool()) stream += "\x1b[" + number() + ";" + number() + "R";
  if (input.ConsumeBool()) stream += "\x1b[?" + number() + "u";
  if (input.ConsumeBool()) stream += "\x1b[?" + number() + ";" + number() + "$y";
  if (input.ConsumeBool()) stream += "\x1bP>|" + text() + "\x1b\\";
  if (input.ConsumeBool()) stream += "\x1b[>" + numbers() + "c";
  if (input.ConsumeBool())
    stream += input.ConsumeBool() ? "\x1bP1$r" + text() + "\x1b\\" : "\x1bP0$r\x1b\\";
  stream += "\x1b[?" + numbers() + "c";

  InputDecoder whole(TerminalFamily::kXterm);
  whole.ExpectReplies(kStartupReplies);
  whole.Feed(stream);
  if (!whole.TakeKeys().empty()) Fail("an answer gave a key", stream);
  const std::vector<TerminalReply> expected = whole.TakeReplies();

  InputDecoder cut(TerminalFamily::kXterm);
  cut.ExpectReplies(kStartupReplies);
  std::vector<TerminalReply> replies;
  for (std::size_t at = 0; at < stream.size();) {
    const std::size_t length =
        input.ConsumeIntegralInRange<std::size_t>(1, std::max<std::size_t>(1, stream.size() - at));
    cut.Feed(std::string_view(stream).substr(at, length));
    at += length;
    cut.Expire();
    if (!cut.TakeKeys().empty()) Fail("a part of a cut answer was typed", stream);
    for (TerminalReply& reply : cut.TakeReplies()) replies.push_back(std::move(reply));
  }
  if (cut.Waiting()) Fail("held back after the last answer", stream);
  if (cut.AwaitedReplies() != 0) Fail("replies still awaited after the primary attributes", stream);
  if (!SameReplies(replies, expected)) Fail("a cut answer was lost or changed", stream);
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
  InputDecoder decoder(family);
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

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  FuzzedDataProvider input(data + 1, size - 1);
  if (data[0] & 1) {
    FuzzSequencesAmongKeys(input);
  } else if (data[0] & 2) {
    FuzzCutAnswers(input);
  } else {
    FuzzDecoder(input);
  }
  return 0;
}

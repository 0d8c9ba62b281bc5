// The input decoder: the sequences that real terminals send, one row each, whole and split across
// reads; the Esc timeout and the ESC prefix of Alt; UTF-8 to CP437; the terminal's replies; and
// random bytes, which must never crash it or type a key that the PC cannot produce.
#include "platform/terminal/input_decoder.h"

#include <gtest/gtest.h>
#include <vterm.h>

#include <random>
#include <set>
#include <string>
#include <vector>

#include "platform/terminal/terminal_kind.h"
#include "tests/support/readable.h"

namespace {

using Family = TerminalFamily;

std::vector<KeyStroke> Decode(Family family, std::string_view bytes) {
  InputDecoder decoder(family);
  decoder.Feed(bytes);
  decoder.Expire();
  return decoder.TakeKeys();
}

// One byte per read, the timeout only at the end.
std::vector<KeyStroke> DecodeByteByByte(Family family, std::string_view bytes) {
  InputDecoder decoder(family);
  std::vector<KeyStroke> keys;
  for (char byte : bytes) {
    decoder.Feed(std::string_view(&byte, 1));
    for (KeyStroke key : decoder.TakeKeys()) keys.push_back(key);
  }
  decoder.Expire();
  for (KeyStroke key : decoder.TakeKeys()) keys.push_back(key);
  return keys;
}

// Keys by name, so that a failure reads "Alt-F5" and not a pair of numbers.
std::string Describe(const std::vector<KeyStroke>& keys) {
  return KeyStrokeNames(keys);
}

constexpr KeyStroke Ext(std::uint8_t scan_code) {
  return {0, scan_code};
}
constexpr KeyStroke Char(std::uint8_t character) {
  return {character, 0};
}

struct Row {
  Family family;
  const char* bytes;
  KeyStroke key;
};

// What the terminals send, as measured, and the PC key each stands for.
const Row kRows[] = {
    // xterm, VTE, kitty, alacritty, st
    {Family::kXterm, "\x1bOP", Ext(0x3B)},      // F1
    {Family::kXterm, "\x1bOS", Ext(0x3E)},      // F4
    {Family::kXterm, "\x1b[15~", Ext(0x3F)},    // F5
    {Family::kXterm, "\x1b[21~", Ext(0x44)},    // F10
    {Family::kXterm, "\x1b[1;2P", Ext(0x54)},   // Shift-F1
    {Family::kXterm, "\x1b[21;2~", Ext(0x5D)},  // Shift-F10
    {Family::kXterm, "\x1b[1;5Q", Ext(0x5F)},   // Ctrl-F2
    {Family::kXterm, "\x1b[1;3P", Ext(0x68)},   // Alt-F1
    {Family::kXterm, "\x1b[15;3~", Ext(0x6C)},  // Alt-F5
    {Family::kXterm, "\x1b[21;3~", Ext(0x71)},  // Alt-F10
    {Family::kXterm, "\x1b[1;9P", Ext(0x68)},   // Meta-F1
    {Family::kXterm, "\x1bO1;2P", Ext(0x54)},   // old VTE Shift-F1
    {Family::kXterm, "\x1b[23~", Ext(0x85)},    // F11
    {Family::kXterm, "\x1b[A", Ext(0x48)},
    {Family::kXterm, "\x1b[B", Ext(0x50)},
    {Family::kXterm, "\x1b[C", Ext(0x4D)},
    {Family::kXterm, "\x1b[D", Ext(0x4B)},
    {Family::kXterm, "\x1bOA", Ext(0x48)},     // cursor-key application mode
    {Family::kXterm, "\x1b[1;2A", Ext(0x48)},  // Shift-Up
    {Family::kXterm, "\x1b[1;5D", Ext(0x73)},  // Ctrl-Left
    {Family::kXterm, "\x1b[H", Ext(0x47)},
    {Family::kXterm, "\x1b[F", Ext(0x4F)},
    {Family::kXterm, "\x1bOH", Ext(0x47)},
    {Family::kXterm, "\x1bOF", Ext(0x4F)},
    {Family::kXterm, "\x1b[2~", Ext(0x52)},
    {Family::kXterm, "\x1b[3~", Ext(0x53)},
    {Family::kXterm, "\x1b[5~", Ext(0x49)},
    {Family::kXterm, "\x1b[6~", Ext(0x51)},
    {Family::kXterm, "\x1b[4~", Ext(0x4F)},    // st's End
    {Family::kXterm, "\x1b[4h", Ext(0x52)},    // st's Insert
    {Family::kXterm, "\x1b[P", Ext(0x53)},     // st's Delete
    {Family::kXterm, "\x1b[Z", Ext(0x0F)},     // Shift-Tab
    {Family::kXterm, "\x1bOM", {0x0D, 0x1C}},  // keypad Enter in application mode
    // rxvt-unicode
    {Family::kRxvt, "\x1b[11~", Ext(0x3B)},
    {Family::kRxvt, "\x1b[14~", Ext(0x3E)},
    {Family::kRxvt, "\x1b[23~", Ext(0x54)},  // Shift-F1 = F11
    {Family::kRxvt, "\x1b[24~", Ext(0x55)},
    {Family::kRxvt, "\x1b[25~", Ext(0x56)},      // Shift-F3 = F13
    {Family::kRxvt, "\x1b[34~", Ext(0x5D)},      // Shift-F10 = F20
    {Family::kRxvt, "\x1b\x1b[11~", Ext(0x68)},  // Alt-F1: ESC before F1
    {Family::kRxvt, "\x1b\x1b[21~", Ext(0x71)},
    {Family::kRxvt, "\x1b[11^", Ext(0x5E)},  // Ctrl-F1
    {Family::kRxvt, "\x1b[7~", Ext(0x47)},
    {Family::kRxvt, "\x1b[8~", Ext(0x4F)},
    {Family::kRxvt, "\x1b[a", Ext(0x48)},   // Shift-Up
    {Family::kRxvt, "\x1bOd", Ext(0x4B)},   // Ctrl-Left
    {Family::kRxvt, "\x1b[5$", Ext(0x49)},  // Shift-PgUp
    {Family::kRxvt, "\x1b[3@", Ext(0x93)},  // Ctrl-Shift-Delete
    // Linux console
    {Family::kLinuxConsole, "\x1b[[A", Ext(0x3B)},
    {Family::kLinuxConsole, "\x1b[[E", Ext(0x3F)},
    {Family::kLinuxConsole, "\x1b[17~", Ext(0x40)},
    {Family::kLinuxConsole, "\x1b[23~", Ext(0x54)},
    {Family::kLinuxConsole, "\x1b[1~", Ext(0x47)},
    {Family::kLinuxConsole, "\x1b[4~", Ext(0x4F)},
    {Family::kLinuxConsole, "\x1b[2~", Ext(0x52)},
    {Family::kLinuxConsole, "\x1bx", Ext(0x2D)},
    // tmux
    {Family::kTmux, "\x1bOP", Ext(0x3B)},
    {Family::kTmux, "\x1b[1;2P", Ext(0x54)},
    {Family::kTmux, "\x1b[1;3S", Ext(0x6B)},   // M-F4
    {Family::kTmux, "\x1b[20;3~", Ext(0x70)},  // M-F9
    {Family::kTmux, "\x1b[1~", Ext(0x47)},
    {Family::kTmux, "\x1b[4~", Ext(0x4F)},
    {Family::kTmux, "\x1b[23~", Ext(0x85)},
    {Family::kTmux, "\x1bx", Ext(0x2D)},
    // GNU screen
    {Family::kScreen, "\x1bOP", Ext(0x3B)},
    {Family::kScreen, "\x1b[1~", Ext(0x47)},
    {Family::kScreen, "\x1b[4~", Ext(0x4F)},
    {Family::kScreen, "\x1b[15;3~", Ext(0x6C)},
    {Family::kScreen, "\x1b[23~", Ext(0x85)},
    // The same in every family: control keys and characters.
    {Family::kXterm, "\x7f", {0x08, 0x0E}},   // Backspace
    {Family::kScreen, "\x08", {0x08, 0x0E}},  // Ctrl-Backspace
    {Family::kXterm, "\t", {0x09, 0x0F}},
    {Family::kTmux, "\r", {0x0D, 0x1C}},
    {Family::kXterm, "\x03", {0x03, 0x2E}},  // Ctrl-C
    {Family::kRxvt, "a", Char('a')},
    {Family::kXterm, "\xc3\xa9", Char(0x82)},         // é
    {Family::kLinuxConsole, "\xc2\xa3", Char(0x9C)},  // £
    {Family::kTmux, "\xe2\x96\x91", Char(0xB0)},      // ░
    {Family::kXterm, "\xe2\x98\xba", Char(0x01)},     // ☺, the PC's glyph of 01h
};

TEST(InputDecoder, EachTerminalsSequenceGivesItsPcKeyWholeOrSplitAcrossReads) {
  for (const Row& row : kRows) {
    SCOPED_TRACE(ReadableBytes(row.bytes));
    const std::vector<KeyStroke> expected = {row.key};
    EXPECT_EQ(Describe(Decode(row.family, row.bytes)), Describe(expected));
    EXPECT_EQ(Describe(DecodeByteByByte(row.family, row.bytes)), Describe(expected));
  }
}

TEST(InputDecoder, AltWithALetterGivesThePcScanCodeAndAltDigitsStandForAltF1ToF10) {
  // The PC's Alt-letter codes, row by row of the keyboard.
  const std::pair<char, std::uint8_t> letters[] = {
      {'q', 0x10}, {'w', 0x11}, {'e', 0x12}, {'r', 0x13}, {'t', 0x14}, {'y', 0x15}, {'u', 0x16},
      {'i', 0x17}, {'o', 0x18}, {'p', 0x19}, {'a', 0x1E}, {'s', 0x1F}, {'d', 0x20}, {'f', 0x21},
      {'g', 0x22}, {'h', 0x23}, {'j', 0x24}, {'k', 0x25}, {'l', 0x26}, {'z', 0x2C}, {'x', 0x2D},
      {'c', 0x2E}, {'v', 0x2F}, {'b', 0x30}, {'n', 0x31}, {'m', 0x32}};
  for (const auto& [letter, scan_code] : letters) {
    const std::vector<KeyStroke> expected = {Ext(scan_code)};
    for (const char c : {letter, static_cast<char>(letter - 'a' + 'A')}) {
      const std::string bytes = {'\x1b', c};
      EXPECT_EQ(Describe(Decode(Family::kXterm, bytes)), Describe(expected))
          << ReadableBytes(bytes);
      EXPECT_EQ(Describe(DecodeByteByByte(Family::kTmux, bytes)), Describe(expected))
          << ReadableBytes(bytes);
    }
  }
  for (int n = 1; n <= 10; ++n) {
    const std::string bytes = {'\x1b', static_cast<char>('0' + n % 10)};
    const std::vector<KeyStroke> expected = {Ext(static_cast<std::uint8_t>(0x67 + n))};
    EXPECT_EQ(Describe(Decode(Family::kLinuxConsole, bytes)), Describe(expected)) << n;
  }
}

TEST(InputDecoder, ALoneEscWaitsForTheTimeoutAndEscBeforeANonAltKeyKeepsBothKeys) {
  InputDecoder decoder(Family::kTmux);
  decoder.Feed("\x1b");
  EXPECT_TRUE(decoder.Waiting());
  EXPECT_TRUE(decoder.TakeKeys().empty()) << "ESC may start a sequence";
  decoder.Expire();
  EXPECT_FALSE(decoder.Waiting());
  EXPECT_EQ(Describe(decoder.TakeKeys()), Describe({{0x1B, 0x01}}));

  // The prefix is kept across reads: ESC, then x in the next read, is Alt-X.
  decoder.Feed("\x1b");
  decoder.Feed("x");
  EXPECT_EQ(Describe(decoder.TakeKeys()), Describe({Ext(0x2D)}));

  struct Case {
    const char* bytes;
    std::vector<KeyStroke> keys;
  };
  const Case cases[] = {
      {"\x1b\x1b", {{0x1B, 0x01}, {0x1B, 0x01}}},
      {"\x1b\x1b[A", {{0x1B, 0x01}, Ext(0x48)}},   // Esc typed just before Up
      {"\x1b\x7f", {{0x1B, 0x01}, {0x08, 0x0E}}},  // screen's Esc + Backspace in one read
      {"\x1b\xc3\xa9", {{0x1B, 0x01}, Char(0x82)}},
      {"\x1bO", {Ext(0x18)}},                // Alt-Shift-O, not a cut-off SS3
      {"\x1b[", {{0x1B, 0x01}, Char('[')}},  // Alt-[
      {"\x1b[1;3", {}},                      // a cut-off sequence types nothing
      {"\x1b[15;3~\x1bOP\x1bx", {Ext(0x6C), Ext(0x3B), Ext(0x2D)}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Describe(Decode(Family::kXterm, c.bytes)), Describe(c.keys))
        << ReadableBytes(c.bytes);
  }
}

TEST(InputDecoder, CharactersWithoutACp437FormAndUnknownSequencesTypeNothing) {
  const char* const ignored[] = {
      "\xe2\x82\xac",      // €
      "\xf0\x9f\x98\x80",  // an emoji
      "\xff",
      "\xc3",  // not UTF-8, and cut off
      "\x00",  // Ctrl-Space: 0 would read as an extended key
      "\x1b[200~",
      "\x1b[I",          // bracketed paste and focus reports
      "\x1b[?2026;2$y",  // a mode report we did not ask for is still no key
      "\x1b]11;rgb:0000/0000/0000\x07",
      "\x1bP1$r0m\x1b\\",
      "\x1bOz",  // an SS3 key nobody has
  };
  for (const char* bytes : ignored) {
    const std::string_view view(bytes, bytes[0] ? std::char_traits<char>::length(bytes) : 1);
    EXPECT_EQ(Describe(Decode(Family::kXterm, view)), "nothing") << ReadableBytes(view);
  }
}

// Every control sequence is consumed whole, however long it is and however the reads fall: only
// the key after it is typed.
TEST(InputDecoder, ControlSequencesOfAnyLengthAreConsumedWholeAndTypeNothing) {
  const std::string digits(100000, '1');
  const std::string text(2000, 'a');
  struct Case {
    const char* what;
    std::string bytes;
  };
  const Case cases[] = {
      {"CSI with 100,000 parameter digits", "\x1b[" + digits + "m"},
      {"CSI with 100,000 intermediate bytes", "\x1b[1" + std::string(100000, ' ') + "q"},
      {"OSC of 2,000 bytes ended by BEL", "\x1b]0;" + text + "\x07"},
      {"OSC of 2,000 bytes ended by ST", "\x1b]0;" + text + "\x1b\\"},
      {"DCS of 2,000 bytes", "\x1bP1$r" + text + "\x1b\\"},
      {"DCS ended by BEL", "\x1bP>|" + text + "\x07"},
      {"APC", "\x1b_Gi=31;OK\x1b\\"},
      {"APC of 2,000 bytes", "\x1b_G" + text + "\x1b\\"},
      {"PM", "\x1b^private\x1b\\"},
      {"SOS", "\x1bXstring\x1b\\"},
      {"X10 mouse report", "\x1b[M !!"},
      {"X10 mouse report, far right and down", "\x1b[M\xff\xff\xff"},
      {"X10 mouse report of bytes that look like keys", "\x1b[M\x1b[A"},
      {"SGR mouse press and release", "\x1b[<0;10;5M\x1b[<0;10;5m"},
      {"rxvt mouse report", "\x1b[32;10;5M"},
      {"focus in and out", "\x1b[I\x1b[O"},
      {"bracketed paste markers", "\x1b[200~\x1b[201~"},
      {"cursor position report", "\x1b[2;2R"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string bytes = c.bytes + "x";
    EXPECT_EQ(Describe(Decode(Family::kXterm, bytes)), Describe({Char('x')}));
    EXPECT_EQ(Describe(DecodeByteByByte(Family::kXterm, bytes)), Describe({Char('x')}));
  }

  // A string that never ends is given up at the timeout, and what comes after it is typed.
  InputDecoder decoder(Family::kXterm);
  decoder.Feed("\x1b]0;" + text);
  EXPECT_TRUE(decoder.Waiting());
  EXPECT_TRUE(decoder.HoldingSequence()) << "given the long timeout";
  decoder.Feed(text);
  EXPECT_TRUE(decoder.TakeKeys().empty());
  decoder.Expire();
  EXPECT_FALSE(decoder.Waiting());
  decoder.Feed("x");
  EXPECT_EQ(Describe(decoder.TakeKeys()), Describe({Char('x')}));
}

// What a key press can leave unfinished is judged quickly; a sequence only a link can cut is given
// the long timeout.
TEST(InputDecoder, OnlyAnUnfinishedSequenceIsHeldForTheLongTimeout) {
  struct Case {
    const char* bytes;
    bool sequence;
  };
  const Case cases[] = {
      {"\x1b", false},     {"\x1b[", false},     {"\x1bO", false},
      {"\x1b\x1b", false}, {"\xc3", false},      {"\x1b[?64;1", true},
      {"\x1b[1;", true},   {"\x1bP>|XTe", true}, {"\x1b]11;rgb", true},
  };
  for (const Case& c : cases) {
    InputDecoder decoder(Family::kXterm);
    decoder.Feed(c.bytes);
    EXPECT_TRUE(decoder.Waiting()) << ReadableBytes(c.bytes);
    EXPECT_EQ(decoder.HoldingSequence(), c.sequence) << ReadableBytes(c.bytes);
  }
}

TEST(InputDecoder, ACursorPositionReportIsAReplyButRowOneIsShiftF3) {
  InputDecoder decoder(Family::kXterm);
  decoder.Feed("\x1b[2;3R\x1b[1;2R");
  EXPECT_EQ(Describe(decoder.TakeKeys()), Describe({Ext(0x56)}));
  const std::vector<TerminalReply> replies = decoder.TakeReplies();
  ASSERT_EQ(replies.size(), 1u);
  EXPECT_EQ(replies[0].kind, TerminalReply::Kind::kCursorPosition);
  EXPECT_EQ(replies[0].row, 2);
  EXPECT_EQ(replies[0].column, 3);
}

// The start-up probe's report is awaited: in a one-row window the terminal clamps its row to 1, and
// the report reads like Shift-F3. While awaited, the first report is a reply whatever its row; then
// the same bytes are Shift-F3 again.
TEST(InputDecoder, AnAwaitedCursorReportIsAReplyWhateverItsRow) {
  InputDecoder decoder(Family::kXterm);
  decoder.ExpectReplies(kStartupReplies);
  decoder.Feed("\x1b[1;2");
  decoder.Feed("R\x1b[1;2R");
  EXPECT_EQ(Describe(decoder.TakeKeys()), Describe({Ext(0x56)}));
  const std::vector<TerminalReply> replies = decoder.TakeReplies();
  ASSERT_EQ(replies.size(), 1u);
  EXPECT_EQ(replies[0].kind, TerminalReply::Kind::kCursorPosition);
  EXPECT_EQ(replies[0].row, 1);
  EXPECT_EQ(replies[0].column, 2);
  // No longer awaited once the answers' time is over.
  decoder.ExpectReplies(kStartupReplies);
  decoder.ExpectReplies(0);
  decoder.Feed("\x1b[1;2R");
  EXPECT_EQ(Describe(decoder.TakeKeys()), Describe({Ext(0x56)}));
}

// The answers to the start-up queries as xterm and kitty send them, and those of a terminal in a
// one-row window (the probe's report for row 1) that finds the colour probe's request invalid.
const char* const kAnswerBatches[] = {
    "\x1b[2;2R\x1b[?1036;2$y\x1bP>|XTerm(379)\x1b\\\x1b[>41;379;0c\x1bP1$r0;48:2::1:2:3m\x1b\\"
    "\x1b[?64;1;2;6;9;15;16;17;18;21;22;28c",
    "\x1b[2;2R\x1b[?0u\x1b[?1036;0$y\x1bP>|kitty(0.26.5)\x1b\\\x1b[>1;4000;26c"
    "\x1bP1$r48:2:1:2:3m\x1b\\\x1b[?62;c",
    "\x1b[1;2R\x1bP0$r\x1b\\\x1b[?6c",
};

std::string DescribeReplies(const std::vector<TerminalReply>& replies) {
  std::string text;
  for (const TerminalReply& r : replies) {
    text += std::to_string(static_cast<int>(r.kind)) + "(" + r.text + " " + std::to_string(r.mode) +
            " " + std::to_string(r.value) + " " + std::to_string(r.row) + " " +
            std::to_string(r.column) + ") ";
  }
  return text;
}

// A link that stalls anywhere in the answers, for longer than any timeout: while they are awaited,
// both parts together are the same answers, and nothing is typed; what follows is a key again.
TEST(InputDecoder, AnswersCutAnywhereByAStallAreTakenWholeWhileAwaited) {
  for (const std::string_view batch : kAnswerBatches) {
    InputDecoder whole(Family::kXterm);
    whole.ExpectReplies(kStartupReplies);
    whole.Feed(batch);
    const std::string expected = DescribeReplies(whole.TakeReplies());
    ASSERT_TRUE(whole.TakeKeys().empty());
    for (std::size_t cut = 1; cut < batch.size(); ++cut) {
      SCOPED_TRACE(ReadableBytes(batch.substr(0, cut)) + " | " + ReadableBytes(batch.substr(cut)));
      InputDecoder decoder(Family::kXterm);
      decoder.ExpectReplies(kStartupReplies);
      decoder.Feed(batch.substr(0, cut));
      decoder.Expire();
      decoder.Expire();  // the sequence's timeout, then the Esc's: nothing changes
      decoder.Feed(batch.substr(cut));
      decoder.Expire();
      EXPECT_EQ(Describe(decoder.TakeKeys()), "nothing");
      EXPECT_EQ(DescribeReplies(decoder.TakeReplies()), expected);
      EXPECT_EQ(decoder.AwaitedReplies(), 0) << "the primary attributes came: nothing is awaited";
      decoder.Feed("\x1b");
      decoder.Expire();
      EXPECT_EQ(Describe(decoder.TakeKeys()), Describe({{0x1B, 0x01}}));
    }
  }
}

// When nothing is awaited the same cuts fall apart as they always have: each part is taken on its
// own, so that a pause longer than the timeouts is never bridged for keys.
TEST(InputDecoder, AnswersCutWhenNothingIsAwaitedAreTakenPartByPart) {
  for (const std::string_view batch : kAnswerBatches) {
    for (std::size_t cut = 1; cut < batch.size(); ++cut) {
      SCOPED_TRACE(ReadableBytes(batch.substr(0, cut)) + " | " + ReadableBytes(batch.substr(cut)));
      InputDecoder decoder(Family::kXterm);
      decoder.Feed(batch.substr(0, cut));
      decoder.Expire();
      EXPECT_FALSE(decoder.Waiting());
      decoder.Feed(batch.substr(cut));
      decoder.Expire();
      std::vector<KeyStroke> apart = Decode(Family::kXterm, batch.substr(0, cut));
      for (KeyStroke key : Decode(Family::kXterm, batch.substr(cut))) apart.push_back(key);
      const std::string keys = Describe(decoder.TakeKeys());
      EXPECT_EQ(keys, Describe(apart));
      if (cut == 1) {
        EXPECT_NE(keys, "nothing") << "the rest after the ESC is typed";
      }
    }
  }
}

// What was kept as an answer's start and proves to be none is what the timeout would
// have made of it: a lone ESC is the Esc key, before the next key and never Alt with it. A tail
// counts only while its answer is awaited.
TEST(InputDecoder, WhatWasKeptAsAnAnswersStartAndWasNoneIsTakenAsTheTimeoutWould) {
  struct Case {
    const char* what;
    const char* first;  // read, then the timeout
    const char* then;   // nullptr: the answers stop being awaited instead
    std::vector<KeyStroke> keys;
  };
  const Case cases[] = {
      {"Esc, then x", "\x1b", "x", {{0x1B, 0x01}, Char('x')}},
      {"Esc, then Up", "\x1b", "\x1b[A", {{0x1B, 0x01}, Ext(0x48)}},
      {"Esc, then the answers' end", "\x1b", nullptr, {{0x1B, 0x01}}},
      {"Alt-P, then q", "\x1bP", "q", {Ext(0x19), Char('q')}},
      {"ESC [, then A", "\x1b[", "A", {{0x1B, 0x01}, Char('['), Char('A')}},
      {"a cut sequence, then a key", "\x1b[?64;1", "x", {Char('x')}},
      {"a cut report, then the end", "\x1b[2;", nullptr, {}},
      {"the probe's report once more, after it came",
       "\x1b[2;2R\x1b",
       "[2;2R",
       {{0x1B, 0x01}, Char('['), Char('2'), Char(';'), Char('2'), Char('R')}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    InputDecoder decoder(Family::kXterm);
    decoder.ExpectReplies(kStartupReplies);
    decoder.Feed(c.first);
    decoder.Expire();
    EXPECT_TRUE(decoder.HoldingReplyStart());
    EXPECT_TRUE(decoder.Waiting());
    if (c.then != nullptr) {
      decoder.Feed(c.then);
    } else {
      decoder.ExpectReplies(0);
    }
    decoder.Expire();
    EXPECT_EQ(Describe(decoder.TakeKeys()), Describe(c.keys));
    EXPECT_FALSE(decoder.Waiting());
  }

  // Once the primary attributes came nothing is awaited: Esc is judged by its timeout alone.
  InputDecoder decoder(Family::kXterm);
  decoder.ExpectReplies(kStartupReplies);
  decoder.Feed("\x1b[?6c\x1b");
  decoder.Expire();
  EXPECT_FALSE(decoder.Waiting());
  EXPECT_EQ(Describe(decoder.TakeKeys()), Describe({{0x1B, 0x01}}));
}

TEST(InputDecoder, TheTerminalsAnswersArePickedOutOfTheKeyStream) {
  InputDecoder decoder(Family::kXterm);
  decoder.Feed("a\x1b[?1036;2$y\x1bP>|XTerm(379)\x1b\\b\x1b[>41;379;0c");
  decoder.Feed("\x1b[?64;1;2");  // the rest comes in the next read
  decoder.Feed("c");
  EXPECT_EQ(Describe(decoder.TakeKeys()), Describe({Char('a'), Char('b')}));
  const std::vector<TerminalReply> replies = decoder.TakeReplies();
  ASSERT_EQ(replies.size(), 4u);
  EXPECT_EQ(replies[0].kind, TerminalReply::Kind::kModeReport);
  EXPECT_EQ(replies[0].mode, 1036);
  EXPECT_EQ(replies[0].value, 2);
  EXPECT_EQ(replies[1].kind, TerminalReply::Kind::kVersion);
  EXPECT_EQ(replies[1].text, "XTerm(379)");
  EXPECT_EQ(replies[2].kind, TerminalReply::Kind::kSecondaryAttributes);
  EXPECT_EQ(replies[2].text, "41;379;0");
  EXPECT_EQ(replies[3].kind, TerminalReply::Kind::kPrimaryAttributes);
  EXPECT_EQ(replies[3].text, "64;1;2");
}

TEST(InputDecoder, StatusStringReportsAreRepliesWithTheirText) {
  InputDecoder decoder(Family::kXterm);
  // As xterm 379, kitty 0.26.5 and VTE 0.70 answer DECRQSS for SGR.
  decoder.Feed("\x1bP1$r0;48:2::1:2:3m\x1b\\\x1bP1$r48:2:1:2:3m\x1b\\\x1bP0$r\x1b\\x");
  EXPECT_EQ(Describe(decoder.TakeKeys()), Describe({Char('x')}));
  const std::vector<TerminalReply> replies = decoder.TakeReplies();
  ASSERT_EQ(replies.size(), 3u);
  for (const TerminalReply& reply : replies)
    EXPECT_EQ(reply.kind, TerminalReply::Kind::kStatusString);
  EXPECT_EQ(replies[0].text, "0;48:2::1:2:3m");
  EXPECT_EQ(replies[1].text, "48:2:1:2:3m");
  EXPECT_EQ(replies[2].text, "");
  EXPECT_EQ(replies[2].value, 0);
}

TEST(InputDecoder, TheKeyboardProtocolsAnswerIsAReplyNotAKey) {
  InputDecoder decoder(Family::kXterm);
  decoder.Feed("\x1b[?1u\x1b[?62;c");
  EXPECT_TRUE(decoder.TakeKeys().empty());
  const std::vector<TerminalReply> replies = decoder.TakeReplies();
  ASSERT_EQ(replies.size(), 2u);
  EXPECT_EQ(replies[0].kind, TerminalReply::Kind::kKeyboardFlags);
  EXPECT_EQ(replies[0].value, 1);
  EXPECT_EQ(replies[1].kind, TerminalReply::Kind::kPrimaryAttributes);
}

// The keyboard protocol's CSI code ; modifiers u forms: each gives the key that the legacy bytes
// of the same key press give, whole or split across reads, and with no Esc timeout.
TEST(InputDecoder, TheKeyboardProtocolsFormsGiveTheKeysTheLegacyBytesGive) {
  struct Case {
    const char* bytes;
    std::vector<KeyStroke> keys;
  };
  const Case cases[] = {
      {"\x1b[27u", {{0x1B, 0x01}}},     // Esc
      {"\x1b[27;3u", {{0x1B, 0x01}}},   // Alt-Esc, as ESC ESC gives Esc first
      {"\x1b[120;3u", {Ext(0x2D)}},     // Alt-x
      {"\x1b[120;4u", {Ext(0x2D)}},     // Alt-Shift-x
      {"\x1b[108;3:1u", {Ext(0x26)}},   // Alt-l, the press event said
      {"\x1b[104;67u", {Ext(0x23)}},    // Alt-h with Caps Lock on
      {"\x1b[120;33u", {Ext(0x2D)}},    // Meta-x
      {"\x1b[49;3u", {Ext(0x68)}},      // Alt-1 stands for Alt-F1
      {"\x1b[48;3u", {Ext(0x71)}},      // Alt-0 for Alt-F10
      {"\x1b[99;5u", {{0x03, 0x2E}}},   // Ctrl-c is Ctrl-Break's 03h
      {"\x1b[97;5u", {Char(0x01)}},     // Ctrl-a
      {"\x1b[91;5u", {{0x1B, 0x01}}},   // Ctrl-[ is ESC
      {"\x1b[9;2u", {{0x09, 0x0F}}},    // Shift-Tab
      {"\x1b[127;5u", {{0x08, 0x0E}}},  // Ctrl-Backspace
      {"\x1b[13;5u", {{0x0A, 0x1C}}},   // Ctrl-Enter
      {"\x1b[120;3:3u", {}},            // a release
      {"\x1b[97;9u", {}},               // Super-a: no PC key
      {"\x1b[44;3u", {}},               // Alt-, has no PC code here
      {"\x1b[57399u", {}},              // a keypad key of the private-use area
      {"\x1b[>1u\x1b[=27u", {}},        // not keys at all
      {"\x1b[27u\x1b[120;3ua", {{0x1B, 0x01}, Ext(0x2D), Char('a')}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(ReadableBytes(c.bytes));
    EXPECT_EQ(Describe(Decode(Family::kXterm, c.bytes)), Describe(c.keys));
    EXPECT_EQ(Describe(DecodeByteByByte(Family::kTmux, c.bytes)), Describe(c.keys));
  }

  InputDecoder decoder(Family::kXterm);
  decoder.Feed("\x1b[27u");
  EXPECT_FALSE(decoder.Waiting()) << "Esc needs no timeout";
  EXPECT_EQ(Describe(decoder.TakeKeys()), Describe({{0x1B, 0x01}}));
}

TEST(InputDecoder, WithTheKeyboardProtocolOnCsiPToSAreF1ToF4) {
  const std::pair<const char*, std::uint8_t> keys[] = {
      // F1..F4, then Shift-F3 (which looks like a cursor report too), then Delete as ever
      {"\x1b[P", 0x3B}, {"\x1b[Q", 0x3C},    {"\x1b[R", 0x3D},
      {"\x1b[S", 0x3E}, {"\x1b[1;2R", 0x56}, {"\x1b[3~", 0x53},
  };
  for (const auto& [bytes, scan_code] : keys) {
    for (bool split : {false, true}) {
      InputDecoder decoder(Family::kXterm);
      decoder.SetKeyboardProtocol(true);
      const std::string_view all(bytes);
      if (split) {
        for (std::size_t i = 0; i < all.size(); ++i) decoder.Feed(all.substr(i, 1));
      } else {
        decoder.Feed(all);
      }
      EXPECT_FALSE(decoder.Waiting()) << ReadableBytes(bytes);
      EXPECT_EQ(Describe(decoder.TakeKeys()), Describe({Ext(scan_code)})) << ReadableBytes(bytes);
    }
  }
  EXPECT_EQ(Describe(Decode(Family::kXterm, "\x1b[P")), Describe({Ext(0x53)}))
      << "st's Delete without it";
  EXPECT_EQ(Describe(Decode(Family::kXterm, "\x1b[Q")), "nothing");
}

// libvterm encodes keys as xterm does; what it sends for each key must decode to that key.
TEST(InputDecoder, DecodesWhatAnXtermStyleEncoderSendsForEveryKeyAndModifier) {
  VTerm* vt = vterm_new(25, 80);
  vterm_set_utf8(vt, 1);
  vterm_screen_reset(vterm_obtain_screen(vt), 1);
  std::string sent;
  vterm_output_set_callback(
      vt,
      [](const char* s, size_t len, void* user) {
        static_cast<std::string*>(user)->append(s, len);
      },
      &sent);
  auto encode = [&](auto press) {
    sent.clear();
    press();
    return Decode(Family::kXterm, sent);
  };
  for (int n = 1; n <= 10; ++n) {
    const struct {
      VTermModifier mod;
      int base;
    } modifiers[] = {{VTERM_MOD_NONE, 0x3A},
                     {VTERM_MOD_SHIFT, 0x53},
                     {VTERM_MOD_CTRL, 0x5D},
                     {VTERM_MOD_ALT, 0x67}};
    for (const auto& m : modifiers) {
      const auto key = static_cast<VTermKey>(VTERM_KEY_FUNCTION(n));
      EXPECT_EQ(Describe(encode([&] { vterm_keyboard_key(vt, key, m.mod); })),
                Describe({Ext(static_cast<std::uint8_t>(m.base + n))}))
          << "F" << n << " modifier " << m.mod << " sent " << ReadableBytes(sent);
    }
  }
  const std::pair<VTermKey, std::uint8_t> keys[] = {
      {VTERM_KEY_UP, 0x48},     {VTERM_KEY_DOWN, 0x50},     {VTERM_KEY_LEFT, 0x4B},
      {VTERM_KEY_RIGHT, 0x4D},  {VTERM_KEY_HOME, 0x47},     {VTERM_KEY_END, 0x4F},
      {VTERM_KEY_PAGEUP, 0x49}, {VTERM_KEY_PAGEDOWN, 0x51}, {VTERM_KEY_INS, 0x52},
      {VTERM_KEY_DEL, 0x53}};
  for (const auto& [vterm_key, scan_code] : keys) {
    const VTermKey key = vterm_key;  // clang before 16 cannot capture a structured binding
    EXPECT_EQ(Describe(encode([&] { vterm_keyboard_key(vt, key, VTERM_MOD_NONE); })),
              Describe({Ext(scan_code)}))
        << ReadableBytes(sent);
  }
  EXPECT_EQ(Describe(encode([&] { vterm_keyboard_unichar(vt, 'x', VTERM_MOD_ALT); })),
            Describe({Ext(0x2D)}));
  EXPECT_EQ(Describe(encode([&] { vterm_keyboard_key(vt, VTERM_KEY_ESCAPE, VTERM_MOD_NONE); })),
            Describe({{0x1B, 0x01}}));
  vterm_free(vt);
}

TEST(InputDecoder, NoFamilyTableListsTheSameBytesTwice) {
  for (Family family :
       {Family::kXterm, Family::kRxvt, Family::kLinuxConsole, Family::kTmux, Family::kScreen}) {
    std::set<std::string> seen;
    for (const KeyRow& row : KeyTable(family)) {
      EXPECT_TRUE(seen.insert(row.bytes).second) << ReadableBytes(row.bytes);
    }
  }
}

TEST(InputDecoder, RandomBytesNeverCrashItNorTypeAKeyThePcCannotProduce) {
  std::mt19937 random(2024);
  // Bytes that make up sequences, so that the random text often comes close to real ones.
  const std::string alphabet =
      "\x1b\x1b\x1b[[O;~0123456789PABCDHF$^@?>|c\\\x07\xc3\xa9\xe2\x96\x80\x7f\r";
  for (int round = 0; round < 2000; ++round) {
    InputDecoder decoder(static_cast<Family>(round % 5));
    std::size_t fed = 0;
    std::size_t keys = 0;
    for (int read = 0; read < 8; ++read) {
      std::string bytes;
      const int length = static_cast<int>(random() % 40);
      for (int i = 0; i < length; ++i) {
        bytes += random() % 3 == 0 ? static_cast<char>(random() % 256)
                                   : alphabet[random() % alphabet.size()];
      }
      fed += bytes.size();
      decoder.Feed(bytes);
      if (random() % 4 == 0) decoder.Expire();
      for (KeyStroke key : decoder.TakeKeys()) {
        ++keys;
        ASSERT_FALSE(key.character == 0 && key.scan == 0)
            << "a key with neither character nor scan code";
      }
      decoder.TakeReplies();
    }
    decoder.Expire();
    EXPECT_FALSE(decoder.Waiting());
    keys += decoder.TakeKeys().size();
    EXPECT_LE(keys, fed);
  }
  // A sequence that never ends is given up, and a flood of ESC costs one step per byte.
  InputDecoder decoder(Family::kXterm);
  decoder.Feed("\x1b[" + std::string(20000, '1'));
  decoder.Feed(std::string(20000, '\x1b'));
  decoder.Expire();
  EXPECT_FALSE(decoder.Waiting());
}

}  // namespace

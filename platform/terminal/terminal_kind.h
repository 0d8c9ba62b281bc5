// What kind of terminal we talk to, from its name in the environment and its answers to the
// start-up queries: which colours it shows, which key table it needs, which modes it has. The
// queries and the folding of their answers into the facts are here too, pure, for a table test.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/raster/terminal_colours.h"
#include "platform/terminal/input_decoder.h"

struct TerminalKind {
  TerminalFamily family = TerminalFamily::kXterm;
  ColourDepth depth = ColourDepth::k16;
  bool bright_backgrounds = true;  // SGR 100..107 show bright (not on the Linux console)
  bool alternate_screen = true;    // has CSI ?1049h (the Linux console has not)
  bool cursor_style = true;        // has DECSCUSR (CSI Ps SP q)
  std::string cursor_style_reset;  // the sequence that gives the terminal's own cursor back
  // Alt-x as ESC x (mode 1036) is set for every session, whatever the answers say or when they
  // come (a terminal without the mode ignores it); reset at the end unless it was set before.
  bool reset_meta_sends_escape = true;
  bool keyboard_protocol = false;  // push the keyboard protocol's disambiguated keys (flag 1)
  // May ask the window to grow (CSI 8 ; rows ; columns t): not through a multiplexer, whose
  // outer terminal would be resized under its other windows, nor on the Linux console.
  bool resize_request = true;
  // Shows a window title (OSC 2) that the program may set, and push and pop (CSI 22/23 t) where
  // the terminal keeps a stack of them: not GNU screen, whose OSC is its status line, nor the
  // Linux console.
  bool window_title = true;
  bool scroll_regions = false;    // DECSTBM with IL/DL inside it (a terminal we know has them)
  bool background_erase = false;  // erased and inserted lines take the current background (bce)
};

// The probe's colour, set before DECRQSS asks for the graphic rendition: SGR 48;2;1;2;3. A
// terminal that keeps it reports it back, a palette terminal reports the index it chose instead.
inline constexpr std::string_view kDirectColourProbe = "\x1b[48;2;1;2;3m\x1bP$qm\x1b\\\x1b[0m";

// The probe for UTF-8: one two-byte character at a known place, then a cursor position report. A
// terminal that decodes UTF-8 moves one column; one that takes bytes as characters, two. Row 2,
// because a report for row 1 reads like Shift-F3. The line is cleared at once behind it, so the
// character is never seen.
inline constexpr int kUtf8ProbeRow = 2;
inline constexpr std::string_view kUtf8Probe = "\x1b[2;1H\xc2\xa2\x1b[6n\r\x1b[2K";

// Every start-up query, in the order they go: the UTF-8 probe, the keyboard protocol's flags, the
// state of mode 1036, XTVERSION, DA2, the 24-bit probe, and DA1 last: every terminal answers it,
// so its answer means all others have come.
std::string StartupQueries();
// The replies awaited after them, for the input decoder.
inline constexpr ReplyKinds kStartupReplies =
    ReplyBit(TerminalReply::Kind::kCursorPosition) | ReplyBit(TerminalReply::Kind::kKeyboardFlags) |
    ReplyBit(TerminalReply::Kind::kModeReport) | ReplyBit(TerminalReply::Kind::kVersion) |
    ReplyBit(TerminalReply::Kind::kSecondaryAttributes) |
    ReplyBit(TerminalReply::Kind::kStatusString) |
    ReplyBit(TerminalReply::Kind::kPrimaryAttributes);

// Takes one answer into the facts; true when they changed. awaiting_answers: DA1's answer has not
// come yet (the keyboard protocol's flags count only before it: a terminal without the protocol
// answers DA1 alone). DA1's own answer changes no fact.
bool FoldAnswer(TerminalFacts& facts, const TerminalReply& reply, bool awaiting_answers);

// Whether the terminal decodes UTF-8 as far as the probe tells: yes while it gave no answer.
bool DecodesUtf8(const TerminalFacts& facts);

// Whether a DECRQSS report of SGR (its text after "1$r", up to its final "m") holds the probe's
// colour, in any of the forms terminals use: 48;2;1;2;3, 48:2:1:2:3 or 48:2::1:2:3.
bool ReportsProbeColour(std::string_view sgr);

// Whether the queries may be sent at all (the Linux console would print parts of them).
bool TerminalTakesQueries(const std::string& term);

TerminalKind DescribeTerminal(const TerminalFacts& facts);

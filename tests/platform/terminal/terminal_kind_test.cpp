// Terminal identification: which colour depth, key table and modes each terminal gets from its
// environment and its answers to the start-up queries.
#include "platform/terminal/terminal_kind.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>

#include "tests/support/readable.h"

namespace {

struct Case {
  const char* what;
  TerminalFacts facts;
  TerminalFamily family;
  ColourDepth depth;
};

TEST(TerminalKind, ColourDepthAndKeyFamilyFollowTheNameAndTheAnswers) {
  auto facts = [](const char* term, const char* colorterm = "", const char* version = "",
                  const char* vte = "") {
    TerminalFacts f;
    f.term = term;
    f.colorterm = colorterm;
    f.version = version;
    f.vte_version = vte;
    return f;
  };
  const Case cases[] = {
      {"COLORTERM says so", facts("xterm-256color", "truecolor"), TerminalFamily::kXterm,
       ColourDepth::kTrueColour},
      {"24bit", facts("xterm", "24bit"), TerminalFamily::kXterm, ColourDepth::kTrueColour},
      {"xterm without COLORTERM names itself", facts("xterm", "", "XTerm(379)"),
       TerminalFamily::kXterm, ColourDepth::kTrueColour},
      {"an unknown xterm", facts("xterm"), TerminalFamily::kXterm, ColourDepth::k256},
      {"VTE", facts("xterm-256color", "", "", "7006"), TerminalFamily::kXterm,
       ColourDepth::kTrueColour},
      {"kitty", facts("xterm-kitty"), TerminalFamily::kXterm, ColourDepth::kTrueColour},
      // Both show RGB exactly though neither says so nor answers the probe.
      {"urxvt", facts("rxvt-unicode-256color", "rxvt-xpm"), TerminalFamily::kRxvt,
       ColourDepth::kTrueColour},
      {"st", facts("st-256color"), TerminalFamily::kXterm, ColourDepth::kTrueColour},
      {"an older rxvt", facts("rxvt-256color"), TerminalFamily::kRxvt, ColourDepth::k256},
      {"the Linux console", facts("linux"), TerminalFamily::kLinuxConsole, ColourDepth::k16},
      {"GNU screen never gets RGB", facts("screen", "truecolor"), TerminalFamily::kScreen,
       ColourDepth::k16},
      {"screen-256color is still screen", facts("screen-256color"), TerminalFamily::kScreen,
       ColourDepth::k16},
      {"tmux", facts("tmux-256color"), TerminalFamily::kTmux, ColourDepth::kTrueColour},
      {"tmux under screen's name", facts("screen-256color", "truecolor", "tmux 3.3a"),
       TerminalFamily::kTmux, ColourDepth::k256},
      {"a plain VT100", facts("vt100"), TerminalFamily::kXterm, ColourDepth::k16},
  };
  for (const Case& c : cases) {
    const TerminalKind kind = DescribeTerminal(c.facts);
    EXPECT_EQ(kind.family, c.family) << c.what;
    EXPECT_EQ(kind.depth, c.depth) << c.what;
  }
}

TEST(TerminalKind, TheProbeColourReadBackMeansTwentyFourBitColour) {
  const struct {
    const char* sgr;
    bool direct;
  } reports[] = {
      {"0;48:2::1:2:3m", true},  // xterm 379
      {"48:2:1:2:3m", true},     // kitty 0.26.5
      {"0;48;2;1;2;3m", true},
      {"0;48;5;16m", false},  // a palette terminal's nearest index
      {"0;48;2;1;2;4m", false},
      {"48:2:1:2:3", false},  // no SGR report
      {"0m", false},
      {"", false},  // VTE: not a setting it reports
  };
  for (const auto& report : reports)
    EXPECT_EQ(ReportsProbeColour(report.sgr), report.direct) << report.sgr;

  TerminalFacts facts;
  facts.term = "vt220";
  EXPECT_EQ(DescribeTerminal(facts).depth, ColourDepth::k16) << "neither answer nor name";
  facts.reports_direct_colour = true;
  EXPECT_EQ(DescribeTerminal(facts).depth, ColourDepth::kTrueColour);
  facts.term = "screen";
  EXPECT_EQ(DescribeTerminal(facts).depth, ColourDepth::k16) << "screen's own answer counts not";
}

TEST(TerminalKind, ModesFollowWhatTheTerminalHas) {
  TerminalFacts facts;
  facts.term = "linux";
  TerminalKind kind = DescribeTerminal(facts);
  EXPECT_FALSE(TerminalTakesQueries(facts.term)) << "the console would print parts of them";
  EXPECT_FALSE(kind.alternate_screen);
  EXPECT_FALSE(kind.bright_backgrounds);
  EXPECT_FALSE(kind.cursor_style);
  EXPECT_TRUE(kind.cursor_style_reset.empty());
  EXPECT_FALSE(kind.resize_request);

  facts.term = "xterm";
  facts.meta_sends_escape = 2;  // reset: we set it and reset it again at the end
  kind = DescribeTerminal(facts);
  EXPECT_TRUE(TerminalTakesQueries(facts.term));
  EXPECT_TRUE(kind.reset_meta_sends_escape);
  EXPECT_TRUE(kind.alternate_screen);
  EXPECT_EQ(kind.cursor_style_reset, "\x1b[2 q");
  for (int already_set : {1, 3}) {  // set by the user, or for good: left as it was
    facts.meta_sends_escape = already_set;
    EXPECT_FALSE(DescribeTerminal(facts).reset_meta_sends_escape);
  }
  facts.meta_sends_escape = 0;  // no answer (yet): what we set is undone
  EXPECT_TRUE(DescribeTerminal(facts).reset_meta_sends_escape);

  // VTE takes 0 as its profile's own cursor; 1 would leave a blinking block where the user had a
  // steady one (measured in xfce4-terminal 1.0.4).
  facts.vte_version = "7006";
  EXPECT_EQ(DescribeTerminal(facts).cursor_style_reset, "\x1b[0 q");
  facts.vte_version.clear();
  facts.term = "alacritty";
  EXPECT_EQ(DescribeTerminal(facts).cursor_style_reset, "\x1b[0 q");
  facts.term = "rxvt-unicode";
  EXPECT_FALSE(DescribeTerminal(facts).cursor_style) << "no DECSCUSR in its terminfo";
  EXPECT_TRUE(DescribeTerminal(facts).resize_request);
  // A multiplexer would pass the request to the terminal outside, under its other windows.
  for (const char* term : {"tmux-256color", "screen-256color", "screen"}) {
    facts.term = term;
    EXPECT_FALSE(DescribeTerminal(facts).resize_request) << term;
  }
  facts.term = "xterm-256color";
  facts.version = "tmux 3.3a";
  EXPECT_FALSE(DescribeTerminal(facts).resize_request) << "tmux that says so in its answers";
}

// Scroll regions only where the terminal is known to have them; bce as terminfo says.
TEST(TerminalKind, ScrollRegionsAndBackgroundEraseOnlyWhereKnown) {
  struct Row {
    const char* term;
    const char* version;
    bool scroll_regions, background_erase;
  };
  const Row rows[] = {
      {"xterm-256color", "", true, true},
      {"xterm", "XTerm(379)", true, true},
      {"alacritty", "", true, true},
      {"st-256color", "", true, true},
      {"konsole", "", true, true},
      {"rxvt-unicode-256color", "", true, true},
      {"linux", "", true, true},
      {"xterm-kitty", "", true, false},
      {"tmux-256color", "", true, false},
      {"screen", "", true, false},
      {"screen-256color", "tmux 3.3a", true, false},
      {"vt100", "", false, false},
      {"ansi", "", false, false},
      {"", "", false, false},
  };
  for (const Row& row : rows) {
    TerminalFacts facts;
    facts.term = row.term;
    facts.version = row.version;
    const TerminalKind kind = DescribeTerminal(facts);
    EXPECT_EQ(kind.scroll_regions, row.scroll_regions) << row.term;
    EXPECT_EQ(kind.background_erase, row.background_erase) << row.term;
  }
}

TerminalReply Reply(TerminalReply::Kind kind, std::string text = {}, int mode = 0, int value = 0) {
  return {kind, std::move(text), mode, value};
}

TerminalReply CursorAt(int row, int column) {
  return {TerminalReply::Kind::kCursorPosition, {}, 0, 0, row, column};
}

using Kind = TerminalReply::Kind;

// The answers in the order an xterm gives them, and some that must change nothing: each says
// whether the facts changed, and the facts at the end are what the answers told.
TEST(TerminalKind, TheAnswersFoldIntoTheFacts) {
  const struct {
    TerminalReply reply;
    bool awaiting;
    bool changed;
  } steps[] = {
      {CursorAt(2, 2), true, false},   // the UTF-8 probe: no fact the kind follows from
      {CursorAt(7, 40), true, false},  // some other report: not the probe's
      {Reply(Kind::kKeyboardFlags, {}, 0, 1), true, true},
      {Reply(Kind::kKeyboardFlags, {}, 0, 1), true, false},
      {Reply(Kind::kModeReport, {}, 1036, 2), true, true},
      {Reply(Kind::kModeReport, {}, 1036, 2), true, false},
      {Reply(Kind::kModeReport, {}, 2026, 1), true, false},  // not a mode we asked for
      {Reply(Kind::kVersion, "XTerm(379)"), true, true},
      {Reply(Kind::kSecondaryAttributes, "41;379;0"), true, true},
      {Reply(Kind::kSecondaryAttributes, "41;379;0"), true, false},
      {Reply(Kind::kStatusString, "0;48;5;16m", 0, 1), true, false},  // a palette's index
      {Reply(Kind::kStatusString, "0;48:2::1:2:3m", 0, 1), true, true},
      {Reply(Kind::kStatusString, "0;48:2::1:2:3m", 0, 1), true, false},
      {Reply(Kind::kPrimaryAttributes, "64;1;2"), true, false},
      {Reply(Kind::kVersion, "XTerm(380)"), false, true},  // late answers count all the same
  };
  TerminalFacts facts;
  for (const auto& step : steps) {
    EXPECT_EQ(FoldAnswer(facts, step.reply, step.awaiting), step.changed)
        << testing::PrintToString(step.reply.kind) << " " << step.reply.text;
  }
  EXPECT_EQ(facts.probe_column, 2);
  EXPECT_TRUE(facts.keyboard_flags);
  EXPECT_EQ(facts.meta_sends_escape, 2);
  EXPECT_EQ(facts.version, "XTerm(380)");
  EXPECT_EQ(facts.secondary, "41;379;0");
  EXPECT_TRUE(facts.reports_direct_colour);
}

TEST(TerminalKind, TheKeyboardFlagsCountOnlyBeforeDa1sAnswer) {
  TerminalFacts facts;
  EXPECT_FALSE(FoldAnswer(facts, Reply(Kind::kKeyboardFlags, {}, 0, 1), false));
  EXPECT_FALSE(facts.keyboard_flags) << "a terminal without the protocol answers DA1 alone";
}

TEST(TerminalKind, TheProbeTellsWhetherTheTerminalDecodesUtf8) {
  TerminalFacts facts;
  EXPECT_TRUE(DecodesUtf8(facts)) << "no answer: taken as yes";
  const struct {
    int column;
    bool utf8;
  } rows[] = {{2, true}, {3, false}, {1, false}, {0, false}};
  for (const auto& row : rows) {
    FoldAnswer(facts, CursorAt(kUtf8ProbeRow, row.column), false);
    EXPECT_EQ(DecodesUtf8(facts), row.utf8) << "the probe's character moved to " << row.column;
  }
}

}  // namespace

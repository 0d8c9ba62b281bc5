// The clipboard's OSC 52: which terminals get it (from what they call themselves and answer), and
// its bytes, base64 padded as every decoder expects.
#include "platform/terminal/clipboard_sequence.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TerminalFacts Facts(const std::string& term, const std::string& version = "",
                    const std::string& vte_version = "") {
  TerminalFacts facts;
  facts.term = term;
  facts.version = version;
  facts.vte_version = vte_version;
  return facts;
}

TEST(ClipboardSequence, SentWhereTheTerminalMayTakeItAndNeverWhereItWouldShow) {
  const struct {
    TerminalFacts facts;
    bool sent;
  } cases[] = {
      {Facts("xterm", "XTerm(379)"), true},
      {Facts("xterm-256color"), true},  // konsole and the unknown: taken or dropped, unseen
      {Facts("xterm-kitty", "kitty(0.26.5)"), true},
      {Facts("alacritty"), true},
      {Facts("st-256color"), true},
      {Facts("rxvt-unicode-256color"), true},
      {Facts("tmux-256color"), true},
      {Facts("screen-256color", "tmux 3.3a"), true},  // tmux under screen's name
      {Facts("tmux-256color", "", "7006"), true},     // tmux decides, not the VTE
      {Facts("screen"), false},
      {Facts("screen.xterm-256color"), false},
      {Facts("xterm-256color", "", "7006"), false},
      {Facts("linux"), false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(SendsClipboardSequence(c.facts, DescribeTerminal(c.facts)), c.sent)
        << c.facts.term << " " << c.facts.version << " " << c.facts.vte_version;
  }
}

TEST(ClipboardSequence, TheTextGoesInBase64Between52AndBel) {
  const struct {
    std::string text, base64;
  } cases[] = {
      {"", ""},
      {"a", "YQ=="},
      {"ab", "YWI="},
      {"abc", "YWJj"},
      {"\u2588\n\u2591", "4paICuKWkQ=="},
      {"\xff\xfe\xfd", "//79"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ClipboardSequence(c.text), "\x1b]52;c;" + c.base64 + "\a") << c.text;
  }
}

}  // namespace

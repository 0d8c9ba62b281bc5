// Terminal identification. The environment can lie (ssh and sudo drop COLORTERM, tmux may call
// itself "screen"), so a terminal that names itself in its answers is believed over TERM.
#include "platform/terminal/terminal_kind.h"

#include <string_view>

namespace {

bool StartsWith(std::string_view text, std::string_view prefix) { return text.starts_with(prefix); }

bool IsLinuxConsole(std::string_view term) { return term == "linux" || StartsWith(term, "linux-"); }

}  // namespace

bool TerminalTakesQueries(const std::string& term) { return !IsLinuxConsole(term); }

TerminalKind DescribeTerminal(const TerminalFacts& facts) {
  const std::string_view term = facts.term;
  const std::string_view version = facts.version;
  const bool tmux = StartsWith(term, "tmux") || StartsWith(version, "tmux");
  const bool screen = !tmux && StartsWith(term, "screen");
  const bool linux_console = IsLinuxConsole(term);
  const bool rxvt = StartsWith(term, "rxvt");
  const bool vte = !facts.vte_version.empty() || StartsWith(facts.secondary, "65;");

  TerminalKind kind;
  kind.family = tmux             ? TerminalFamily::kTmux
                : screen         ? TerminalFamily::kScreen
                : linux_console  ? TerminalFamily::kLinuxConsole
                : rxvt           ? TerminalFamily::kRxvt
                                 : TerminalFamily::kXterm;

  // GNU screen turns RGB into grey and the Linux console into eight colours: the 16 colours are
  // what they really show.
  const bool says_truecolour = facts.colorterm == "truecolor" || facts.colorterm == "24bit" ||
                               term == "xterm-kitty" || term == "alacritty" ||
                               term.ends_with("-direct") || StartsWith(version, "XTerm(") ||
                               StartsWith(version, "kitty(") || tmux || vte;
  if (screen || linux_console) {
    kind.depth = ColourDepth::k16;
  } else if (StartsWith(term, "screen")) {
    kind.depth = ColourDepth::k256;  // tmux under screen's name: a real screen may sit outside
  } else if (says_truecolour) {
    kind.depth = ColourDepth::kTrueColour;
  } else if (term.find("256color") != std::string_view::npos || StartsWith(term, "xterm")) {
    kind.depth = ColourDepth::k256;
  } else {
    kind.depth = ColourDepth::k16;
  }

  kind.bright_backgrounds = !linux_console;
  kind.alternate_screen = !linux_console;
  kind.cursor_style = kind.family == TerminalFamily::kXterm || kind.family == TerminalFamily::kTmux;
  if (term == "alacritty") {
    kind.cursor_style_reset = "\x1b[0 q";
  } else if (vte) {
    kind.cursor_style_reset = "\x1b[1 q";
  } else {
    kind.cursor_style_reset = "\x1b[2 q";
  }
  if (!kind.cursor_style) kind.cursor_style_reset.clear();
  kind.reset_meta_sends_escape = facts.meta_sends_escape != 1 && facts.meta_sends_escape != 3;
  // Esc and Alt keys without the ambiguity of ESC prefixes; only a terminal that said it has it.
  kind.keyboard_protocol = facts.keyboard_flags;
  return kind;
}

// The environment can lie (tmux may call itself "screen"), so a terminal that names itself in its
// answers is believed over TERM.
#include "platform/terminal/terminal_kind.h"

#include <algorithm>
#include <array>
#include <string>
#include <string_view>

namespace {

bool starts_with(std::string_view text, std::string_view prefix) {
  return text.starts_with(prefix);
}

bool is_linux_console(std::string_view term) {
  return term == "linux" || starts_with(term, "linux-");
}

}  // namespace

bool ReportsProbeColour(std::string_view sgr) {
  if (!sgr.ends_with('m')) return false;
  sgr.remove_suffix(1);
  // The numbers in order, empty fields (the colour space xterm leaves out) dropped.
  std::array<std::string_view, 16> fields{};
  std::size_t count = 0;
  for (std::size_t at = 0; at <= sgr.size() && count < fields.size();) {
    std::size_t end = sgr.find_first_of(";:", at);
    if (end == std::string_view::npos) end = sgr.size();
    if (end > at) fields[count++] = sgr.substr(at, end - at);
    at = end + 1;
  }
  constexpr std::array<std::string_view, 5> kProbe = {"48", "2", "1", "2", "3"};
  for (std::size_t start = 0; start + kProbe.size() <= count; ++start) {
    if (std::equal(kProbe.begin(), kProbe.end(), fields.begin() + static_cast<long>(start)))
      return true;
  }
  return false;
}

std::string StartupQueries() {
  std::string queries(kUtf8Probe);
  queries += "\x1b[?u\x1b[?1036$p\x1b[>q\x1b[>c";
  queries += kDirectColourProbe;
  queries += "\x1b[c";
  return queries;
}

bool FoldAnswer(TerminalFacts& facts, const TerminalReply& reply, bool awaiting_answers) {
  auto set = [](auto& fact, const auto& value) {
    if (fact == value) return false;
    fact = value;
    return true;
  };
  switch (reply.kind) {
    case TerminalReply::Kind::kPrimaryAttributes: return false;
    case TerminalReply::Kind::kSecondaryAttributes: return set(facts.secondary, reply.text);
    case TerminalReply::Kind::kVersion: return set(facts.version, reply.text);
    case TerminalReply::Kind::kModeReport:
      return reply.mode == 1036 && set(facts.meta_sends_escape, reply.value);
    case TerminalReply::Kind::kKeyboardFlags:
      return awaiting_answers && set(facts.keyboard_flags, true);
    case TerminalReply::Kind::kCursorPosition:
      // Not a fact the kind follows from: only the start asks DecodesUtf8.
      if (reply.row == kUtf8ProbeRow) facts.probe_column = reply.column;
      return false;
    case TerminalReply::Kind::kStatusString:
      return ReportsProbeColour(reply.text) && set(facts.reports_direct_colour, true);
  }
  return false;
}

bool DecodesUtf8(const TerminalFacts& facts) {
  return !facts.probe_column || *facts.probe_column == 2;
}

bool TerminalTakesQueries(const std::string& term) {
  return !is_linux_console(term);
}

TerminalKind DescribeTerminal(const TerminalFacts& facts) {
  const std::string_view term = facts.term;
  const std::string_view version = facts.version;
  const bool tmux = starts_with(term, "tmux") || starts_with(version, "tmux");
  const bool screen = !tmux && starts_with(term, "screen");
  const bool linux_console = is_linux_console(term);
  const bool rxvt = starts_with(term, "rxvt");
  const bool vte = !facts.vte_version.empty() || starts_with(facts.secondary, "65;");

  TerminalKind kind;
  kind.family = tmux            ? TerminalFamily::kTmux
                : screen        ? TerminalFamily::kScreen
                : linux_console ? TerminalFamily::kLinuxConsole
                : rxvt          ? TerminalFamily::kRxvt
                                : TerminalFamily::kXterm;

  const TerminalColours colours = ColoursOfTerminal(facts);
  kind.depth = colours.depth;
  kind.bright_backgrounds = colours.bright_backgrounds;
  kind.alternate_screen = !linux_console;
  kind.cursor_style = kind.family == TerminalFamily::kXterm || kind.family == TerminalFamily::kTmux;
  // 0 gives alacritty and VTE their configured cursor back; the others' own is a steady block.
  if (term == "alacritty" || vte) {
    kind.cursor_style_reset = "\x1b[0 q";
  } else {
    kind.cursor_style_reset = "\x1b[2 q";
  }
  if (!kind.cursor_style) kind.cursor_style_reset.clear();
  kind.reset_meta_sends_escape = facts.meta_sends_escape != 1 && facts.meta_sends_escape != 3;
  // Esc and Alt keys without the ambiguity of ESC prefixes; only a terminal that said it has it.
  kind.keyboard_protocol = facts.keyboard_flags;
  kind.resize_request = !tmux && !screen && !linux_console;
  kind.window_title = !screen && !linux_console;
  // Every terminal named here has a scroll region and IL/DL; an unknown one is not trusted with
  // them. The erase colour follows terminfo's bce: kitty's, tmux's and screen's entries lack it.
  const bool kitty = term == "xterm-kitty" || starts_with(version, "kitty(");
  const bool named_xterm_kind = starts_with(term, "xterm") || term == "st" ||
                                starts_with(term, "st-") || term == "alacritty" ||
                                starts_with(term, "konsole") || starts_with(term, "vte") ||
                                starts_with(version, "XTerm(") || vte;
  kind.scroll_regions = kind.family != TerminalFamily::kXterm || named_xterm_kind || kitty;
  kind.background_erase = kind.scroll_regions && !kitty && !tmux && !screen;
  return kind;
}

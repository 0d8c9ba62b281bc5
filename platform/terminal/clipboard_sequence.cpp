/*
 * Decides from the terminal's family and VTE version whether it gets the OSC 52 clipboard
 * sequence, and builds that sequence around the text in base64.
 */
#include "platform/terminal/clipboard_sequence.h"

#include <algorithm>
#include <cstdint>

bool SendsClipboardSequence(const TerminalFacts& facts, const TerminalKind& kind) {
  switch (kind.family) {
    case TerminalFamily::kTmux: return true;  // whatever terminal tmux itself runs in
    case TerminalFamily::kScreen:
    case TerminalFamily::kLinuxConsole: return false;
    case TerminalFamily::kXterm:
    case TerminalFamily::kRxvt: break;
  }
  return facts.vte_version.empty();
}

std::string ClipboardSequence(std::string_view utf8) {
  static constexpr char kDigits[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string sequence = "\x1b]52;c;";
  // Rounds up to whole groups: 4 bytes take 8 digits, plus one for the closing BEL.
  sequence.reserve(sequence.size() + (utf8.size() + 2) / 3 * 4 + 1);
  for (std::size_t i = 0; i < utf8.size(); i += 3) {
    const std::size_t count = std::min<std::size_t>(3, utf8.size() - i);
    std::uint32_t group = 0;
    for (std::size_t k = 0; k < 3; ++k) {
      // The cast keeps bytes above 0x7F from sign-extending over the group's earlier bytes.
      const auto byte = k < count ? static_cast<std::uint8_t>(utf8[i + k]) : 0;
      group = group << 8 | byte;
    }
    for (std::size_t k = 0; k < 4; ++k) {
      // count bytes fill count + 1 digits: "A" gives 0x410000, hence "QQ==".
      sequence += k <= count ? kDigits[(group >> (18 - 6 * k)) & 0x3F] : '=';
    }
  }
  sequence += '\a';
  return sequence;
}

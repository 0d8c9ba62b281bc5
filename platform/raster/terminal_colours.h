// Colours in a terminal's terms: which colours a terminal shows, as its names and answers tell,
// the nearest it shows for an RGB colour, the SGR parameters that select it, and the screen's rows
// in those colours as UTF-8, as they stay on the main screen at the end. The terminal's presenter
// draws with these; the window, whose closing rows go to standard output too, needs them without
// the terminal backend.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>

#include "platform/pc/text_frame.h"
#include "platform/pc/vga_dac.h"

enum class ColourDepth {
  kTrueColour,  // SGR 38;2 / 48;2 with exact RGB
  k256,         // xterm's 256 colours (the 6x6x6 cube and the grey ramp)
  k16,          // the 16 ANSI colours
};

// The colours a terminal shows.
struct TerminalColours {
  ColourDepth depth = ColourDepth::k16;
  bool bright_backgrounds = true;  // SGR 100..107 show bright (not on the Linux console)
};

// What is known about the terminal: the environment, and any answers to the queries (empty when
// the terminal gave none).
struct TerminalFacts {
  std::string term;             // TERM
  std::string colorterm;        // COLORTERM
  std::string vte_version;      // VTE_VERSION
  std::string version;          // XTVERSION's text, e.g. "XTerm(379)", "tmux 3.3a"
  std::string secondary;        // DA2's parameters, e.g. "41;379;0"
  int meta_sends_escape = 0;    // DECRPM state of mode 1036: 0 unknown, 1 set, 2 reset, 3/4 fixed
  bool keyboard_flags = false;  // answered the keyboard protocol's query (CSI ? flags u) before DA1
  // DECRQSS read the probe's 24-bit background back unchanged (the terminal keeps RGB colours).
  bool reports_direct_colour = false;
  std::optional<int> probe_column;  // where the UTF-8 probe left the cursor (1-based), if answered
};

// The facts the environment gives: TERM, COLORTERM and VTE_VERSION.
TerminalFacts FactsFromEnvironment();

// The colours a terminal shows, as its facts tell.
TerminalColours ColoursOfTerminal(const TerminalFacts& facts);

// The colour a terminal of this depth shows for an RGB colour: 0xRRGGBB for true colour, else the
// palette index of the nearest colour (of the 256, or of the 16, or of the first 8 when
// only_eight, the Linux console's backgrounds).
std::uint32_t TerminalColour(Rgb8 rgb, ColourDepth depth, bool only_eight = false);

// Appends the SGR parameters that select a TerminalColour as foreground or background
// ("38;2;r;g;b", "48;5;n", "31", "104").
void AppendSgrColour(std::string& out, std::uint32_t colour, ColourDepth depth, bool background);

// What stays on the main screen at the end: rows 0..last_row, each up to its last cell that is
// not blank on black, in their colours (the glyph phase of blinking cells), each row ended with
// SGR 0 and CR LF; or, as plain text for a file or a pipe, the same glyphs, each row ended with LF.
enum class MainScreenColours { kShown, kPlainText };
std::string MainScreenText(const TextFrame& frame, int last_row, const TerminalColours& terminal,
                           MainScreenColours colours = MainScreenColours::kShown);

// Colours in a terminal's terms: the nearest that a terminal of some depth shows for an RGB
// colour, the SGR parameters that select it, and the screen's rows in those colours as they stay
// on the main screen at the end. The presenter draws with these; the window backend, whose closing
// rows go to standard output too, needs them without the presenter.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "platform/pc/text_frame.h"
#include "platform/pc/vga_dac.h"
#include "platform/terminal/terminal_kind.h"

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
std::string MainScreenText(const TextFrame& frame, int last_row, const TerminalKind& kind,
                           MainScreenColours colours = MainScreenColours::kShown);

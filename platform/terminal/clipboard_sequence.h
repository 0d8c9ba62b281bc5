// The copied text as the terminal takes it for its clipboard (OSC 52), and whether to send it at
// all: only where the terminal may take it, never where it would show up as text. Pure.
#pragma once

#include <string>
#include <string_view>

#include "platform/terminal/terminal_kind.h"

// Whether OSC 52 goes to this terminal. Measured under Xvfb (the clipboard read back, the screen
// looked at): xterm (once its SetSelection window op is allowed), kitty and alacritty set the
// clipboard; rxvt-unicode, st, konsole, VTE and GNU screen took it silently and set nothing; none
// of them printed it. tmux keeps it as a buffer under set-clipboard on and passes it out to its
// own terminal. Not sent: under GNU screen, which drops it, under VTE, which never takes it, and
// on the Linux console, whose parser knows only its palette OSCs and would print the rest (its
// source says so; no real console was at hand).
bool SendsClipboardSequence(const TerminalFacts& facts, const TerminalKind& kind);

// ESC ] 52 ; c ; <the text in base64> BEL: the clipboard selection, the text as it is.
std::string ClipboardSequence(std::string_view utf8);

// The program's fixed screens: the start-up banner, the title, the help screen (Alt-H), the notice
// that saving is not available (Alt-S) and the closing banner in random colours; each between a
// fade-out and a fade-in of the palette.
#pragma once

#include <string_view>

// The two lines of the closing banner.
inline constexpr std::string_view BannerTitle = "Tesserae v1.0 by Quon";
inline constexpr std::string_view BannerGreeting = "writen for all you Kelp groupies out there";

// Writes the start-up line (unseen under the black palette) and then switches the Ctrl-Break check
// off for the rest of the run.
void ShowStartupBanner();
// Fades the title in from black and waits for a key, which it leaves pending for the editor.
void ShowTitleScreen();
// Shows the help screen over the editor screen, drops the key that ends it, redraws the editor.
void ShowHelpScreen();
// Shows the notice, waits for a key and leaves it pending as the next command.
void ShowSaveNotice();
// Mode 3 again, then the title and greeting, each character in a colour of its own, faded in.
void ShowClosingBanner();

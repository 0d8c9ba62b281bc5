// The program's fixed screens (start-up banner, title, help, save notice, closing banner) and the
// opening and closing sequences around the editing loop.
#pragma once

void ShowStartupBanner();
void ShowTitleScreen();
void ShowHelpScreen();   // Alt-H
void ShowSaveNotice();   // Alt-S
void ShowClosingBanner();

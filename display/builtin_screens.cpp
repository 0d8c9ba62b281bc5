// Placeholder until this piece is written.
#include "display/builtin_screens.h"
void ShowStartupBanner() {}
void ShowTitleScreen() {}
void ShowHelpScreen() {}
void ShowSaveNotice() {}
void ShowClosingBanner() {}

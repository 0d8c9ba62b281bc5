#include "screens/builtin_screens.h"

#include "canvas/editor_screen.h"
#include "display/crunch.h"
#include "display/palette.h"
#include "display/screen_data.h"
#include "keys/key_codes.h"
#include "platform/pc/console.h"
#include "platform/pc/text_memory.h"

namespace {

void show_crunched(const CrunchedScreen& screen) {
  Uncrunch(screen.data(), TextScreen, static_cast<std::uint16_t>(screen.size()));
}

// Each character in a foreground of its own, drawn from 1..15 so that none is black on black.
void write_in_random_colours(std::string_view text) {
  for (char c : text) {
    SetForeground(static_cast<std::uint8_t>(RandomBelow(15) + 1));
    WriteChar(static_cast<std::uint8_t>(c));
  }
}

}  // namespace

void ShowStartupBanner() {
  WriteLineEnd();  // the banner begins at column 1 of the row below the cursor found at start
  SetForeground(4);
  WriteChar('[');
  SetForeground(12);
  WriteText("Tesserae");
  SetForeground(4);
  WriteChar(']');
  SetForeground(15);
  WriteText(" Initializing...");
  SetBreakCheck(false);
}

void ShowTitleScreen() {
  ClearScreen();
  show_crunched(TitleScreenData);
  FadeIn();
  WaitForKey();
}

void ShowHelpScreen() {
  FadeOut();
  show_crunched(HelpScreenData);  // over the editor screen, which shows where the data leaves off
  FadeIn();
  WaitForKey();
  ReadKeyCode();
  DrawEditorScreen();
}

void ShowSaveNotice() {
  FadeOut();
  ClearScreen();
  SetForeground(12);
  SetBackground(0);
  SetOutputPos(1, 1);
  WriteText("Saving has not been enabled in this version of Tesserae.");
  WriteLineEnd();
  FadeIn();
  WaitForKey();
  DrawEditorScreen();
}

void ShowClosingBanner() {
  SetCursorShape(13, 14);
  SetTextMode();  // clears the screen and loads the video BIOS's palette, faded out at once
  FadeOut();
  ClearScreen();
  write_in_random_colours(BannerTitle);
  WriteLineEnd();
  write_in_random_colours(BannerGreeting);
  FadeIn();  // the banner comes up in the palette found at start
  SetForeground(7);
}

// The editor screen: the view on rows 1..22, and on rows 23..25 the rule line with the program's
// name, the character set above the function-key numbers, the help hint and the status area.
#pragma once

// Redraws the whole editor screen and ends with DrawStatusLine. The screen is not cleared first.
void DrawEditorScreen();

// Refreshes the status area of row 25: colour sample, insert flag, cursor position. Runs after
// every key. Leaves TextAttribute at light red on black.
void DrawStatusLine();

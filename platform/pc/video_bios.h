// The video BIOS (int 10h) as far as the program uses it: mode 3, the cursor shape and the cursor
// position that the console keeps in step with its output position.
#pragma once

#include <cstdint>

// Function 00h, mode 3: 80x25 colour text, the screen cleared to blanks in attribute 07h, the
// mode's palette loaded into the DAC, the cursor at the top-left corner.
void BiosSetTextMode3();

// Mode 3's character cells are 16 scan lines tall: 25 rows on the VGA's 400 lines.
inline constexpr int kCharacterScanLines = 16;

// Function 01h: the cursor's first and last scan line (0..31 each); a first line with bit 5 set
// hides the cursor, and so does a first line after the last or below the cell.
void BiosSetCursorShape(std::uint8_t first_line, std::uint8_t last_line);

// Function 02h: the cursor position, column 0..79 and row 0..24.
void BiosSetCursorPosition(int column, int row);

extern std::uint8_t CursorFirstLine;  // cursor shape, as last set
extern std::uint8_t CursorLastLine;
extern int BiosCursorColumn;  // the hardware cursor, 0-based
extern int BiosCursorRow;

void ResetVideoBios();

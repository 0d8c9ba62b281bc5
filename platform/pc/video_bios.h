// The video BIOS (int 10h) as far as the program uses it: mode 3, the cursor shape and the cursor
// position that the console keeps in step with its output position.
#pragma once

#include <cstdint>

// Function 00h, mode 3: 80x25 colour text, the screen cleared to blanks in attribute 07h, the
// mode's palette loaded into the DAC, the cursor at the top-left corner.
void BiosSetTextMode3();

// Function 01h: the cursor's first and last scan line (0..31 each); a first line with bit 5 set
// hides the cursor.
void BiosSetCursorShape(std::uint8_t first_line, std::uint8_t last_line);

// Function 02h: the cursor position, column 0..79 and row 0..24.
void BiosSetCursorPosition(int column, int row);

extern std::uint8_t CursorFirstLine;  // cursor shape, as last set
extern std::uint8_t CursorLastLine;
extern int CursorColumn0;  // the hardware cursor, 0-based
extern int CursorRow0;

inline bool CursorVisible() {
  return (CursorFirstLine & 0x20) == 0 && CursorFirstLine <= CursorLastLine;
}

void ResetVideoBios();

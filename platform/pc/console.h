// The console: positioned text output in a current attribute on the emulated text screen, the
// keyboard, the Ctrl-Break check, delays and the random source. Every text the program shows goes
// through here; whole cells go straight into TextScreen instead.
#pragma once

#include <cstdint>
#include <string_view>

#include "platform/pc/short_string.h"

// The attribute of all console output: bits 0-3 foreground, 4-6 background, 7 blink.
extern std::uint8_t TextAttribute;

// Prepares the console as the program finds it at start: a text mode on screen (mode 3 unless one
// is in force), TextAttribute from the cell under the cursor with bit 7 cleared, Ctrl-Break
// checking on.
void StartConsole();

// Places the output position, column 1..80 and row 1..25; a position off the screen is ignored.
void SetOutputPos(int column, int row);
int OutputColumn();  // 1..80
int OutputRow();     // 1..25

// SetForeground keeps the background bits, sets bits 0-3 to c and clears the blink bit; a c of 16
// or more gives colour c mod 16 with the blink bit set. SetBackground keeps bits 0-3 and 7 and sets
// bits 4-6 to c mod 8.
void SetForeground(std::uint8_t c);
void SetBackground(std::uint8_t c);

// Output at the output position in TextAttribute, moving it on: after column 80 to column 1 of the
// next row, and below row 25 the screen scrolls up one row, the new row blank in TextAttribute.
// 0Dh goes to column 1, 0Ah to the next row, 08h one column left (not past column 1), 07h beeps;
// every other byte, 00h included, is written as a glyph.
void WriteChar(std::uint8_t c);
void WriteText(std::string_view text);
void WriteNumber(std::int32_t n);  // decimal, as many digits as it needs
void WriteLineEnd();               // 0Dh 0Ah

// All cells blank in TextAttribute, the output position at (1,1).
void ClearScreen();

// Whether a key can be read without waiting. When none is there yet it first waits for input of
// any kind, so that a loop that polls it sleeps instead of spinning.
bool KeyWaiting();

// Reads one character, waiting for a key; no echo. An extended key gives 0 and then its scan code
// on the next call.
std::uint8_t ReadChar();

// Line input with echo at the output position: at most 126 characters (more are ignored),
// Backspace takes one back, Esc all; other control codes and extended keys are ignored; Enter ends
// the line and moves to the start of the next row.
void ReadLine(ShortString& line);

// The program is done with the keyboard: keys typed from now on are left for the next program.
void CloseKeyboard();

// Ctrl-Break checking: while on, a Ctrl-Break ends the program with exit code 255 at the next
// output or key read.
void SetBreakCheck(bool on);
bool BreakCheck();

// Waits this long (presenting the screen meanwhile).
void DelayMs(std::uint32_t delay_ms);

// Uniform random numbers 0..n-1 (0 when n is 0), seeded from the DOS time.
std::uint32_t RandomBelow(std::uint32_t n);
void SeedRandom();
void SeedRandomWith(std::uint32_t seed);  // for a repeatable sequence

// Video BIOS wrappers: the cursor's scan lines, and mode 3.
void SetCursorShape(std::uint8_t first_line, std::uint8_t last_line);
void SetTextMode();

// Counts of beeps (07h written), for those who check.
extern int BeepCount;

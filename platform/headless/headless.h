// The headless backend for tests: keys come from a script, time is a virtual clock that moves only
// when the program waits (a fade or a delay costs no real time), and nothing is printed. A test
// reads TextScreen, the DAC, the hardware cursor and the editor's variables directly.
#pragma once

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <stdexcept>
#include <string>
#include <string_view>

#include "platform/pc/keyboard_buffer.h"

namespace headless {

// Thrown when the program waits for a key and the script has none left.
struct ScriptExhausted : std::runtime_error {
  ScriptExhausted();
};

// Thrown where the program would end, with its exit code.
struct ProgramEnded {
  int exit_code;
};

// A fresh machine: clock at 0, mode 3 screen and palette, empty keyboard buffer and script, the
// console as at start, the random source seeded with 1, the counters at 0.
void Reset();

// Script entries, delivered one by one each time the program waits for input.
void PushKeyStroke(KeyStroke key);
void PushKeyCode(std::uint16_t key_code);  // 1..255 a character, 256 + scan code an extended key
void PushKeyCodes(std::initializer_list<std::uint16_t> key_codes);
void PushText(std::string_view cp437);  // one character key per byte
void PushCtrlBreak();                   // Ctrl-Break: the break flag and character 03h
// Runs at the wait where it comes up in the script, before the next key is delivered.
void PushCheck(std::function<void()> check);
int ScriptLength();

// The virtual clock, in microseconds, and how the program spent it.
std::int64_t NowUs();
std::int64_t FramesPresented();  // presentations that found the screen or palette changed
std::int64_t RetracesStarted();
std::int64_t InputWaits();

// The text the program last put on the clipboard (BackendCopyText), and how many times it did;
// Reset empties both.
const std::string& CopiedText();
int CopyCount();

// Whether the program has closed the keyboard (it reads no more keys).
bool KeyboardClosed();

// The local time the DOS clock reports (default 12:34:56.78).
void SetWallTime(int hour, int minute, int second, int hundredths);

// Runs body and returns the exit code it ended with: 0 when it returns normally, the code of
// BackendEndProgram otherwise. ScriptExhausted passes through.
int RunToEnd(const std::function<void()>& body);

}  // namespace headless

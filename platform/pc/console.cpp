#include "platform/pc/console.h"

#include "platform/pc/backend.h"
#include "platform/pc/decimal.h"
#include "platform/pc/dos_clock.h"
#include "platform/pc/keyboard_buffer.h"
#include "platform/pc/text_memory.h"
#include "platform/pc/video_bios.h"

std::uint8_t TextAttribute = 0x07;
int BeepCount = 0;

namespace {

int column0 = 0;  // output position, 0-based
int row0 = 0;
bool break_check = true;
bool scan_pending = false;  // ReadChar gave 0 for an extended key; its scan code comes next
std::uint8_t pending_scan = 0;
std::uint32_t random_seed = 0;

// A Ctrl-Break seen while checking is on ends the program; while off it is forgotten.
void check_break() {
  if (!CtrlBreakPressed) return;
  CtrlBreakPressed = false;
  if (break_check) BackendEndProgram(255);
}

void sync_cursor() {
  BiosSetCursorPosition(column0, row0);
}

void scroll_up() {
  for (int i = 0; i < kScreenCells - kScreenColumns; ++i)
    TextScreen[i] = TextScreen[i + kScreenColumns];
  for (int i = kScreenCells - kScreenColumns; i < kScreenCells; ++i) {
    TextScreen[i] = MakeScreenCell(' ', TextAttribute);
  }
}

void line_feed() {
  if (++row0 == kScreenRows) {
    row0 = kScreenRows - 1;
    scroll_up();
  }
}

void put_char(std::uint8_t c) {
  switch (c) {
    case 0x0D: column0 = 0; return;
    case 0x0A: line_feed(); return;
    case 0x08:
      if (column0 > 0) --column0;
      return;
    case 0x07: ++BeepCount; return;
    default:
      TextScreen[row0 * kScreenColumns + column0] = MakeScreenCell(c, TextAttribute);
      if (++column0 == kScreenColumns) {
        column0 = 0;
        line_feed();
      }
  }
}

}  // namespace

void StartConsole() {
  BiosSetTextMode3();
  column0 = BiosCursorColumn;
  row0 = BiosCursorRow;
  TextAttribute = CellAttribute(TextScreen[row0 * kScreenColumns + column0]) & 0x7F;
  break_check = true;
  scan_pending = false;
  BeepCount = 0;
}

void SetOutputPos(int column, int row) {
  if (column < 1 || column > kScreenColumns || row < 1 || row > kScreenRows) return;
  column0 = column - 1;
  row0 = row - 1;
  sync_cursor();
}

int OutputColumn() {
  return column0 + 1;
}
int OutputRow() {
  return row0 + 1;
}

void SetForeground(std::uint8_t c) {
  TextAttribute =
      static_cast<std::uint8_t>((TextAttribute & 0x70) | (c & 0x0F) | (c >= 16 ? 0x80 : 0));
}

void SetBackground(std::uint8_t c) {
  TextAttribute = static_cast<std::uint8_t>((TextAttribute & 0x8F) | ((c & 0x07) << 4));
}

void WriteChar(std::uint8_t c) {
  check_break();
  put_char(c);
  sync_cursor();
}

void WriteText(std::string_view text) {
  check_break();
  for (char c : text) put_char(static_cast<std::uint8_t>(c));
  sync_cursor();
}

void WriteNumber(std::int32_t n) {
  WriteText(Decimal(n).View());
}

void WriteLineEnd() {
  WriteText("\r\n");
}

void ClearScreen() {
  TextScreen.fill(MakeScreenCell(' ', TextAttribute));
  column0 = row0 = 0;
  sync_cursor();
}

bool KeyWaiting() {
  check_break();
  if (scan_pending) return true;
  BackendPollInput();
  if (!KeyboardHasKey()) BackendWaitForInput();
  check_break();
  return KeyboardHasKey();
}

std::uint8_t ReadChar() {
  check_break();
  if (scan_pending) {
    scan_pending = false;
    return pending_scan;
  }
  BackendPollInput();
  while (!KeyboardHasKey()) {
    BackendWaitForInput();
    check_break();
  }
  const KeyStroke key = KeyboardTakeKey();
  if (key.character == 0) {
    scan_pending = true;
    pending_scan = key.scan;
  }
  return key.character;
}

void ReadLine(ShortString& line) {
  constexpr int kMaxLength = 126;
  line.length = 0;
  for (;;) {
    const std::uint8_t c = ReadChar();
    if (c == 0) {
      ReadChar();  // an extended key's scan code: ignored
      continue;
    }
    if (c == 0x0D) break;
    if (c == 0x08) {
      if (line.length > 0) {
        --line.length;
        WriteText("\b \b");
      }
      continue;
    }
    if (c == 0x1B) {
      while (line.length > 0) {
        --line.length;
        WriteText("\b \b");
      }
      continue;
    }
    if (c < 0x20) continue;
    if (line.length >= kMaxLength) continue;
    line.Append(static_cast<char>(c));
    WriteChar(c);
  }
  WriteLineEnd();
}

void CloseKeyboard() {
  BackendCloseKeyboard();
}

void SetBreakCheck(bool on) {
  break_check = on;
}
bool BreakCheck() {
  return break_check;
}

void DelayMs(std::uint32_t delay_ms) {
  check_break();
  BackendPresent();
  BackendWaitUntil(BackendNowUs() + static_cast<std::int64_t>(delay_ms) * 1000);
}

std::uint32_t RandomBelow(std::uint32_t n) {
  random_seed = random_seed * 134775813u + 1u;
  return static_cast<std::uint32_t>((static_cast<std::uint64_t>(random_seed) * n) >> 32);
}

void SeedRandom() {
  const DosTime t = DosGetTime();
  SeedRandomWith(
      static_cast<std::uint32_t>(t.hundredths | t.second << 8 | t.minute << 16 | t.hour << 24));
}

void SeedRandomWith(std::uint32_t seed) {
  random_seed = seed;
}

void SetCursorShape(std::uint8_t first_line, std::uint8_t last_line) {
  BiosSetCursorShape(first_line, last_line);
}

void SetTextMode() {
  BiosSetTextMode3();
  column0 = row0 = 0;
}

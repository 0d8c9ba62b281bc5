// The console under random operations (positions, colours, any bytes written, numbers, clearing,
// line input of any key strokes, Ctrl-Break): the output position stays on the screen and a line
// holds at most 126 bytes of 20h..FFh, the ones the keys typed.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <string>

#include "platform/headless/headless.h"
#include "platform/pc/console.h"
#include "platform/pc/keyboard_buffer.h"
#include "platform/pc/short_string.h"
#include "platform/pc/text_memory.h"
#include "tests/fuzz/fuzz_support.h"

namespace {

using fuzz::Check;

void CheckPosition() {
  Check(OutputColumn() >= 1 && OutputColumn() <= kScreenColumns, "the output column left 1..80");
  Check(OutputRow() >= 1 && OutputRow() <= kScreenRows, "the output row left 1..25");
}

// The line input as the user sees it: printable characters up to 126, Backspace takes one back,
// Esc all; every other key does nothing; Enter ends it. Takes the strokes of one line off pending.
std::string ExpectedLine(std::deque<KeyStroke>& pending) {
  std::string line;
  while (!pending.empty()) {
    const KeyStroke key = pending.front();
    pending.pop_front();
    if (key.character == 0x0D) break;
    if (key.character == 0x08) {
      if (!line.empty()) line.pop_back();
    } else if (key.character == 0x1B) {
      line.clear();
    } else if (key.character >= 0x20 && line.size() < 126) {
      line.push_back(static_cast<char>(key.character));
    }
  }
  return line;
}

// Reads one line and compares it with what the model makes of the same strokes.
void ReadOneLine(std::deque<KeyStroke>& pending) {
  const std::string expected = ExpectedLine(pending);
  ShortString line;
  ReadLine(line);
  Check(line.length <= 126, "the line is longer than 126");
  for (int i = 0; i < line.length; ++i) Check(line.At(i) >= 0x20, "the line holds a control byte");
  Check(line.View() == expected, "the line is not what the keys typed");
  Check(OutputColumn() == 1, "Enter did not end at the start of a row");
}

void Operate(FuzzedDataProvider& input, std::deque<KeyStroke>& pending) {
  switch (input.ConsumeIntegralInRange(0, 9)) {
    case 0: SetOutputPos(input.ConsumeIntegral<int>(), input.ConsumeIntegral<int>()); break;
    case 1:
      SetOutputPos(input.ConsumeIntegralInRange(-1, 82), input.ConsumeIntegralInRange(-1, 27));
      break;
    case 2: SetForeground(input.ConsumeIntegral<std::uint8_t>()); break;
    case 3: SetBackground(input.ConsumeIntegral<std::uint8_t>()); break;
    case 4: WriteChar(input.ConsumeIntegral<std::uint8_t>()); break;
    case 5: WriteText(input.ConsumeRandomLengthString(600)); break;
    case 6: {
      const auto n = input.ConsumeIntegral<std::int32_t>();
      const int column = OutputColumn(), row = OutputRow();
      const std::string digits = std::to_string(n);
      WriteNumber(n);
      // Where the digits fit on their row, they stand there.
      if (column - 1 + static_cast<int>(digits.size()) < kScreenColumns) {
        for (std::size_t i = 0; i < digits.size(); ++i) {
          const Cell cell =
              TextScreen[static_cast<std::size_t>((row - 1) * kScreenColumns + column - 1) + i];
          Check(CellCharacter(cell) == static_cast<std::uint8_t>(digits[i]),
                "a number shows other digits");
          Check(CellAttribute(cell) == TextAttribute, "a number shows in another attribute");
        }
        Check(OutputColumn() == column + static_cast<int>(digits.size()),
              "a number moved the position wrongly");
      }
      break;
    }
    case 7:
      if (input.ConsumeBool()) {
        WriteLineEnd();
      } else {
        ClearScreen();
        Check(OutputColumn() == 1 && OutputRow() == 1, "clearing the screen left the position");
      }
      break;
    case 8: {
      // Key strokes of any character and scan code, then Enter; an Enter among them ends the line
      // early and the rest waits for the next line.
      const int count = input.ConsumeIntegralInRange(0, 300);
      for (int i = 0; i < count; ++i) {
        KeyStroke key;
        if (input.ConsumeBool()) {
          key = {input.ConsumeIntegral<std::uint8_t>(), input.ConsumeIntegral<std::uint8_t>()};
        } else {
          key = {static_cast<std::uint8_t>(input.ConsumeIntegralInRange(0x20, 0xFF)), 0};
        }
        headless::PushKeyStroke(key);
        pending.push_back(key);
      }
      headless::PushKeyStroke({0x0D, 0x1C});
      pending.push_back({0x0D, 0x1C});
      ReadOneLine(pending);
      break;
    }
    default: {
      // Ctrl-Break at the next key read: the program ends there only while checking is on.
      while (!pending.empty()) ReadOneLine(pending);
      const bool on = input.ConsumeBool();
      SetBreakCheck(on);
      headless::PushCtrlBreak();
      headless::PushKeyStroke({0x0D, 0x1C});
      ShortString line;
      const int exit_code = headless::RunToEnd([&line] { ReadLine(line); });
      Check(exit_code == (on ? 255 : 0), "Ctrl-Break did not follow the break check");
      if (on) throw headless::ProgramEnded{255};
      Check(line.length == 0, "Ctrl-Break typed into the line");
      break;
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider input(data, size);
  headless::Reset();
  std::deque<KeyStroke> pending;  // key strokes pushed and not yet read, in order
  try {
    while (input.remaining_bytes() > 0) {
      Operate(input, pending);
      CheckPosition();
    }
  } catch (const headless::ProgramEnded&) {
    // The program ended by Ctrl-Break: nothing of this run is left to check.
  }
  return 0;
}

#include "dialogs/colour_dialog.h"

#include <cstdint>
#include <limits>

#include "canvas/canvas.h"
#include "canvas/editor_screen.h"
#include "display/frame.h"
#include "keys/key_codes.h"
#include "platform/pc/console.h"
#include "platform/pc/short_string.h"
#include "platform/pc/text_memory.h"

namespace {

constexpr int kFieldWidth = 14;
constexpr std::uint8_t kFullBlock = 0xDB;

// Where a number field stands: its first cell, and the last column of its row that its echo may
// use. Digits go on to the right past the field's 14 cells, but never round into the rows below
// (which would write over the dialog and, from row 25, scroll the whole screen): the echo stops at
// the row's end, and on row 25 one cell earlier, as a write in column 80 there scrolls.
struct FieldPlace {
  int column;
  int row;
  int last_column;
};

// Writes c offset cells right of the field's start, if its row reaches that far, and leaves the
// output position after it.
void put_in_field(const FieldPlace& field, int offset, std::uint8_t c) {
  const int column = field.column + offset;
  if (column > field.last_column) return;
  SetOutputPos(column, field.row);
  WriteChar(c);
}

// The entered digits as a decimal in a signed 32-bit integer; an empty text, and a value above
// 2^31 - 1, give 0.
std::int32_t convert_digits(const ShortString& digits) {
  std::int64_t value = 0;
  for (int i = 0; i < digits.length; ++i) {
    value = value * 10 + (digits.At(i) - '0');
    if (value > std::numeric_limits<std::int32_t>::max()) return 0;
  }
  return static_cast<std::int32_t>(value);
}

}  // namespace

void ReadNumber(std::uint8_t& Target, std::uint8_t Maximum) {
  const FieldPlace field = {OutputColumn(), OutputRow(),
                            OutputRow() == kScreenRows ? kScreenColumns - 1 : kScreenColumns};
  ShortString entered;
  int echoed = 0;  // digits shown so far; a digit past the 255 that the text holds is shown only
  std::int32_t number = 0;
  for (;;) {
    for (int i = 0; i < kFieldWidth; ++i) put_in_field(field, i, ' ');
    SetOutputPos(field.column, field.row);
    entered.length = 0;
    echoed = 0;
    std::uint8_t c;
    do {
      // The block marks where the next digit goes; the output position stays on it.
      put_in_field(field, echoed, kFullBlock);
      SetOutputPos(field.column + echoed, field.row);
      c = ReadChar();
      if (c == 0) {
        ReadChar();  // an extended key: its scan code is no digit, even where its value is one
        continue;
      }
      if (c >= '0' && c <= '9') {
        put_in_field(field, echoed, c);
        ++echoed;
        entered.Append(static_cast<char>(c));
      }
    } while (c != kKeyEnter);
    number = convert_digits(entered);
    // A number too large blanks the field and the entry starts again; nothing else tells why.
    if (number <= Maximum) break;
  }
  put_in_field(field, echoed, ' ');
  if (entered.length > 0) Target = static_cast<std::uint8_t>(number);
}

void ColourDialog() {
  DrawFrame(7, 4, 73, 13, kClearInside, kTitledFrame);
  SetForeground(15);
  SetBackground(0);
  SetOutputPos(34, 5);
  WriteText("Change Colors");

  // Full block, dark, medium and light shade of each colour, side by side from column 8.
  SetOutputPos(8, 7);
  for (std::uint8_t c = 0; c < 16; ++c) {
    SetForeground(c);
    WriteText("\xDB\xB2\xB1\xB0");
  }
  // Each number under the second cell of its swatch, in the white the last swatch left set.
  for (int c = 0; c < 16; ++c) {
    SetOutputPos(9 + 4 * c, 8);
    WriteNumber(c);
  }

  SetForeground(15);
  SetBackground(0);
  SetOutputPos(28, 10);
  WriteText("Foreground Color: ");
  SetOutputPos(28, 12);
  WriteText("Background Color: ");
  SetOutputPos(47, 10);
  ReadNumber(CurrentForeground, 15);
  SetOutputPos(47, 12);
  ReadNumber(CurrentBackground, 15);
  DrawEditorScreen();
}

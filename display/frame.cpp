// Each border character takes a colour drawn at random (blue or dark grey).
#include "display/frame.h"

#include <algorithm>

#include "platform/pc/console.h"
#include "platform/pc/text_memory.h"

namespace {

bool on_screen(int x, int y) {
  return x >= 1 && x <= kScreenColumns && y >= 1 && y <= kScreenRows;
}

// One character at (x, y) through the console, in the current TextAttribute. A position off the
// screen is skipped, since the console would write it at the old output position instead.
void put(int x, int y, std::uint8_t character) {
  if (!on_screen(x, y)) return;
  if (x == kScreenColumns && y == kScreenRows) {
    // Writing the last cell through the console would scroll the whole screen up.
    SetOutputPos(x, y);
    TextScreen[kScreenCells - 1] = MakeScreenCell(character, TextAttribute);
    return;
  }
  SetOutputPos(x, y);
  WriteChar(character);
}

// A border character: its colour is drawn first, whether or not the cell is on the screen, so
// that every box takes one draw per border character.
void border(int x, int y, std::uint8_t character) {
  const auto colour = static_cast<std::uint8_t>(RandomBelow(2) * 7 + 1);
  SetForeground(colour);
  put(x, y, character);
}

}  // namespace

void DrawFrame(std::uint16_t Left, std::uint16_t Top, std::uint16_t Right, std::uint16_t Bottom,
               bool ClearInside, std::uint16_t Style) {
  const int left = Left;
  const int top = Top;
  const int right = Right;
  const int bottom = Bottom;
  const bool titled = Style == kTitledFrame;

  SetBackground(0);

  border(left, top, 0xDA);
  border(right, top, 0xBF);
  border(left, bottom, 0xC0);
  border(right, bottom, 0xD9);

  for (int x = left + 1; x <= right - 1; ++x) {
    border(x, top, 0xC4);
    border(x, bottom, 0xC4);
    if (titled) border(x, top + 2, 0xC4);
  }
  for (int y = top + 1; y <= bottom - 1; ++y) {
    border(left, y, 0xB3);
    border(right, y, 0xB3);
  }

  if (titled) {
    // The ends of the divider replace the side characters just drawn there.
    border(left, top + 2, 0xC3);
    border(right, top + 2, 0xB4);
    SetForeground(12);
    for (int x = left + 1; x <= right - 1; ++x) put(x, top + 1, 0xB0);
  }

  if (ClearInside) {
    // Straight into the screen memory, so the console's colours and position stay as the border
    // left; only the part of the inside that lies on the screen is visited.
    const int first_y = std::max(top + (titled ? 3 : 1), 1);
    const int last_y = std::min(bottom - 1, kScreenRows);
    const int first_x = std::max(left + 1, 1);
    const int last_x = std::min(right - 1, kScreenColumns);
    for (int y = first_y; y <= last_y; ++y) {
      for (int x = first_x; x <= last_x; ++x) TextScreen[(y - 1) * kScreenColumns + (x - 1)] = 0;
    }
  }
}

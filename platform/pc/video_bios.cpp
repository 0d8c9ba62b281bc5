#include "platform/pc/video_bios.h"

#include "platform/pc/text_memory.h"
#include "platform/pc/vga_dac.h"

std::uint8_t CursorFirstLine = 13;  // mode 3's underline cursor
std::uint8_t CursorLastLine = 14;
int BiosCursorColumn = 0;
int BiosCursorRow = 0;

void BiosSetTextMode3() {
  TextScreen.fill(MakeScreenCell(' ', 0x07));
  LoadMode3Palette();
  CursorFirstLine = 13;
  CursorLastLine = 14;
  BiosSetCursorPosition(0, 0);
}

void BiosSetCursorShape(std::uint8_t first_line, std::uint8_t last_line) {
  CursorFirstLine = first_line & 0x3F;
  CursorLastLine = last_line & 0x1F;
}

void BiosSetCursorPosition(int column, int row) {
  BiosCursorColumn = column;
  BiosCursorRow = row;
}

void ResetVideoBios() {
  CursorFirstLine = 13;
  CursorLastLine = 14;
  BiosCursorColumn = BiosCursorRow = 0;
}

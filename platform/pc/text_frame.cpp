#include "platform/pc/text_frame.h"

TextFrame CurrentTextFrame(bool blink_on, bool cursor_on) {
  return {TextScreen,    CurrentAttributeColours(), blink_on,      cursor_on, BiosCursorColumn,
          BiosCursorRow, CursorFirstLine,           CursorLastLine};
}

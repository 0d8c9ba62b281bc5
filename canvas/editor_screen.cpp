// Everything here is drawn through the console.
#include "canvas/editor_screen.h"

#include "canvas/canvas.h"
#include "platform/pc/console.h"

void DrawEditorScreen() {
  DrawView();
  SetBackground(0);

  SetOutputPos(1, 24);
  SetForeground(12);
  WriteNumber(CharSetNumber);
  WriteText(": ");
  SetForeground(4);
  // An out-of-range set number shows set 1's row rather than reading past the table.
  const int set = SelectedCharacterSet();
  for (int k = 1; k <= 10; ++k) {
    WriteChar(CharacterSets[set][k]);
    WriteText("    ");
  }

  SetOutputPos(1, 25);
  SetForeground(12);
  WriteText("  ");
  for (int n = 1; n <= 10; ++n) {
    WriteText(" ");
    WriteNumber(n);
    WriteText("   ");
  }

  SetOutputPos(1, 23);
  SetForeground(12);
  for (int i = 0; i < 25; ++i) WriteText("@@");
  WriteText(".");

  SetOutputPos(53, 23);
  SetForeground(12);
  WriteText(" Tesserae");
  SetForeground(12);
  WriteText(" by Quon");

  SetOutputPos(54, 24);
  SetForeground(4);
  WriteText("hit alt-h for help ...");

  DrawStatusLine();
}

void DrawStatusLine() {
  SetOutputPos(53, 25);
  WriteText("                   ");

  SetOutputPos(53, 25);
  SetForeground(CurrentForeground);
  SetBackground(CurrentBackground);
  WriteText("TEXT");
  SetBackground(0);

  SetOutputPos(59, 25);
  SetForeground(InsertMode == 1 ? 15 : 0);
  WriteText("Insert");

  const int column_shown = CursorColumn + 1;
  const int row_shown = ViewTop + CursorRow + 1;
  SetOutputPos(71, 25);
  SetForeground(12);
  WriteText("(");
  SetForeground(15);
  WriteNumber(column_shown);
  SetForeground(4);
  WriteText(",");
  SetForeground(15);
  WriteNumber(row_shown);
  SetForeground(12);
  WriteText(")");
  if (row_shown < 10) WriteText("  ");
  if (column_shown < 10) WriteText(" ");
}

// Placeholder until this piece is written.
#include "editor/cell_editing.h"
void EraseLeft() {}
void DeleteCharacter() {}
void InsertLine() {}
void DeleteLine() {}
void PickUpColour() {}
void ClearCanvas() {}

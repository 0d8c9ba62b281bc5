// Erasing and moving cells: Backspace, Delete, insert and delete line, pick up colour, and
// clearing the canvas after a confirmation box.
#pragma once

void EraseLeft();        // Backspace
void DeleteCharacter();  // Delete
void InsertLine();       // Alt-I
void DeleteLine();       // Alt-Y
void PickUpColour();     // Alt-U
void ClearCanvas();      // Alt-C

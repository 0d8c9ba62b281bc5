// Placeholder until this piece is written.
#include "dialogs/colour_dialog.h"
void ColourDialog() {}
void ReadNumber(std::uint8_t&, std::uint8_t) {}

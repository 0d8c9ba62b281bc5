// Placeholder until this piece is written.
#include "dialogs/frame.h"
void DrawFrame(std::uint16_t, std::uint16_t, std::uint16_t, std::uint16_t, bool, std::uint16_t) {}

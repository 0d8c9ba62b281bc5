// The Change Colors dialog (Alt-A) and its digit-only number field.
#pragma once

#include <cstdint>

void ColourDialog();

// Reads a number of at most Maximum at the output position into Target; an empty entry keeps it.
void ReadNumber(std::uint8_t& Target, std::uint8_t Maximum);

// Reading .IDF pictures: four header words that become the view limits, then a stream of single
// cells and runs that fills the canvas row after row, then the default 16 text colours. Whatever
// the file holds, the limits end inside their ranges and in order, and no cell lands outside the
// canvas. The cursor stays where it was, even outside narrowed limits: every command bounds its
// reads and stores of the cursor's cell.
#pragma once

#include <cstdint>
#include <span>

#include "platform/short_string.h"

void ReadIdfFile(const ShortString& name);

// The same reader over a picture's bytes already in memory (a picture named when the program
// starts).
void ReadIdfPicture(std::span<const std::uint8_t> bytes);

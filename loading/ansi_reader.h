// Reading .ANS and .ASC pictures into the canvas: printable bytes become cells in the reader's own
// colours, carriage returns start rows (with a progress line), and a small set of ANSI escape
// sequences moves the write position and sets the colours. Nothing outside rows 0..199 is ever
// written.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

#include "platform/short_string.h"

// The attribute colour of each ANSI colour number 0..7: black, red, green, brown, blue, magenta,
// cyan, light grey.
inline constexpr std::array<std::uint8_t, 8> AnsiColourMap = {0, 4, 2, 6, 1, 5, 3, 7};

// What a name that cannot be loaded gets at the output position, written over the prompt.
inline constexpr std::string_view kInvalidFilenameMessage =
    "Invalid Filename.                                     ";
static_assert(kInvalidFilenameMessage.size() == 17 + 37);

// Reads the named picture into rows 0..199 of the canvas without clearing it first, writing a
// progress line on screen row 25 at every carriage return. A file that cannot be opened gives
// "Invalid Filename." at the output position and a pause of 500 ms.
void ReadAnsiFile(const ShortString& name);

// Reading .ANS and .ASC pictures into the canvas: printable bytes become cells in the reader's own
// colours, carriage returns start rows (with a progress line), and a small set of ANSI escape
// sequences moves the write position and sets the colours. The Load File dialog's reading writes
// nothing outside rows 0..199; a picture read by name reaches all 300 rows.
#pragma once

#include <array>
#include <cstdint>
#include <span>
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

// The same reader over a picture's bytes already in memory (a picture named when the program
// starts, its SAUCE record taken off), down through all 300 rows of the picture: reading stops
// once the row reaches 300. Progress lines as above; an empty span reads nothing.
void ReadAnsiPicture(std::span<const std::uint8_t> bytes);

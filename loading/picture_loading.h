// A picture read onto the canvas as the editor reads one: its format's reader (formats/) stores
// the cells over what the canvas holds, and then what the reading learnt goes to the screen and
// the editor: an .ANS file's progress line on row 25, an .IDF's view limits and the default
// colours. Alt-L reads a typed name's file, down to row 199 of an .ANS; a picture named at the
// start is read from its bytes, through all 300 rows.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "platform/pc/short_string.h"

// What a name that cannot be loaded gets at the output position, written over the prompt.
inline constexpr std::string_view kInvalidFilenameMessage =
    "Invalid Filename.                                     ";
static_assert(kInvalidFilenameMessage.size() == 17 + 37);

// The named .ANS or .ASC file onto rows 0..199, without clearing the canvas first, and the
// progress line as the last carriage return left it. A file that cannot be opened gives
// "Invalid Filename." at the output position and a pause of 500 ms.
void LoadAnsiFile(const ShortString& name);

// The named .IDF file onto the canvas: the view limits from its header and the default 16 text
// colours after the cells. One that cannot be opened, or is too short for its header, changes
// nothing and says nothing. The cursor stays where it was, even outside narrowed limits: every
// command bounds its reads and stores of the cursor's cell.
void LoadIdfFile(const ShortString& name);

// The same over a picture's bytes already in memory (a picture named at the start, its SAUCE
// record taken off): the .ANS reader goes down through all 300 rows.
void LoadAnsiBytes(std::span<const std::uint8_t> bytes);
void LoadIdfBytes(std::span<const std::uint8_t> bytes);

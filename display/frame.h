// The speckled single-line box every dialog stands in, with an optional title bar.
#pragma once

#include <cstdint>

// The styles of frame; any other number draws a plain box too.
inline constexpr std::uint16_t kPlainFrame = 1;
inline constexpr std::uint16_t kTitledFrame = 2;  // a title bar under the top edge, then a divider

// What DrawFrame does with the inside of the box.
inline constexpr bool kClearInside = true;
inline constexpr bool kKeepInside = false;

// Corners at (Left, Top) and (Right, Bottom), 1-based screen positions. ClearInside blanks the
// inside (below the divider of a titled frame) straight in the text screen.
void DrawFrame(std::uint16_t Left, std::uint16_t Top, std::uint16_t Right, std::uint16_t Bottom,
               bool ClearInside, std::uint16_t Style);

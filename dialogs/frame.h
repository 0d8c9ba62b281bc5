// The speckled single-line box every dialog stands in, with an optional title bar.
#pragma once

#include <cstdint>

// Corners at (Left, Top) and (Right, Bottom), 1-based screen positions. Style 1 is a plain box,
// style 2 has a title bar under the top edge closed off by a divider. ClearInside blanks the inside
// (below the divider for style 2) straight in the text screen.
void DrawFrame(std::uint16_t Left, std::uint16_t Top, std::uint16_t Right, std::uint16_t Bottom,
               bool ClearInside, std::uint16_t Style);

// What every picture format reads and writes: the cells in the canvas's own layout, the formats
// known by their names' extensions, and the fixed buffer a writer fills. Writers allocate nothing
// and call nothing outside themselves, so the picture can be written from a signal handler too.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "canvas/canvas.h"

// The canvas's layout, [column][row]; the formats read and write rows 0..299.
using PictureCells = std::array<std::array<Cell, kCanvasRows>, kCanvasColumns>;

// The view limits an .idf's header holds: the view's first and last column and view row.
struct IdfViewLimits {
  std::uint16_t first_column, first_view_row, last_column, last_view_row;
};

enum class PictureFormat { kAnsi, kAscii, kIdf, kBin, kXbin, kPng };

// The format a file name's extension names, whatever its case: .ans .asc .idf .bin .xb .png.
std::optional<PictureFormat> FormatOfName(std::string_view name);

// The rows 0..last drawn row (a drawn cell is one that is not 0), 0 for an empty picture.
int PictureHeight(const PictureCells& cells);

// The most bytes a writer of .ans, .asc, .bin, .xb or .idf needs for one picture (an .ans of
// 80 x 300 cells that each change every colour, with a SAUCE record and its comments, stays
// below it).
inline constexpr std::size_t kMostPictureBytes = std::size_t{1} << 20;

// A writer's output: bytes go into a fixed span; what does not fit is counted as overflow.
struct ByteSink {
  std::span<std::uint8_t> out;
  std::size_t size = 0;   // bytes written so far
  bool overflow = false;  // something did not fit

  void Put(std::uint8_t byte) {
    if (size < out.size()) {
      out[size++] = byte;
    } else {
      overflow = true;
    }
  }
  void Put(std::string_view text) {
    for (char c : text) Put(static_cast<std::uint8_t>(c));
  }
  std::span<const std::uint8_t> Written() const { return out.first(size); }
};

// What a writer could not keep of the cells exactly, for the line the user reads at the end; each
// writer fills it anew.
struct WriteReport {
  int blink_cells = 0;        // .ans: the blink bit is written, our reader drops it
  int control_cells = 0;      // .ans: characters below 20h, written as spaces in their colours
  int black_space_cells = 0;  // .ans: empty cells written as black spaces (before the last column)
  int cells_past_end = 0;     // .idf: drawn cells after the stream's end, not kept
  bool colours_dropped = false;   // .asc: characters only
  bool comments_dropped = false;  // .bin: the SAUCE comment lines are left out
};

// .ANS and .ASC pictures read into cells: printable bytes become cells in the reader's own colours,
// carriage returns start rows, and a small set of ANSI escape sequences moves the write position
// and sets the colours. Cells the file does not draw keep what they held, so that a picture read
// over the canvas lies on what was there (Alt-L). Pure: no I/O, no heap. The bytes may come in
// pieces as a file is read, cut anywhere: the cells come out the same.
#pragma once

#include <array>
#include <cstdint>
#include <span>

#include "formats/picture.h"

// The attribute colour of each ANSI colour number 0..7: black, red, green, brown, blue, magenta,
// cyan, light grey.
inline constexpr std::array<std::uint8_t, 8> AnsiColourMap = {0, 4, 2, 6, 1, 5, 3, 7};

// Where a reading stops: once the row reaches 199 (the Load File dialog's, whose cells go to rows
// 0..199), or 300 (a picture named at the start, down through all its rows, never past row 299).
enum class AnsiStop : std::int16_t { kAtRow199 = 199, kAtRow300 = 300 };

// What a reading learnt besides the cells: the rows its carriage returns went to. Each showed a
// progress line at the same place, one over the other.
struct AnsiReading {
  int carriage_returns = 0;
  int last_return_row = 0;     // where the last one went
  int highest_return_row = 0;  // the furthest down any went
};

// A reading under way: where the next cell goes, the colours, and an escape sequence that a piece
// of the bytes ended inside.
struct AnsiReader {
  enum class Step : std::uint8_t { kText, kAfterEscape, kParameters, kDone };
  Step step = Step::kText;
  std::int16_t stop_row = 199;
  std::int16_t column = 0;
  std::int16_t row = 0;
  std::uint8_t foreground = 7;
  std::uint8_t background = 0;
  bool bold = false;
  std::uint8_t saved_column = 0;  // a 'u' before any 's' goes to the top-left corner
  std::uint8_t saved_row = 0;
  std::array<char, 255> parameters{};  // the sequence's bytes, its final included when it fitted
  int parameter_length = 0;
  std::uint64_t bytes_read = 0;
  AnsiReading reading;
};

void StartAnsiReading(AnsiReader& reader, AnsiStop stop);

// The next piece of the file into cells; false once the reading is done (the stop row reached, or
// 16 MiB read), when it takes no more bytes. A file that ends inside an escape sequence leaves
// the cells read before it.
bool ReadAnsiBytes(AnsiReader& reader, std::span<const std::uint8_t> bytes, PictureCells& cells);

// A whole file at once.
AnsiReading ReadAnsiPicture(std::span<const std::uint8_t> bytes, AnsiStop stop,
                            PictureCells& cells);

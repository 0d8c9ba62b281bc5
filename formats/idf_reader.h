// .IDF pictures read into cells: four header words that give the view limits, then a stream of
// single cells and runs (0001h, count, cell) that fills the cells row after row until position
// 23,839. Whatever the file holds, the limits come out inside their ranges and in order, and no
// cell lands outside the array (a run that crosses the stream's end goes on to its last cell, row
// 301); cells the stream does not reach keep what they held. Pure: no I/O, no heap. The bytes may
// come in pieces as a file is read, cut anywhere: the cells come out the same.
#pragma once

#include <array>
#include <cstdint>
#include <span>

#include "formats/picture.h"

// What a reading learnt besides the cells.
struct IdfReading {
  bool header_read = false;  // false: too short for its header, no picture (no cell stored)
  IdfViewLimits limits{};    // the header's, held to the view (columns 0..79, rows 0..21), in order
};

// A reading under way: the header so far, the place of the next cell, and a word or a run that a
// piece of the bytes ended inside.
struct IdfReader {
  enum class Step : std::uint8_t { kHeader, kItem, kRunCount, kRunCell, kDone };
  Step step = Step::kHeader;
  std::array<std::uint16_t, 4> header{};
  int header_words = 0;
  int position = 0;  // column p mod 80 of row p div 80
  std::uint16_t run_count = 0;
  bool low_byte_read = false;  // half of the next word is in
  std::uint8_t low_byte = 0;
  std::uint64_t bytes_read = 0;
  IdfReading reading;
};

void StartIdfReading(IdfReader& reader);

// The next piece of the file into cells; false once the reading is done (the stream's end, or
// 1 MiB read), when it takes no more bytes.
bool ReadIdfBytes(IdfReader& reader, std::span<const std::uint8_t> bytes, PictureCells& cells);

// A whole file at once.
IdfReading ReadIdfPicture(std::span<const std::uint8_t> bytes, PictureCells& cells);

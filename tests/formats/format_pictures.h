// What the format tests share: pictures of each kind a user keeps (typed words, a dense picture of
// every attribute and character, one loaded from an .IDF), and a picture written into a buffer of
// the largest size.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "canvas/canvas.h"
#include "formats/idf_reader.h"
#include "formats/picture.h"
#include "formats/sauce.h"
#include "tests/support/picture_files.h"

namespace format_test {

inline std::unique_ptr<PictureCells> EmptyPicture() {
  auto cells = std::make_unique<PictureCells>();
  for (auto& column : *cells) column.fill(0);
  return cells;
}

inline void PutText(PictureCells& cells, int column, int row, std::string_view text,
                    std::uint8_t attribute) {
  for (char c : text)
    cells[column++][row] = MakeScreenCell(static_cast<std::uint8_t>(c), attribute);
}

// A few words in a few colours, as typed: one ends in the last column after an empty cell, one
// blinks.
inline std::unique_ptr<PictureCells> TypedPicture() {
  auto cells = EmptyPicture();
  PutText(*cells, 0, 0, "Tesserae", 0x07);
  PutText(*cells, 10, 0, "keeps", 0x1E);
  PutText(*cells, 3, 2, "every", 0x4F);
  PutText(*cells, 74, 2, "cell", 0x0A);
  PutText(*cells, 79, 2, ".", 0x0A);  // after an empty cell at 78
  PutText(*cells, 20, 5, "blinking", 0xC9);
  PutText(*cells, 40, 9, "and dark grey", 0x08);
  return cells;
}

// All 300 rows full: every character with every attribute, cell k (in row order) being character
// k mod 256 with an attribute that steps through all 256 once per 256 cells, shifted each round.
// Holds empty cells (0) and run marks (0001h) too; sparing characters below 20h when asked.
inline std::unique_ptr<PictureCells> DensePicture(bool with_controls = true) {
  auto cells = EmptyPicture();
  for (int k = 0; k < kCanvasColumns * kPictureRows; ++k) {
    auto character = static_cast<std::uint8_t>(k);
    if (!with_controls && character < 0x20) character = static_cast<std::uint8_t>(character + 0x40);
    const auto attribute = static_cast<std::uint8_t>(k * 7 + k / 256);
    (*cells)[k % kCanvasColumns][k / kCanvasColumns] = MakeScreenCell(character, attribute);
  }
  return cells;
}

// An .IDF with characters below 20h, blinking cells, single cells and runs, read by our IDF reader
// into empty cells.
inline std::unique_ptr<PictureCells> IdfLoadedPicture() {
  std::string idf = IdfHeader(2, 1, 70, 20);
  const auto run = [&](std::uint16_t count, Cell cell) {
    idf += Word(0x0001) + Word(count) + Word(cell);
  };
  idf += Word(0x0E01) + Word(0x8F03) + Word(0x071F) + Word(0xC041);  // row 0: 01h, 03h, 1Fh, blink
  run(76, 0);
  run(80, 0x1FB0);                                                   // row 1 full
  run(3, 0x0001);                                                    // run marks on row 2
  idf += Word(0x0F1A) + Word(0x0F1B) + Word(0x4700) + Word(0x8000);  // 1Ah, 1Bh, 00h in colour
  run(80 * 10, 0);
  idf += Word(0x9E2A);
  run(80 * 100, 0);
  for (int i = 0; i < 80; ++i) idf += Word(static_cast<std::uint16_t>(0x0100 * (i + 1) + 0xDB));
  run(23839, 0);
  const std::vector<std::uint8_t> bytes(idf.begin(), idf.end());
  auto cells = EmptyPicture();
  ReadIdfPicture(bytes, *cells);
  return cells;
}

struct Written {
  std::vector<std::uint8_t> bytes;
  WriteReport report;
  bool overflow = false;
};

// Runs a writer into a buffer of kMostPictureBytes, with a report left over from elsewhere.
inline Written WriteWith(const std::function<void(ByteSink&, WriteReport&)>& write) {
  std::vector<std::uint8_t> buffer(kMostPictureBytes);
  ByteSink sink{buffer};
  Written written;
  written.report = {9, 9, 9, 9, true, true};  // a writer fills it anew
  write(sink, written.report);
  written.overflow = sink.overflow;
  written.bytes.assign(buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(sink.size));
  return written;
}

inline std::string AsText(const std::vector<std::uint8_t>& bytes) {
  return {bytes.begin(), bytes.end()};
}

}  // namespace format_test

// The dense picture imitates what drawn ANSI art is made of: horizontal runs of one colour pair,
// shading blocks and half blocks most of all, some text and some bare background, bright colours
// through bold, and rows that resemble the row above.
#include "bench/pictures.h"

#include <array>
#include <random>
#include <vector>

namespace bench {

namespace {

// CP437: full, half and shading blocks, box drawing, and a few letters.
constexpr std::array<unsigned char, 24> kArtGlyphs = {
    0xDB, 0xDB, 0xDB, 0xDC, 0xDC, 0xDF, 0xDF, 0xDD, 0xDE, 0xB0, 0xB0, 0xB1,
    0xB1, 0xB2, 0xB2, 0xFE, 0xC4, 0xCD, 0xB3, 0xBA, 0xF9, 'o',  '.',  ' '};

std::string Sgr(int foreground, int background) {
  std::string out = "\x1b[0;";
  if (foreground >= 8) out += "1;";
  out += std::to_string(30 + foreground % 8) + ";" + std::to_string(40 + background) + "m";
  return out;
}

// A glyph and its colours; a row is always 80 of them.
struct ArtCell {
  int glyph, foreground, background;
};
using ArtRow = std::vector<ArtCell>;

std::vector<ArtRow> dense_rows(int rows, unsigned seed) {
  std::mt19937 random(seed);
  std::vector<ArtRow> picture;
  for (int row = 0; row < rows; ++row) {
    ArtRow cells;
    int column = 0;
    while (column < 80) {
      const int length = 1 + static_cast<int>(random() % 6) + static_cast<int>(random() % 6);
      int foreground = static_cast<int>(random() % 16);
      int background = static_cast<int>(random() % 8);
      // Often the run continues the colours of the row above, as shapes do.
      if (!picture.empty() && random() % 3 != 0) {
        foreground = picture.back()[static_cast<std::size_t>(column)].foreground;
        background = picture.back()[static_cast<std::size_t>(column)].background;
      }
      for (int k = 0; k < length && column < 80; ++k, ++column) {
        int glyph = kArtGlyphs[random() % kArtGlyphs.size()];
        if (random() % 20 == 0) glyph = 'A' + static_cast<int>(random() % 26);
        cells.push_back({glyph, foreground, background});
      }
    }
    picture.push_back(std::move(cells));
  }
  return picture;
}

}  // namespace

std::string DensePicture(int rows, unsigned seed) {
  std::string out;
  for (const ArtRow& cells : dense_rows(rows, seed)) {
    int foreground = -1, background = -1;
    for (const auto& [glyph, fg, bg] : cells) {
      if (fg != foreground || bg != background) out += Sgr(fg, bg);
      foreground = fg;
      background = bg;
      out += static_cast<char>(glyph);
    }
    out += "\r\n";
  }
  out += "\x1b[0m";
  return out;
}

PictureCells DensePictureCells(int rows, unsigned seed) {
  PictureCells cells{};
  const std::vector<ArtRow> picture = dense_rows(rows, seed);
  for (std::size_t row = 0; row < picture.size(); ++row) {
    for (std::size_t column = 0; column < picture[row].size(); ++column) {
      const ArtCell& art = picture[row][column];
      cells[column][row] =
          static_cast<Cell>(art.glyph | (art.foreground | art.background << 4) << 8);
    }
  }
  return cells;
}

std::string EscapeDenseStream(std::size_t bytes, unsigned seed) {
  std::mt19937 random(seed);
  std::string out;
  out.reserve(bytes + 64);
  int glyphs_since_home = 0;
  while (out.size() < bytes) {
    switch (random() % 8) {
      case 0:
      case 1:
      case 2: out += Sgr(static_cast<int>(random() % 16), static_cast<int>(random() % 8)); break;
      case 3: out += "\x1b[" + std::to_string(1 + random() % 7) + "m"; break;
      case 4: out += "\x1b[" + std::to_string(random() % 9) + (random() % 2 ? "C" : "D"); break;
      case 5: out += random() % 2 ? "\x1b[A" : "\x1b[B"; break;
      case 6: out += random() % 2 ? "\x1b[s" : "\x1b[u"; break;
      default:
        out += "\x1b[" + std::to_string(1 + random() % 40) + ";" +
               std::to_string(1 + random() % 80) + "H";
        break;
    }
    const int count = 1 + static_cast<int>(random() % 2);
    for (int k = 0; k < count; ++k)
      out += static_cast<char>(kArtGlyphs[random() % kArtGlyphs.size()]);
    glyphs_since_home += count;
    if (glyphs_since_home > 400) {
      out += "\x1b[H";
      glyphs_since_home = 0;
    }
  }
  return out;
}

}  // namespace bench

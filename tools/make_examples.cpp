// Writes the example pictures in examples/: an .ANS picture with colours and escape sequences, a
// plain .ASC drawing and a run-length coded .IDF picture. Every byte is made here.
//
//   make_examples [DIRECTORY]   (default: examples)
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

const std::string kEsc = "\x1B[";
const std::string kLineEnd = "\r\n";

std::string repeat(const std::string& text, int times) {
  std::string out;
  for (int i = 0; i < times; ++i) out += text;
  return out;
}
std::string byte(int b) {
  return std::string(1, static_cast<char>(b));
}
std::string sgr(const std::string& parameters) {
  return kEsc + parameters + "m";
}

std::string centred(const std::string& text, int width) {
  const int left = (width - static_cast<int>(text.size())) / 2;
  return std::string(left, ' ') + text + std::string(width - left - text.size(), ' ');
}

// A framed title, a chart of the sixteen foregrounds and eight backgrounds, shaded bars and a
// little skyline at night, drawn with colours, column moves, an absolute position (counted from 0)
// and a saved and restored write position.
std::string welcome_ans() {
  std::string a;
  a += sgr("0") + kEsc + "2J";
  a += sgr("1;36") + byte(0xC9) + repeat(byte(0xCD), 58) + byte(0xBB) + kLineEnd;
  a += byte(0xBA) + sgr("1;33") + centred("Tesserae: an example picture in colour", 58) +
       sgr("1;36") + byte(0xBA) + kLineEnd;
  a += byte(0xC8) + repeat(byte(0xCD), 58) + byte(0xBC) + kLineEnd;
  a += kLineEnd;

  a += sgr("0") + "  Foregrounds: ";
  for (int c = 0; c < 8; ++c) a += sgr("0;3" + std::to_string(c)) + repeat(byte(0xDB), 2);
  for (int c = 0; c < 8; ++c) a += sgr("1;3" + std::to_string(c)) + repeat(byte(0xDB), 2);
  a += sgr("0") + kLineEnd;
  a += "  Backgrounds: ";
  for (int c = 0; c < 8; ++c) a += sgr("4" + std::to_string(c)) + "    ";
  a += sgr("0") + kLineEnd + kLineEnd;

  // Shaded bars, bright then dark, each indented a little further with a column move.
  const char* colours[] = {"31", "33", "32", "36", "34", "35"};
  for (int i = 0; i < 6; ++i) {
    const std::string ramp_up =
        repeat(byte(0xB0), 4) + repeat(byte(0xB1), 4) + repeat(byte(0xB2), 4);
    const std::string ramp_down =
        repeat(byte(0xB2), 4) + repeat(byte(0xB1), 4) + repeat(byte(0xB0), 4);
    a += kEsc + std::to_string(2 + 2 * i) + "C";
    a += sgr(std::string("1;") + colours[i]) + ramp_up + repeat(byte(0xDB), 12);
    a += sgr(std::string("0;") + colours[i]) + repeat(byte(0xDB), 12) + ramp_down + sgr("0") +
         kLineEnd;
  }
  a += kLineEnd;

  // Twelve buildings against a blue sky, rows 14 (the top) to 20, lit windows on every other row.
  const int heights[] = {3, 5, 2, 6, 4, 7, 3, 5, 2, 4, 6, 3};
  for (int level = 7; level >= 1; --level) {
    a += sgr("0;44") + "  ";
    for (int h : heights) {
      if (h < level) {
        a += sgr("0;44") + "    ";
      } else if (level % 2 == 1) {
        a += sgr("1;33;40") + " " + byte(0xFE) + " " + byte(0xFE);
      } else {
        a += sgr("0;40") + "    ";
      }
    }
    a += sgr("0") + kLineEnd;
  }
  a += sgr("0;32") + repeat(byte(0xDF), 50) + sgr("0") + kLineEnd;

  // The moon over the last building, and back to where the text goes on.
  a += kEsc + "s" + kEsc + "15;46H" + sgr("1;37;44") + byte(0xDC) + byte(0xDB) + byte(0xDC) + kEsc +
       "u";
  a += sgr("0") + "  " + sgr("1;30") + "drawn by make_examples" + sgr("0") + kLineEnd;
  a += byte(0x1A);  // the end-of-text mark such files often carry
  return a;
}

// A plain drawing in light grey: text and block characters, no escape sequences, CR LF lines.
std::string plain_asc() {
  const std::string title = "  A plain picture, no colours  ";
  const std::vector<std::string> lines = {
      "",
      "      " + byte(0xDA) + repeat(byte(0xC4), static_cast<int>(title.size())) + byte(0xBF),
      "      " + byte(0xB3) + title + byte(0xB3),
      "      " + byte(0xC0) + repeat(byte(0xC4), static_cast<int>(title.size())) + byte(0xD9),
      "",
      "              " + byte(0xDC) + byte(0xDB) + byte(0xDC) + "                 *",
      "            " + byte(0xDC) + repeat(byte(0xDB), 5) + byte(0xDC) + "          *",
      "          " + byte(0xDC) + repeat(byte(0xDB), 9) + byte(0xDC) + "                *",
      "          " + byte(0xDB) + byte(0xDB) + byte(0xDA) + byte(0xBF) + repeat(byte(0xDB), 3) +
          byte(0xDA) + byte(0xBF) + byte(0xDB) + byte(0xDB),
      "          " + byte(0xDB) + byte(0xDB) + byte(0xC0) + byte(0xD9) + byte(0xDB) + byte(0xDB) +
          byte(0xDB) + byte(0xC0) + byte(0xD9) + byte(0xDB) + byte(0xDB),
      "          " + repeat(byte(0xDB), 4) + byte(0xDA) + byte(0xC4) + byte(0xBF) +
          repeat(byte(0xDB), 4),
      "      " + repeat(byte(0xB1), 4) + repeat(byte(0xDB), 4) + byte(0xB3) + " " + byte(0xB3) +
          repeat(byte(0xDB), 4) + repeat(byte(0xB1), 8),
      "   " + repeat(byte(0xB0), 40),
      "",
      "   Tabs and line feeds alone start no row:\tthis stays on one line.",
  };
  std::string a;
  for (const std::string& line : lines) a += line + kLineEnd;
  return a;
}

// An .IDF picture: the usual view limits, then rows of colour built mostly from runs, a title in
// single cells, and the cell 0001h written as a run of one.
std::string tiles_idf() {
  std::vector<std::uint16_t> words = {0, 0, 79, 21};
  int position = 0;
  const auto cell = [](int character, int attribute) {
    return static_cast<std::uint16_t>(attribute << 8 | character);
  };
  const auto run = [&](int count, std::uint16_t c) {
    words.insert(words.end(), {1, static_cast<std::uint16_t>(count), c});
    position += count;
  };
  const auto text = [&](const std::string& t, int attribute) {
    for (char ch : t) words.push_back(cell(static_cast<unsigned char>(ch), attribute));
    position += static_cast<int>(t.size());
  };

  run(80, cell(0xDF, 0x1F));
  text(centred("Tesserae example: run-length coded tiles", 80), 0x1E);
  run(80, cell(0xDC, 0x1F));
  for (int row = 0; row < 16; ++row) {
    for (int tile = 0; tile < 10; ++tile) {
      const int background = (row / 2 + tile) % 8;
      const int foreground = (background + 9 + row % 3) % 16;
      run(8, cell(row % 4 == 0 ? 0xB1 : 0xDB, background << 4 | foreground));
    }
  }
  const std::string note = "  Between the arrows, cell 0001h (black on black) as a run of one: ";
  text(note, 0x07);
  text("\x10", 0x0E);
  run(1, 0x0001);
  text("\x11", 0x0E);
  run(80 - static_cast<int>(note.size()) - 3, cell(' ', 0x07));
  // Empty cells up to the stream's end at position 23,839.
  run(23839 - position, 0x0000);

  std::string bytes;
  for (std::uint16_t w : words)
    bytes += std::string{static_cast<char>(w & 0xFF), static_cast<char>(w >> 8)};
  return bytes;
}

bool write_file(const std::filesystem::path& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
  if (!out) {
    std::fprintf(stderr, "make_examples: cannot write %s\n", path.c_str());
    return false;
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  const std::filesystem::path dir = argc > 1 ? argv[1] : "examples";
  std::error_code error;
  std::filesystem::create_directories(dir, error);
  const bool ok = write_file(dir / "WELCOME.ANS", welcome_ans()) &&
                  write_file(dir / "PLAIN.ASC", plain_asc()) &&
                  write_file(dir / "TILES.IDF", tiles_idf());
  return ok ? 0 : 1;
}

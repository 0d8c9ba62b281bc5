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

std::string Repeat(const std::string& text, int times) {
  std::string out;
  for (int i = 0; i < times; ++i) out += text;
  return out;
}
std::string Byte(int b) {
  return std::string(1, static_cast<char>(b));
}
std::string Sgr(const std::string& parameters) {
  return kEsc + parameters + "m";
}

std::string Centred(const std::string& text, int width) {
  const int left = (width - static_cast<int>(text.size())) / 2;
  return std::string(left, ' ') + text + std::string(width - left - text.size(), ' ');
}

// A framed title, a chart of the sixteen foregrounds and eight backgrounds, shaded bars and a
// little skyline at night, drawn with colours, column moves, an absolute position (counted from 0)
// and a saved and restored write position.
std::string WelcomeAns() {
  std::string a;
  a += Sgr("0") + kEsc + "2J";
  a += Sgr("1;36") + Byte(0xC9) + Repeat(Byte(0xCD), 58) + Byte(0xBB) + kLineEnd;
  a += Byte(0xBA) + Sgr("1;33") + Centred("Tesserae: an example picture in colour", 58) +
       Sgr("1;36") + Byte(0xBA) + kLineEnd;
  a += Byte(0xC8) + Repeat(Byte(0xCD), 58) + Byte(0xBC) + kLineEnd;
  a += kLineEnd;

  a += Sgr("0") + "  Foregrounds: ";
  for (int c = 0; c < 8; ++c) a += Sgr("0;3" + std::to_string(c)) + Repeat(Byte(0xDB), 2);
  for (int c = 0; c < 8; ++c) a += Sgr("1;3" + std::to_string(c)) + Repeat(Byte(0xDB), 2);
  a += Sgr("0") + kLineEnd;
  a += "  Backgrounds: ";
  for (int c = 0; c < 8; ++c) a += Sgr("4" + std::to_string(c)) + "    ";
  a += Sgr("0") + kLineEnd + kLineEnd;

  // Shaded bars, bright then dark, each indented a little further with a column move.
  const char* colours[] = {"31", "33", "32", "36", "34", "35"};
  for (int i = 0; i < 6; ++i) {
    const std::string ramp_up =
        Repeat(Byte(0xB0), 4) + Repeat(Byte(0xB1), 4) + Repeat(Byte(0xB2), 4);
    const std::string ramp_down =
        Repeat(Byte(0xB2), 4) + Repeat(Byte(0xB1), 4) + Repeat(Byte(0xB0), 4);
    a += kEsc + std::to_string(2 + 2 * i) + "C";
    a += Sgr(std::string("1;") + colours[i]) + ramp_up + Repeat(Byte(0xDB), 12);
    a += Sgr(std::string("0;") + colours[i]) + Repeat(Byte(0xDB), 12) + ramp_down + Sgr("0") +
         kLineEnd;
  }
  a += kLineEnd;

  // Twelve buildings against a blue sky, rows 14 (the top) to 20, lit windows on every other row.
  const int heights[] = {3, 5, 2, 6, 4, 7, 3, 5, 2, 4, 6, 3};
  for (int level = 7; level >= 1; --level) {
    a += Sgr("0;44") + "  ";
    for (int h : heights) {
      if (h < level) {
        a += Sgr("0;44") + "    ";
      } else if (level % 2 == 1) {
        a += Sgr("1;33;40") + " " + Byte(0xFE) + " " + Byte(0xFE);
      } else {
        a += Sgr("0;40") + "    ";
      }
    }
    a += Sgr("0") + kLineEnd;
  }
  a += Sgr("0;32") + Repeat(Byte(0xDF), 50) + Sgr("0") + kLineEnd;

  // The moon over the last building, and back to where the text goes on.
  a += kEsc + "s" + kEsc + "15;46H" + Sgr("1;37;44") + Byte(0xDC) + Byte(0xDB) + Byte(0xDC) + kEsc +
       "u";
  a += Sgr("0") + "  " + Sgr("1;30") + "drawn by make_examples" + Sgr("0") + kLineEnd;
  a += Byte(0x1A);  // the end-of-text mark such files often carry
  return a;
}

// A plain drawing in light grey: text and block characters, no escape sequences, CR LF lines.
std::string PlainAsc() {
  const std::string title = "  A plain picture, no colours  ";
  const std::vector<std::string> lines = {
      "",
      "      " + Byte(0xDA) + Repeat(Byte(0xC4), static_cast<int>(title.size())) + Byte(0xBF),
      "      " + Byte(0xB3) + title + Byte(0xB3),
      "      " + Byte(0xC0) + Repeat(Byte(0xC4), static_cast<int>(title.size())) + Byte(0xD9),
      "",
      "              " + Byte(0xDC) + Byte(0xDB) + Byte(0xDC) + "                 *",
      "            " + Byte(0xDC) + Repeat(Byte(0xDB), 5) + Byte(0xDC) + "          *",
      "          " + Byte(0xDC) + Repeat(Byte(0xDB), 9) + Byte(0xDC) + "                *",
      "          " + Byte(0xDB) + Byte(0xDB) + Byte(0xDA) + Byte(0xBF) + Repeat(Byte(0xDB), 3) +
          Byte(0xDA) + Byte(0xBF) + Byte(0xDB) + Byte(0xDB),
      "          " + Byte(0xDB) + Byte(0xDB) + Byte(0xC0) + Byte(0xD9) + Byte(0xDB) + Byte(0xDB) +
          Byte(0xDB) + Byte(0xC0) + Byte(0xD9) + Byte(0xDB) + Byte(0xDB),
      "          " + Repeat(Byte(0xDB), 4) + Byte(0xDA) + Byte(0xC4) + Byte(0xBF) +
          Repeat(Byte(0xDB), 4),
      "      " + Repeat(Byte(0xB1), 4) + Repeat(Byte(0xDB), 4) + Byte(0xB3) + " " + Byte(0xB3) +
          Repeat(Byte(0xDB), 4) + Repeat(Byte(0xB1), 8),
      "   " + Repeat(Byte(0xB0), 40),
      "",
      "   Tabs and line feeds alone start no row:\tthis stays on one line.",
  };
  std::string a;
  for (const std::string& line : lines) a += line + kLineEnd;
  return a;
}

// An .IDF picture: the usual view limits, then rows of colour built mostly from runs, a title in
// single cells, and the cell 0001h written as a run of one.
std::string TilesIdf() {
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
  text(Centred("Tesserae example: run-length coded tiles", 80), 0x1E);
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

bool Write(const std::filesystem::path& path, const std::string& bytes) {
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
  const bool ok = Write(dir / "WELCOME.ANS", WelcomeAns()) &&
                  Write(dir / "PLAIN.ASC", PlainAsc()) && Write(dir / "TILES.IDF", TilesIdf());
  return ok ? 0 : 1;
}

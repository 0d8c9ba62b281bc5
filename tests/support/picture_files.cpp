// The random-key pictures are the same for the headless soak and the run in tmux, so that both
// load the same names from the same files.
#include "tests/support/picture_files.h"

#include <sys/stat.h>

#include <fstream>

namespace fs = std::filesystem;

// Builds byte strings in memory and writes them out as picture files, from sound ones to broken
// ones. Headers and cells are joined from two-byte words, and the single random source is drawn on
// only for the noise, so an equally seeded generator gives the same folder.
std::string Word(std::uint16_t w) {
  // The braces make a string of exactly two chars, so zero bytes survive: 0x1E41 becomes 41 1E,
  // and 1 becomes 01 00.
  return {static_cast<char>(w & 0xFF), static_cast<char>(w >> 8)};
}

std::string IdfHeader(int first_column, int first_row, int last_column, int last_row) {
  return Word(static_cast<std::uint16_t>(first_column)) +
         Word(static_cast<std::uint16_t>(first_row)) +
         Word(static_cast<std::uint16_t>(last_column)) + Word(static_cast<std::uint16_t>(last_row));
}

void WriteFile(const fs::path& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

std::vector<std::string> MakePictureDirectory(const fs::path& dir, std::mt19937& random) {
  fs::create_directories(dir);
  std::string ansi = "\x1b[1;33mHello\r\n\x1b[44m\x1b[5Cworld\x1b[s\x1b[10;10H#\x1b[u!\r\n";
  // Rows of 90 characters overrun an 80-column line, and 30 of them overrun a 25-row screen.
  for (int i = 0; i < 30; ++i) {
    ansi += "\x1b[3" + std::to_string(i % 8) + "m" +
            std::string(90, static_cast<char>('a' + i % 26)) + "\r\n";
  }
  WriteFile(dir / "GOOD.ANS", ansi);
  WriteFile(dir / "plain.asc", "just text\r\nmore text\r\n");
  WriteFile(dir / "CUT.ANS", "abc\x1b[1;3");
  WriteFile(dir / "EMPTY.ANS", "");
  WriteFile(dir / "caf\xC3\xA9.ans", "\x1b[32mcaf\x82\r\n");
  std::string noise;
  for (int i = 0; i < 5000; ++i) noise.push_back(static_cast<char>(random()));
  WriteFile(dir / "NOISE.ANS", noise);
  WriteFile(dir / "NOISE.IDF", noise);
  std::string every_byte;
  for (int b = 0; b < 256; ++b) every_byte.push_back(static_cast<char>(b));
  WriteFile(dir / "BYTES.ANS", every_byte + every_byte);
  WriteFile(dir / "PIC.IDF",
            IdfHeader(0, 0, 79, 21) + Word(0x1E41) + Word(1) + Word(500) + Word(0x2FB1));
  // Columns 10 to 40 and rows 3 to 12 make 31 x 10 = 310 cells, far fewer than the count of 23839.
  WriteFile(dir / "NARROW.IDF", IdfHeader(10, 3, 40, 12) + Word(1) + Word(23839) + Word(0x0C2A));
  WriteFile(dir / "WILD.IDF", IdfHeader(900, 65535, 3, 40) + Word(0x4142));
  WriteFile(dir / "WIDE.IDF", IdfHeader(0, 0, 79, 21) + Word(1) + Word(65535) + Word(0x9F21));
  // Five of the header's eight bytes: the cut falls inside the third word.
  WriteFile(dir / "SHORT.IDF", IdfHeader(0, 0, 79, 21).substr(0, 5));
  WriteFile(dir / "\x1b[2J\x1b]0;x\x07.ANS", "escapes in the name");
  mkfifo((dir / "FIFO.ANS").c_str(), 0644);
  fs::create_directory(dir / "DIR.IDF");
  // Throws if the link already exists, so each call needs a folder not filled before.
  fs::create_symlink("/dev/zero", dir / "ZERO.ANS");
  // Case often differs from the files on disk, and \x82 is the CP437 byte for the é stored as
  // UTF-8 C3 A9.
  return {"good.ans",  "PLAIN.ASC", "cut.ans",    "empty.ans", "caf\x82.ans", "noise.ans",
          "noise.idf", "bytes.ans", "pic",        "narrow",    "wild",        "wide.idf",
          "short",     "fifo.ans",  "dir",        "zero.ans",  "x.fnt",       "pic.txt",
          "..\\pic",   "",          "missing.ans"};
}

// Every picture at hand read each way the editor reads one: Alt-L's reading of a file (.ANS to row
// 199, .IDF) and the reading of a named picture's bytes (.ANS through 300 rows, .IDF), each over
// the examples, the readers' fuzz corpora and a few hundred generated files, whatever their kind
// (an .IDF read as .ANS too). Each reading is held to a digest, committed in reader_digests.txt,
// of everything it can change: the canvas (all 302 rows), the screen, the output position and
// colour, the view limits, the attribute colours and the clock. One cell differing anywhere fails.
// TESSERAE_WRITE_READER_DIGESTS=PATH writes the digests the readers give now, for a rule changed on
// purpose.
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "canvas/canvas.h"
#include "display/palette.h"
#include "loading/picture_loading.h"
#include "platform/pc/console.h"
#include "platform/pc/vga_dac.h"
#include "tests/loading/loading_fixture.h"

namespace {

namespace fs = std::filesystem;

struct Input {
  std::string name;
  std::string bytes;
};

std::string Contents(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Bytes an .ANS or .IDF reader acts on, more often than noise would give them.
std::string GeneratedFile(std::mt19937& random) {
  static const std::string kPieces[] = {"\x1b[",
                                        ";",
                                        "$",
                                        "-",
                                        " ",
                                        "m",
                                        "H",
                                        "A",
                                        "B",
                                        "C",
                                        "D",
                                        "s",
                                        "u",
                                        "f",
                                        "J",
                                        "\r",
                                        "\n",
                                        "\r\n",
                                        "\x1b",
                                        "0",
                                        "1",
                                        "3",
                                        "7",
                                        "12",
                                        "31",
                                        "44",
                                        "255",
                                        "300",
                                        "199",
                                        std::string("\x01\x00", 2),
                                        std::string("\x00", 1),
                                        "\xff\xff",
                                        "\x1a"};
  const int size = static_cast<int>(random() % 3000);
  std::string bytes;
  while (static_cast<int>(bytes.size()) < size) {
    const std::uint32_t pick = random() % 4;
    if (pick == 0) {
      bytes += static_cast<char>(random() & 0xFF);
    } else if (pick == 1) {
      bytes += std::string(random() % 90, static_cast<char>(0x20 + random() % 0x60));
    } else {
      bytes += kPieces[random() % std::size(kPieces)];
    }
  }
  return bytes;
}

std::vector<Input> Inputs() {
  std::vector<Input> inputs;
  const fs::path source(TESSERAE_SOURCE_DIR);
  std::map<std::string, std::string> sorted;
  for (const auto& entry : fs::directory_iterator(source / "examples"))
    sorted["examples/" + entry.path().filename().string()] = Contents(entry.path());
  for (const char* target : {"ansi_reader_fuzzer", "idf_reader_fuzzer"}) {
    for (const auto& entry : fs::directory_iterator(source / "tests/fuzz/corpus" / target))
      sorted[std::string("corpus/") + target + "/" + entry.path().filename().string()] =
          Contents(entry.path());
  }
  for (const auto& [name, bytes] : sorted) inputs.push_back({name, bytes});
  std::mt19937 random(20240607);
  for (int n = 0; n < 400; ++n)
    inputs.push_back({"generated/" + std::to_string(n), GeneratedFile(random)});
  std::string tall;  // carriage returns past both stops, then back up: a shorter last line
  for (int row = 0; row < 320; ++row) tall += "r" + std::to_string(row) + "\r\n";
  inputs.push_back({"generated/tall", tall});
  inputs.push_back({"generated/back up", tall.substr(0, 1000) + "\x1b[H\rX"});
  return inputs;
}

std::uint64_t Fnv(std::uint64_t hash, const void* data, std::size_t size) {
  const auto* bytes = static_cast<const std::uint8_t*>(data);
  for (std::size_t i = 0; i < size; ++i) hash = (hash ^ bytes[i]) * 0x100000001B3ULL;
  return hash;
}

// Everything a reading may change, from a state in which all of it stands out.
std::uint64_t DigestOf(const std::function<void()>& read) {
  headless::Reset();
  ResetEditorState();
  FillCanvas(kMarker);
  for (std::size_t i = 0; i < TextScreen.size(); ++i) TextScreen[i] = static_cast<Cell>(0x1E00 + i);
  for (int k = 0; k < 16; ++k) SetDacEntry(AttributePaletteRegisters[k], 1, 2, 3);
  FirstColumn = 1, FirstViewRow = 2, LastColumn = 3, LastViewRow = 4;
  CursorColumn = 2, CursorRow = 3, ViewTop = 5;
  SetOutputPos(1, 24);
  SetForeground(4);
  const std::int64_t start_us = headless::NowUs();
  read();
  std::uint64_t h = 0xCBF29CE484222325ULL;
  h = Fnv(h, Canvas.data(), sizeof Canvas);
  h = Fnv(h, TextScreen.data(), sizeof TextScreen);
  const int place[] = {OutputColumn(), OutputRow(), TextAttribute, FirstColumn, FirstViewRow,
                       LastColumn,     LastViewRow, CursorColumn,  CursorRow,   ViewTop};
  h = Fnv(h, place, sizeof place);
  for (int k = 0; k < 16; ++k) h = Fnv(h, &DacRegisters[AttributePaletteRegisters[k]], 3);
  const std::int64_t waited_us = headless::NowUs() - start_us;
  return Fnv(h, &waited_us, sizeof waited_us);
}

struct Way {
  const char* name;
  std::function<void(const std::vector<std::uint8_t>&)> read;
};

const std::vector<Way>& Ways() {
  static const std::vector<Way> ways = {
      {"ans-file", [](const auto&) { LoadAnsiFile(MakeShortString("F.ANS")); }},
      {"ans-bytes", [](const auto& bytes) { LoadAnsiBytes(bytes); }},
      {"idf-file", [](const auto&) { LoadIdfFile(MakeShortString("F.ANS")); }},
      {"idf-bytes", [](const auto& bytes) { LoadIdfBytes(bytes); }},
  };
  return ways;
}

// "NAME WAY DIGEST" a line.
std::map<std::string, std::string> CommittedDigests() {
  std::ifstream in(fs::path(TESSERAE_SOURCE_DIR) / "tests/loading/reader_digests.txt");
  std::map<std::string, std::string> digests;
  std::string line;
  while (std::getline(in, line)) {
    const std::size_t last_space = line.rfind(' ');
    digests[line.substr(0, last_space)] = line.substr(last_space + 1);
  }
  return digests;
}

using ReaderPathsTest = LoadingTest;

TEST_F(ReaderPathsTest, EveryPictureReadsAsItsDigestsSay) {
  std::map<std::string, std::string> digests = CommittedDigests();
  ASSERT_GT(digests.size(), 1600u) << "reader_digests.txt is missing or cut short";
  std::ostringstream written;
  for (const Input& input : Inputs()) {
    WriteFile("F.ANS", input.bytes);
    const std::vector<std::uint8_t> bytes(input.bytes.begin(), input.bytes.end());
    for (const Way& way : Ways()) {
      std::ostringstream digest;
      digest << std::hex << DigestOf([&] { way.read(bytes); });
      const std::string key = input.name + " " + way.name;
      written << key << " " << digest.str() << "\n";
      const auto committed = digests.find(key);
      // A fuzzing run may add to the corpora: their new files have no digest yet.
      if (committed == digests.end() && input.name.starts_with("corpus/")) continue;
      ASSERT_NE(committed, digests.end()) << key << " has no digest";
      EXPECT_EQ(digest.str(), committed->second) << key;
      digests.erase(committed);
    }
  }
  EXPECT_TRUE(digests.empty()) << digests.size() << " digests of files no longer there, such as "
                               << digests.begin()->first;
  if (const char* path = std::getenv("TESSERAE_WRITE_READER_DIGESTS"))
    std::ofstream(path) << written.str();
}

}  // namespace

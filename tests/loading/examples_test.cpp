// The example pictures: the committed bytes are exactly what tools/make_examples writes, and each
// one loads through its reader as drawn.
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <set>
#include <string>

#include "loading/picture_loading.h"
#include "tests/loading/loading_fixture.h"

namespace {

using ExamplesTest = LoadingTest;
namespace fs = std::filesystem;

std::string Contents(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::set<std::string> FileNames(const fs::path& dir) {
  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir))
    names.insert(entry.path().filename().string());
  return names;
}

const fs::path kExamples = fs::path(TESSERAE_SOURCE_DIR) / "examples";

TEST_F(ExamplesTest, CommittedExamplesAreWhatTheToolWrites) {
  const std::string command =
      std::string(TESSERAE_TOOLS_DIR) + "/make_examples " + (dir_ / "made").string();
  ASSERT_EQ(std::system(command.c_str()), 0);
  const auto made = FileNames(dir_ / "made");
  EXPECT_EQ(made, FileNames(kExamples));
  for (const std::string& name : made) {
    EXPECT_EQ(Contents(dir_ / "made" / name), Contents(kExamples / name))
        << name << ": run make_examples";
  }
}

TEST_F(ExamplesTest, EachExampleLoadsAsDrawn) {
  LoadAnsiFile(MakeShortString((kExamples / "WELCOME.ANS").string()));
  EXPECT_EQ(Canvas[0][0], 0x0BC9) << "the frame's corner in bright cyan";
  EXPECT_EQ(Canvas[47][15], 0x1FDB) << "the moon, placed and left with s, H and u";
  EXPECT_EQ(Canvas[2][22], 0x0864) << "the text after the moon goes on below the ground";
  for (const auto& [position, cell] : ChangedCells()) ASSERT_LT(position.second, 23);

  FillCanvas(kMarker);
  LoadAnsiFile(MakeShortString((kExamples / "PLAIN.ASC").string()));
  for (const auto& [position, cell] : ChangedCells()) ASSERT_EQ(CellAttribute(cell), 0x07);
  EXPECT_EQ(Canvas[6][1], 0x07DA);

  FillCanvas(kMarker);
  LoadIdfFile(MakeShortString((kExamples / "TILES.IDF").string()));
  EXPECT_EQ(FirstColumn, 0);
  EXPECT_EQ(LastColumn, 79);
  EXPECT_EQ(LastViewRow, 21);
  EXPECT_EQ(Canvas[0][0], 0x1FDF);
  EXPECT_EQ(ChangedCells().size(), 23839u);
  const std::string note = "  Between the arrows, cell 0001h (black on black) as a run of one: ";
  EXPECT_EQ(Canvas[note.size() + 1][19], 0x0001);
}

}  // namespace

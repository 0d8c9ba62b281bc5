// Another renderer reads our files as the canvas holds them: Debian's ansilove draws the written
// .ans and the written .bin of the same canvas to the same pixels (the .bin holds every cell
// exactly, so any difference is the .ans's), in its default 8-pixel mode and with iCE colours,
// where the blink bit shows as a bright background. Pictures with blink, full rows followed by
// rows that start empty and rows that start drawn, empty cells at 78 before a drawn 79, holes of
// every length, and every character and attribute. Skipped where ansilove is not installed.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "formats/ansi_writer.h"
#include "formats/bin_format.h"
#include "tests/formats/format_pictures.h"
#include "tests/support/png_image.h"
#include "tests/support/processes.h"
#include "tests/support/spawned.h"

namespace {

void Save(const std::filesystem::path& path, const std::vector<std::uint8_t>& bytes) {
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()),
             static_cast<std::streamsize>(bytes.size()));
}

// ansilove's picture of a file, in its default 8-pixel mode; extra: its options before the file.
PngImage Rendered(const std::string& ansilove, const std::filesystem::path& file,
                  const std::vector<std::string>& extra) {
  std::vector<std::string> argv = {ansilove};
  argv.insert(argv.end(), extra.begin(), extra.end());
  const std::string png = file.string() + ".png";
  argv.insert(argv.end(), {file.string(), "-o", png});
  const pid_t pid = Spawn(argv, {}, (file.string() + ".out"), (file.string() + ".err"));
  PngImage image;
  if (pid < 0) {
    ADD_FAILURE() << "cannot start " << ansilove;
    return image;
  }
  int status = 0;
  waitpid(pid, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << file;
  std::string error;
  EXPECT_TRUE(ReadPngImage(png, image, error)) << error;
  return image;
}

// Rows of every shape, blinking cells among them, no characters below 20h.
std::unique_ptr<PictureCells> ShapesPicture() {
  auto cells = format_test::EmptyPicture();
  const std::string full(80, '\xDB');
  format_test::PutText(*cells, 0, 0, full, 0x1E);  // full, then a row that starts drawn
  format_test::PutText(*cells, 0, 1, full, 0xCF);  // full and blinking, then one that starts empty
  format_test::PutText(*cells, 5, 2, "after a full row", 0x0A);
  format_test::PutText(*cells, 0, 3, full.substr(0, 78), 0x2F);
  format_test::PutText(*cells, 79, 3, "!", 0x9C);  // a lone empty cell at 78
  format_test::PutText(*cells, 0, 4, full, 0x07);  // full, then an empty row
  format_test::PutText(*cells, 0, 6, "x", 0x4E);
  format_test::PutText(*cells, 79, 6, "y", 0x4E);   // empty from 1 to 78
  format_test::PutText(*cells, 0, 7, full, 0x70);   // full, then one that starts empty
  format_test::PutText(*cells, 78, 8, "zz", 0x8B);  // the last two columns only
  for (int row = 9; row < 40; ++row) {
    for (int column = 0; column < kCanvasColumns; ++column) {
      if ((column * 5 + row * 3) % (row % 13 + 2) < 2) {
        (*cells)[column][row] =
            MakeScreenCell(static_cast<std::uint8_t>(0x20 + (column + row) % 0xE0),
                           static_cast<std::uint8_t>(column * 9 + row * 17));
      }
    }
  }
  format_test::PutText(*cells, 0, 45, full, 0x5D);  // the last row full
  return cells;
}

TEST(OtherRenderersTest, AnsilovesPicturesOfOurAnsAndBinAreTheSame) {
  const std::string ansilove = FindOnPath("ansilove");
  if (ansilove.empty()) GTEST_SKIP() << "ansilove is not installed";
  ScratchFolder folder("tesserae-ansilove");

  struct Picture {
    const char* name;
    std::unique_ptr<PictureCells> cells;
  };
  std::vector<Picture> pictures;
  pictures.push_back({"typed", format_test::TypedPicture()});
  pictures.push_back({"shapes", ShapesPicture()});
  pictures.push_back({"dense", format_test::DensePicture(false)});
  const auto no_record = std::make_unique<SauceRecord>();
  for (const Picture& picture : pictures) {
    SCOPED_TRACE(picture.name);
    const auto ans = format_test::WriteWith([&](ByteSink& sink, WriteReport& report) {
      WriteAnsiPicture(*picture.cells, *no_record, sink, report);
    });
    const auto bin = format_test::WriteWith([&](ByteSink& sink, WriteReport& report) {
      WriteBinPicture(*picture.cells, *no_record, sink, report);
    });
    // Without iCE colours ansilove shows no blink, but its .bin loader draws blink on black as a
    // dark grey background (it drops bit 7 only above 8): the reference for that mode is the
    // canvas without its blink bits.
    auto steady = std::make_unique<PictureCells>(*picture.cells);
    for (auto& column : *steady)
      for (Cell& cell : column) cell = static_cast<Cell>(cell & 0x7FFF);
    const auto steady_bin = format_test::WriteWith([&](ByteSink& sink, WriteReport& report) {
      WriteBinPicture(*steady, *no_record, sink, report);
    });
    const auto path = [&](const char* extension) {
      return folder.path() / (std::string(picture.name) + extension);
    };
    Save(path(".ans"), ans.bytes);
    Save(path(".bin"), bin.bytes);
    Save(path("-steady.bin"), steady_bin.bytes);
    const struct {
      const char* mode;
      PngImage from_ans, from_bin;
    } renders[] = {
        {"default", Rendered(ansilove, path(".ans"), {}),
         Rendered(ansilove, path("-steady.bin"), {"-c", "80"})},
        {"iCE colours", Rendered(ansilove, path(".ans"), {"-i"}),
         Rendered(ansilove, path(".bin"), {"-i", "-c", "80"})},
    };
    for (const auto& r : renders) {
      SCOPED_TRACE(r.mode);
      EXPECT_EQ(r.from_ans.width, 640);
      EXPECT_EQ(r.from_ans.height, PictureHeight(*picture.cells) * 16);
      ASSERT_EQ(r.from_ans.width, r.from_bin.width);
      ASSERT_EQ(r.from_ans.height, r.from_bin.height);
      int differing = 0, first = -1;
      for (std::size_t i = 0; i < r.from_ans.pixels.size(); ++i) {
        if (r.from_ans.pixels[i] == r.from_bin.pixels[i]) continue;
        if (first < 0) first = static_cast<int>(i);
        ++differing;
      }
      EXPECT_EQ(differing, 0) << "first at cell " << first % 640 / 8 << "," << first / 640 / 16;
    }
  }
}

}  // namespace

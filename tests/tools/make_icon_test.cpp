// tools/make_icon: the window program's icon shows the title's "Te" in the console font, light red
// on black, each letter filling its half of the square; sizes it cannot draw are refused.
#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>

#include "platform/raster/console_font.h"
#include "tests/support/png_image.h"
#include "tests/support/processes.h"

namespace {

namespace fs = std::filesystem;

const std::string kTool = std::string(TESSERAE_TOOLS_DIR) + "/make_icon";

int GlyphBits(const ConsoleFont& font, char character) {
  int bits = 0;
  for (std::uint8_t row : font.glyphs[static_cast<std::uint8_t>(character)])
    bits += std::popcount(row);
  return bits;
}

// The tool's exit status and what it wrote on standard error.
int RunTool(const std::string& arguments, const fs::path& folder, std::string& error) {
  const fs::path log = folder / "stderr";
  const int status = std::system((kTool + " " + arguments + " 2>" + log.string()).c_str());
  std::ifstream in(log);
  error.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return status;
}

TEST(MakeIconTest, EachSizeShowsTheTwoLettersInTheTitlesColours) {
  ConsoleFont font;
  std::string error;
  ASSERT_TRUE(LoadConsoleFont(kDefaultConsoleFont, font, error)) << error;
  ScratchFolder folder("make-icon");
  ASSERT_EQ(RunTool((folder.path() / "icons").string() + " 32 48 64 128", folder.path(), error), 0)
      << error;
  const std::uint32_t black = 0x000000;
  const std::uint32_t light_red = 0xFF5555;  // colour 12 of the power-on palette
  // Each font pixel as a block as much taller than wide as the VGA's (1.35) whole numbers allow.
  struct Case {
    int size, wide, tall;
  };
  for (const Case& icon : {Case{32, 1, 2}, Case{48, 2, 3}, Case{64, 3, 4}, Case{128, 6, 8}}) {
    SCOPED_TRACE("size " + std::to_string(icon.size));
    const std::string side = std::to_string(icon.size);
    PngImage image;
    ASSERT_TRUE(ReadPngImage(
        (folder.path() / "icons" / (side + "x" + side) / "apps" / "tesserae-vga.png").string(),
        image, error))
        << error;
    ASSERT_EQ(image.width, icon.size);
    ASSERT_EQ(image.height, icon.size);
    std::set<std::uint32_t> colours;
    int lit_left = 0, lit_right = 0;
    for (int y = 0; y < icon.size; ++y) {
      for (int x = 0; x < icon.size; ++x) {
        const std::uint32_t pixel = image.pixels[static_cast<std::size_t>(y * icon.size + x)];
        colours.insert(pixel);
        if (pixel == light_red) ++(x < icon.size / 2 ? lit_left : lit_right);
      }
    }
    EXPECT_EQ(colours, (std::set<std::uint32_t>{black, light_red}));
    const int block = icon.wide * icon.tall;
    EXPECT_EQ(lit_left, GlyphBits(font, 'T') * block);
    EXPECT_EQ(lit_right, GlyphBits(font, 'e') * block);
  }
}

TEST(MakeIconTest, RefusesSizesItCannotDrawAndAMissingFont) {
  ScratchFolder folder("make-icon");
  const std::string icons = (folder.path() / "icons").string();
  std::string error;
  for (const char* size : {"16", "40", "0x40", "-64", ""}) {
    SCOPED_TRACE(std::string("size '") + size + "'");
    EXPECT_NE(RunTool(icons + " '" + size + "'", folder.path(), error), 0);
    EXPECT_NE(error.find("multiple of 16"), std::string::npos) << error;
  }
  EXPECT_NE(RunTool(icons, folder.path(), error), 0);
  EXPECT_NE(error.find("usage"), std::string::npos) << error;
  EXPECT_NE(RunTool("--font " + (folder.path() / "none.psf").string() + " " + icons + " 64",
                    folder.path(), error),
            0);
  EXPECT_NE(error.find(kConsoleFontPackage), std::string::npos) << error;
  EXPECT_FALSE(fs::exists(folder.path() / "icons" / "64x64"));
}

}  // namespace

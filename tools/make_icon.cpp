// Draws the window program's icon: the title's first letters, "Te", as the window draws them (the
// console font through the VGA renderer) in the colours of the title screen, on squares of the
// sizes asked for, as PNG files in the icon theme's layout:
//   make_icon [--font FONT] FOLDER SIZE...   writes FOLDER/<SIZE>x<SIZE>/apps/tesserae-vga.png
// SIZE is a multiple of a cell's 16 lines, from 32; FONT a PSF console font, by default the one
// the window program reads.
#include <png.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <csetjmp>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "display/crunch.h"
#include "display/screen_data.h"
#include "platform/pc/text_frame.h"
#include "platform/pc/vga_dac.h"
#include "platform/raster/console_font.h"
#include "platform/raster/vga_renderer.h"

namespace {

constexpr const char* kLetters = "Te";
constexpr int kLetterCount = 2;

[[noreturn]] void Fail(const std::string& message) {
  std::cerr << "make_icon: " << message << "\n";
  std::exit(1);
}

// The attribute the title screen draws its first character in.
std::uint8_t title_attribute() {
  std::array<Cell, kScreenCells> cells{};
  Uncrunch(TitleScreenData.data(), cells, static_cast<std::uint16_t>(TitleScreenData.size()));
  for (Cell cell : cells) {
    const std::uint8_t character = CellCharacter(cell);
    if (character != 0x00 && character != ' ') return CellAttribute(cell);
  }
  Fail("the title screen draws no character");
}

// RGB rows of one icon; libpng reports errors by longjmp, so this holds no object with a
// destructor.
bool write_png(std::FILE* file, int size, const std::uint8_t* rgb) {
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png == nullptr ? nullptr : png_create_info_struct(png);
  if (info == nullptr) {
    png_destroy_write_struct(&png, nullptr);
    return false;
  }
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    return false;
  }
  png_init_io(png, file);
  const auto side = static_cast<png_uint_32>(size);
  png_set_IHDR(png, info, side, side, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  for (int y = 0; y < size; ++y)
    png_write_row(png, rgb + static_cast<std::ptrdiff_t>(y) * size * 3);
  png_write_end(png, info);
  png_destroy_write_struct(&png, &info);
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  int next = 1;
  std::string font_path = kDefaultConsoleFont;
  if (argc > 2 && std::string(argv[1]) == "--font") {
    font_path = argv[2];
    next = 3;
  }
  if (argc - next < 2) Fail("usage: make_icon [--font FONT] FOLDER SIZE...");
  const std::filesystem::path folder = argv[next++];
  std::vector<int> sizes;
  for (; next < argc; ++next) {
    // Whole lines of the font each, and room for both letters at the narrowest pixels.
    const std::string text = argv[next];
    const bool digits = !text.empty() && text.size() < 5 &&
                        text.find_first_not_of("0123456789") == std::string::npos;
    const int size = digits ? std::stoi(text) : 0;
    if (size < 32 || size % kCellHeight != 0)
      Fail("the size '" + text + "' is not a multiple of 16 from 32 to 9999");
    sizes.push_back(size);
  }
  ConsoleFont font;
  std::string error;
  if (!LoadConsoleFont(font_path, font, error))
    Fail(error + " (the package " + kConsoleFontPackage + " has the font)");

  const std::uint8_t attribute = title_attribute();
  LoadMode3Palette();
  const std::array<Rgb8, 16> colours = CurrentAttributeColours();
  std::array<Cell, kScreenCells> cells{};
  for (int i = 0; i < kLetterCount; ++i)
    cells[static_cast<std::size_t>(i)] =
        MakeScreenCell(static_cast<std::uint8_t>(kLetters[i]), attribute);
  // Blink on (nothing blinks here) and the cursor hidden by its shape, as the BIOS hides it.
  const TextFrame screen{cells, colours, true, false, 0, 0, 0x20, 0};
  auto frame = std::make_unique<VgaFrame>();
  RenderVgaRows(screen, font, 0, 0, *frame);
  const Pixel background = PackedRgb(colours[(attribute >> 4) & 7]);

  for (int size : sizes) {
    // The VGA's pixels are 1.35 times taller than wide (720 x 400 shown at 4:3); the icon keeps
    // that shape as nearly as whole multiples allow.
    const int tall = size / kCellHeight;
    const int wide =
        std::max(1, static_cast<int>(std::lround(tall * 4.0 * kFrameHeight / (3.0 * kFrameWidth))));
    const int letters_width = kLetterCount * kCellWidth * wide;
    const int left = (size - letters_width) / 2;
    std::vector<std::uint8_t> rgb(static_cast<std::size_t>(size) * size * 3);
    for (int y = 0; y < size; ++y) {
      for (int x = 0; x < size; ++x) {
        Pixel pixel = background;
        if (x >= left && x < left + letters_width)
          pixel = (*frame)[static_cast<std::size_t>(y / tall * kFrameWidth + (x - left) / wide)];
        std::uint8_t* out = &rgb[(static_cast<std::size_t>(y) * size + x) * 3];
        out[0] = static_cast<std::uint8_t>(pixel >> 16);
        out[1] = static_cast<std::uint8_t>(pixel >> 8);
        out[2] = static_cast<std::uint8_t>(pixel);
      }
    }
    const std::string name = std::to_string(size);
    const std::filesystem::path apps = folder / (name + "x" + name) / "apps";
    std::error_code made;
    std::filesystem::create_directories(apps, made);
    if (made) Fail(apps.string() + ": " + made.message());
    const std::filesystem::path path = apps / "tesserae-vga.png";
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr) Fail(path.string() + ": cannot be written");
    const bool written = write_png(file, size, rgb.data());
    if (std::fclose(file) != 0 || !written) {
      std::filesystem::remove(path, made);
      Fail(path.string() + ": the PNG could not be written");
    }
  }
  return 0;
}

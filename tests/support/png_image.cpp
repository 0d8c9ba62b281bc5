// libpng's reader over bytes in memory. libpng reports errors by longjmp, so each step that calls
// it is a function of its own that holds no object with a destructor across the jump.
#include "tests/support/png_image.h"

#include <png.h>

#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>

namespace {

// A picture larger than this (in pixels) is refused rather than allocated.
constexpr std::uint64_t kMostPixels = std::uint64_t{1} << 28;

struct ReadState {
  std::span<const std::uint8_t> bytes;
  std::size_t at = 0;
  char message[256] = {};
};

void on_error(png_structp png, png_const_charp message) {
  auto* state = static_cast<ReadState*>(png_get_error_ptr(png));
  std::snprintf(state->message, sizeof state->message, "%s", message);
  png_longjmp(png, 1);
}

void on_warning(png_structp, png_const_charp) {}

void on_read(png_structp png, png_bytep out, png_size_t count) {
  auto* state = static_cast<ReadState*>(png_get_io_ptr(png));
  if (state->bytes.size() - state->at < count) png_error(png, "the file is truncated");
  std::memcpy(out, state->bytes.data() + state->at, count);
  state->at += count;
}

// Reads the header and sets the transforms that make every image 8-bit RGB. False on an error.
bool read_header(png_structp png, png_infop info, png_uint_32& width, png_uint_32& height) {
  if (setjmp(png_jmpbuf(png))) return false;
  png_read_info(png, info);
  width = png_get_image_width(png, info);
  height = png_get_image_height(png, info);
  const png_byte colour_type = png_get_color_type(png, info);
  png_set_expand(png);  // palette to RGB, grey below 8 bits to 8, tRNS to alpha
  png_set_strip_16(png);
  if (colour_type == PNG_COLOR_TYPE_GRAY || colour_type == PNG_COLOR_TYPE_GRAY_ALPHA)
    png_set_gray_to_rgb(png);
  png_set_strip_alpha(png);
  png_set_interlace_handling(png);
  png_read_update_info(png, info);
  return true;
}

// Reads the rows into rgb (3 bytes a pixel), rows pointing at each row of it. False on an error.
bool read_rows(png_structp png, png_infop info, png_bytepp rows) {
  if (setjmp(png_jmpbuf(png))) return false;
  png_read_image(png, rows);
  png_read_end(png, info);
  return true;
}

}  // namespace

bool DecodePngImage(std::span<const std::uint8_t> bytes, PngImage& image, std::string& error) {
  image = PngImage{};
  if (bytes.size() < 8 || png_sig_cmp(bytes.data(), 0, 8) != 0) {
    error = "it is not a PNG file";
    return false;
  }
  ReadState state{bytes};
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &state, on_error, on_warning);
  png_infop info = png == nullptr ? nullptr : png_create_info_struct(png);
  if (info == nullptr) {
    png_destroy_read_struct(&png, nullptr, nullptr);
    error = "libpng could not start";
    return false;
  }
  png_set_read_fn(png, &state, on_read);

  png_uint_32 width = 0, height = 0;
  bool ok = read_header(png, info, width, height);
  std::vector<png_byte> rgb;
  if (ok && std::uint64_t{width} * height > kMostPixels) {
    std::snprintf(state.message, sizeof state.message, "the picture is too large (%ux%u)",
                  static_cast<unsigned>(width), static_cast<unsigned>(height));
    ok = false;
  }
  if (ok && png_get_rowbytes(png, info) != std::size_t{width} * 3) {
    std::snprintf(state.message, sizeof state.message, "the rows did not become 8-bit RGB");
    ok = false;
  }
  if (ok) {
    // Built whole rather than resized: GCC 12 at -O2 takes a resize from empty for a null
    // dereference (-Wnull-dereference).
    rgb = std::vector<png_byte>(std::size_t{width} * height * 3);
    std::vector<png_bytep> rows(height);
    for (png_uint_32 y = 0; y < height; ++y) rows[y] = rgb.data() + std::size_t{y} * width * 3;
    ok = read_rows(png, info, rows.data());
  }
  png_destroy_read_struct(&png, &info, nullptr);
  if (!ok) {
    error = state.message[0] != '\0' ? state.message : "libpng failed";
    return false;
  }

  image.width = static_cast<int>(width);
  image.height = static_cast<int>(height);
  image.pixels.resize(std::size_t{width} * height);
  for (std::size_t i = 0; i < image.pixels.size(); ++i) {
    image.pixels[i] = std::uint32_t{rgb[i * 3]} << 16 | std::uint32_t{rgb[i * 3 + 1]} << 8 |
                      std::uint32_t{rgb[i * 3 + 2]};
  }
  return true;
}

bool ReadPngImage(const std::string& path, PngImage& image, std::string& error) {
  image = PngImage{};
  std::ifstream file(path, std::ios::binary);
  if (!file) {
    error = "cannot open " + path;
    return false;
  }
  const std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(file),
                                        std::istreambuf_iterator<char>()};
  if (file.bad()) {
    error = "cannot read " + path;
    return false;
  }
  std::string why;
  if (!DecodePngImage(bytes, image, why)) {
    error = path + ": " + why;
    return false;
  }
  return true;
}

// The picture goes through the window's renderer 25 rows at a time, as screens of its own, and
// each frame line out to libpng as it is drawn (scaled, a picture can be hundreds of megabytes
// of pixels). libpng reports errors by longjmp, so every call into it is made from a function of
// its own that holds no object with a destructor.
#include "formats/png_writer.h"

#include <algorithm>
#include <memory>

#include "platform/pc/text_frame.h"
#include "platform/pc/vga_dac.h"

// The 16 colours the DAC shows after power-on, widened as the window widens them. The DAC's
// registers are the emulated PC's, so they are put back as they were.
std::array<Rgb8, 16> PowerOnColours() {
  const std::array<DacColour, 256> registers = DacRegisters;
  const std::uint32_t change_count = DacChangeCount;
  LoadMode3Palette();
  const std::array<Rgb8, 16> colours = CurrentAttributeColours();
  DacRegisters = registers;
  DacChangeCount = change_count;
  return colours;
}

bool DrawPictureBands(const PictureCells& cells, const ConsoleFont& font, PictureBandTaker take,
                      void* context) {
  const int rows = std::max(PictureHeight(cells), 1);
  auto screen_cells = std::make_unique<std::array<Cell, kScreenCells> >();
  auto frame = std::make_unique<VgaFrame>();
  // The cursor is hidden by its shape (bit 5 of the first line), as the BIOS hides it.
  const TextFrame screen{*screen_cells, PowerOnColours(), true, false, 0, 0, 0x20, 0};
  for (int top = 0; top < rows; top += kScreenRows) {
    const int band_rows = std::min(kScreenRows, rows - top);
    screen_cells->fill(0);
    for (int r = 0; r < band_rows; ++r) {
      for (int column = 0; column < kScreenColumns; ++column)
        (*screen_cells)[static_cast<std::size_t>(r * kScreenColumns + column)] =
            cells[static_cast<std::size_t>(column)][static_cast<std::size_t>(top + r)];
    }
    RenderVgaRows(screen, font, 0, band_rows - 1, *frame);
    if (!take(*frame, band_rows * kCellHeight, context)) return false;
  }
  return true;
}

#ifdef TESSERAE_WITHOUT_LIBPNG

// The web page's build has no libpng.
bool WritePngPicture(const PictureCells&, const ConsoleFont&, int, std::vector<std::uint8_t>& png,
                     std::string& error) {
  png.clear();
  error = "this build writes no PNG";
  return false;
}

#else

#include <png.h>

#include <csetjmp>
#include <cstdio>

namespace {

struct WriteState {
  std::vector<std::uint8_t>& png;
  char message[256] = {};
};

void on_error(png_structp png, png_const_charp message) {
  auto* state = static_cast<WriteState*>(png_get_error_ptr(png));
  std::snprintf(state->message, sizeof state->message, "%s", message);
  png_longjmp(png, 1);
}

void on_warning(png_structp, png_const_charp) {}

void on_write(png_structp png, png_bytep data, png_size_t count) {
  auto* state = static_cast<WriteState*>(png_get_io_ptr(png));
  bool appended = true;
  try {
    state->png.insert(state->png.end(), data, data + count);
  } catch (...) {
    appended = false;
  }
  // Outside the handler: png_error does not return.
  if (!appended) png_error(png, "out of memory for the PNG");
}

void on_flush(png_structp) {}

// Every pixel is one of the 16 colours, so the picture goes out as 4-bit palette indices: an
// eighth of the RGB bytes to compress, the same pixels decoded.
bool write_header(png_structp png, png_infop info, png_uint_32 width, png_uint_32 height,
                  const std::array<Rgb8, 16>& colours) {
  if (setjmp(png_jmpbuf(png))) return false;
  png_set_IHDR(png, info, width, height, 4, PNG_COLOR_TYPE_PALETTE, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  std::array<png_color, 16> palette{};
  for (std::size_t i = 0; i < colours.size(); ++i)
    palette[i] = {colours[i].red, colours[i].green, colours[i].blue};
  png_set_PLTE(png, info, palette.data(), static_cast<int>(palette.size()));
  // Each line against the one above: the lines a scale repeats become zeros, and libpng need not
  // try every filter on every line (measured faster than its choice, and no larger).
  png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_UP);
  // Measured on a dense 80 x 300 picture: half the time of zlib's default level 6, 3 % larger.
  png_set_compression_level(png, 4);
  png_write_info(png, info);
  return true;
}

// The palette index of a frame pixel: the last one found first, as neighbours mostly agree.
struct IndexOf {
  const std::array<Pixel, 16>& pixels;
  Pixel last_pixel = pixels[0];
  png_byte last_index = 0;
  png_byte operator()(Pixel pixel) {
    if (pixel == last_pixel) return last_index;
    png_byte index = 0;
    while (index < 15 && pixels[index] != pixel) ++index;
    last_pixel = pixel;
    last_index = index;
    return index;
  }
};

// Frame lines first..first+count-1, each widened into row (4 bits a pixel, scale times each)
// and written scale times.
bool write_lines(png_structp png, const VgaFrame& frame, int first, int count, int scale,
                 IndexOf& index_of, png_bytep row) {
  if (setjmp(png_jmpbuf(png))) return false;
  for (int line = first; line < first + count; ++line) {
    const Pixel* in = frame.data() + static_cast<std::ptrdiff_t>(line) * kFrameWidth;
    std::size_t nibble = 0;
    for (int x = 0; x < kFrameWidth; ++x) {
      const png_byte index = index_of(in[x]);
      for (int copy = 0; copy < scale; ++copy, ++nibble) {
        png_byte& out = row[nibble / 2];
        out = nibble % 2 == 0 ? static_cast<png_byte>(index << 4)
                              : static_cast<png_byte>(out | index);
      }
    }
    for (int copy = 0; copy < scale; ++copy) png_write_row(png, row);
  }
  return true;
}

bool write_end(png_structp png, png_infop info) {
  if (setjmp(png_jmpbuf(png))) return false;
  png_write_end(png, info);
  return true;
}

}  // namespace

bool WritePngPicture(const PictureCells& cells, const ConsoleFont& font, int scale,
                     std::vector<std::uint8_t>& png, std::string& error) {
  png.clear();
  if (scale < 1 || scale > kMostPngScale) {
    error = "the scale must be 1 to " + std::to_string(kMostPngScale);
    return false;
  }
  const int rows = std::max(PictureHeight(cells), 1);
  const std::array<Rgb8, 16> colours = PowerOnColours();
  std::vector<png_byte> row((static_cast<std::size_t>(kFrameWidth) * scale + 1) / 2);
  std::array<Pixel, 16> pixels{};
  for (std::size_t i = 0; i < colours.size(); ++i) pixels[i] = PackedRgb(colours[i]);
  IndexOf index_of{pixels};

  WriteState state{png};
  png_structp writer = png_create_write_struct(PNG_LIBPNG_VER_STRING, &state, on_error, on_warning);
  png_infop info = writer == nullptr ? nullptr : png_create_info_struct(writer);
  if (info == nullptr) {
    png_destroy_write_struct(&writer, nullptr);
    error = "libpng could not start";
    return false;
  }
  png_set_write_fn(writer, &state, on_write, on_flush);

  bool ok = write_header(writer, info, static_cast<png_uint_32>(kFrameWidth * scale),
                         static_cast<png_uint_32>(rows * kCellHeight * scale), colours);
  struct Band {
    png_structp writer;
    int scale;
    IndexOf& index_of;
    png_bytep row;
  } band{writer, scale, index_of, row.data()};
  ok = ok && DrawPictureBands(
                 cells, font,
                 [](const VgaFrame& frame, int lines, void* context) {
                   auto& b = *static_cast<Band*>(context);
                   return write_lines(b.writer, frame, 0, lines, b.scale, b.index_of, b.row);
                 },
                 &band);
  ok = ok && write_end(writer, info);
  png_destroy_write_struct(&writer, &info);
  if (!ok) {
    png.clear();
    error = std::string("libpng: ") + (state.message[0] != '\0' ? state.message : "failed");
    return false;
  }
  return true;
}

#endif

// The web page's downloads: the picture on the canvas through the same writers as --write, for
// the page's script to call (built into the page alone).
#include <emscripten.h>

#include <cstdint>
#include <span>
#include <vector>

#include "canvas/canvas.h"
#include "formats/picture.h"
#include "formats/png_writer.h"
#include "platform/web/web_backend.h"
#include "program/named_picture.h"

namespace {

std::vector<std::uint8_t> exported;  // the last download's bytes, or its RGBA lines

}  // namespace

extern "C" {

// The picture on the canvas as .ans (0), .bin (1) or .xb (2): its size, -1 when it does not fit.
EMSCRIPTEN_KEEPALIVE int tesserae_export(int format) {
  constexpr PictureFormat kFormats[] = {PictureFormat::kAnsi, PictureFormat::kBin,
                                        PictureFormat::kXbin};
  if (format < 0 || format > 2) return -1;
  std::span<const std::uint8_t> bytes;
  if (!EncodeCanvas(kFormats[format], bytes)) return -1;
  exported.assign(bytes.begin(), bytes.end());
  return static_cast<int>(exported.size());
}

// The picture drawn as the PNG export draws it, as 720-pixel RGBA lines: their count.
EMSCRIPTEN_KEEPALIVE int tesserae_export_image() {
  exported.clear();
  DrawPictureBands(
      Canvas, WebConsoleFont(),
      [](const VgaFrame& frame, int lines, void*) {
        for (std::size_t i = 0; i < static_cast<std::size_t>(lines) * kFrameWidth; ++i) {
          const Pixel pixel = frame[i];
          exported.push_back(static_cast<std::uint8_t>(pixel >> 16));
          exported.push_back(static_cast<std::uint8_t>(pixel >> 8));
          exported.push_back(static_cast<std::uint8_t>(pixel));
          exported.push_back(0xFF);
        }
        return true;
      },
      nullptr);
  return static_cast<int>(exported.size() / (kFrameWidth * 4));
}

EMSCRIPTEN_KEEPALIVE const std::uint8_t* tesserae_export_data() {
  return exported.data();
}

}  // extern "C"

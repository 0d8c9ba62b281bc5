// Finds the character grid of a terminal in a screenshot, for tools/matrix.sh: the picture that
// the matrix loads has two marker rows (picture rows 1 and 3) of white full blocks in the even
// columns 0..76 and black cells between them. A screen row that crosses a marker shows 39 white
// runs at an even spacing, which no window frame, menu or text does.
// Usage: find_cells SHOT.ppm   (binary PPM, as ImageMagick's `convert shot.png ppm:-` writes)
// Prints "X Y W H": the left edge of column 0, the top of picture row 1 and the cell size in
// pixels (fractions kept, since some fonts have cells of no whole number of pixels).
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

namespace {

constexpr int kLastWhiteColumn = 76;    // of the marker rows' white cells in columns 0, 2, .. 76
constexpr std::size_t kLeastRuns = 30;  // of the 39, a chain that no window frame or text makes

struct Image {
  int width = 0;
  int height = 0;
  std::vector<unsigned char> rgb;
  const unsigned char* Pixel(int x, int y) const { return &rgb[(std::size_t(y) * width + x) * 3]; }
};

std::optional<Image> read_ppm(const char* path) {
  std::ifstream in(path, std::ios::binary);
  std::string magic;
  int maximum = 0;
  Image image;
  in >> magic >> image.width >> image.height >> maximum;
  if (!in || magic != "P6" || maximum != 255 || image.width <= 0 || image.height <= 0) return {};
  in.get();  // the one white-space byte before the pixels
  image.rgb.resize(std::size_t(image.width) * image.height * 3);
  in.read(reinterpret_cast<char*>(image.rgb.data()), std::streamsize(image.rgb.size()));
  if (!in) return {};
  return image;
}

// Light enough for bright white in any palette, and dark enough for black; the rest is neither.
bool is_white(const unsigned char* p) {
  return p[0] >= 0xC0 && p[1] >= 0xC0 && p[2] >= 0xC0;
}

// A screen row that crosses a marker row: where column 0 starts and the width of a cell.
struct MarkerRow {
  double left;
  double cell_width;
};

// The white runs of one screen row, when enough of them start one period apart (a cell may be a
// fraction of a pixel wider than its drawing, so a step may be a pixel off). The window's padding
// may join column 0's run, and whatever lies right of the picture may add runs of its own, so the
// chain is anchored at its last run, column 76, which has black on both sides.
std::optional<MarkerRow> marker_row(const Image& image, int y) {
  std::vector<int> starts;
  bool in_white = false;
  for (int x = 0; x < image.width; ++x) {
    const bool white = is_white(image.Pixel(x, y));
    if (white && !in_white) starts.push_back(x);
    in_white = white;
  }
  std::size_t best_first = 0, best_length = 0;
  for (std::size_t first = 0; first + 1 < starts.size(); ++first) {
    const int step = starts[first + 1] - starts[first];
    if (step < 6) continue;
    std::size_t last = first + 1;
    while (last + 1 < starts.size() && std::abs(starts[last + 1] - starts[last] - step) <= 1)
      ++last;
    if (last - first + 1 > best_length) {
      best_first = first;
      best_length = last - first + 1;
    }
  }
  if (best_length < kLeastRuns) return {};
  const int first = starts[best_first], last = starts[best_first + best_length - 1];
  const double cell_width = double(last - first) / (2 * (best_length - 1));
  return MarkerRow{last - kLastWhiteColumn * cell_width, cell_width};
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: find_cells SHOT.ppm\n");
    return 2;
  }
  const std::optional<Image> image = read_ppm(argv[1]);
  if (!image) {
    std::fprintf(stderr, "find_cells: %s is not a binary PPM of 8-bit samples\n", argv[1]);
    return 2;
  }
  // The bands of screen rows that cross a marker row, top to bottom: picture rows 1 and 3.
  struct Band {
    int top;
    MarkerRow row;
  };
  std::vector<Band> bands;
  bool in_band = false;
  for (int y = 0; y < image->height; ++y) {
    const std::optional<MarkerRow> row = marker_row(*image, y);
    if (row && !in_band) bands.push_back({y, *row});
    in_band = row.has_value();
  }
  if (bands.size() != 2) {
    std::fprintf(stderr, "find_cells: %zu marker rows in %s, expected 2\n", bands.size(), argv[1]);
    return 1;
  }
  const double cell_height = double(bands[1].top - bands[0].top) / 2;
  std::printf("%.3f %d %.3f %.3f\n", bands[0].row.left, bands[0].top, bands[0].row.cell_width,
              cell_height);
  return 0;
}

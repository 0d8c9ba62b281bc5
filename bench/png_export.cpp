// The two programs take turns, so that both see the same machine; the first run of each only
// warms the page cache (the program, its libraries, the font, the picture).
#include "bench/png_export.h"

#include <filesystem>

#include "bench/process_measures.h"
#include "tests/support/png_image.h"

namespace bench {

namespace {

// The PNG's size into width and height; false with why when it is not one.
bool png_size(const std::string& path, int& width, int& height, std::string& why) {
  PngImage image;
  std::string error;
  if (!ReadPngImage(path, image, error)) {
    why = path + ": " + error;
    return false;
  }
  width = image.width;
  height = image.height;
  return true;
}

}  // namespace

bool MeasurePngExport(const std::string& folder, const std::string& picture, int runs,
                      PngExportFigures& figures, std::string& why) {
  figures = PngExportFigures{};
  const std::string ansilove = FindOnPath("ansilove");
  if (ansilove.empty()) {
    figures.skipped = "ansilove is not on PATH (tools/install-deps.sh installs it)";
    return true;
  }
  const std::string ours_png = folder + "/out.png", their_png = folder + "/ansilove.png";
  const std::vector<std::string> ours = {TESSERAE_BINARY, "--write", ours_png, picture};
  const std::vector<std::string> theirs = {ansilove, "-c", "80", picture, "-o", their_png};
  for (int i = -1; i < runs; ++i) {
    std::filesystem::remove(ours_png);
    std::filesystem::remove(their_png);
    const FinishedRun our_run = RunToEnd(ours);
    const FinishedRun their_run = RunToEnd(theirs);
    if (our_run.status != 0 || !std::filesystem::exists(ours_png)) {
      why = "tesserae --write out.png ended with " + std::to_string(our_run.status);
      return false;
    }
    if (their_run.status != 0 || !std::filesystem::exists(their_png)) {
      why = "ansilove ended with " + std::to_string(their_run.status);
      return false;
    }
    if (i < 0) continue;
    figures.ours_ms.Add(our_run.wall_ms);
    figures.ours_kib.Add(static_cast<double>(our_run.peak_resident_kib));
    figures.ansilove_ms.Add(their_run.wall_ms);
    figures.ansilove_kib.Add(static_cast<double>(their_run.peak_resident_kib));
  }
  return png_size(ours_png, figures.ours_width, figures.ours_height, why) &&
         png_size(their_png, figures.ansilove_width, figures.ansilove_height, why);
}

}  // namespace bench

// The PNG export against Debian's ansilove over the same file: each program run to its end
// several times, alternately, its wall time and peak resident set from wait4.
#pragma once

#include <string>

#include "bench/series.h"

namespace bench {

struct PngExportFigures {
  std::string skipped;  // why there are no figures (ansilove not found), else empty
  Series ours_ms, ours_kib, ansilove_ms, ansilove_kib;
  int ours_width = 0, ours_height = 0, ansilove_width = 0, ansilove_height = 0;  // the PNGs'
};

// `tesserae --write out.png PICTURE` beside `ansilove -c 80 PICTURE -o ansilove.png`, in folder,
// runs times each after one uncounted run of each, and the sizes of the PNGs they made. False with
// why when a run failed or left no PNG that libpng reads.
bool MeasurePngExport(const std::string& folder, const std::string& picture, int runs,
                      PngExportFigures& figures, std::string& why);

}  // namespace bench

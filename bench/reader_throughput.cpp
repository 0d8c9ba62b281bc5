// The reader runs from the folder that holds the file, as the Load File dialog would after the
// name was typed.
#include "bench/reader_throughput.h"

#include <unistd.h>

#include <filesystem>

#include "bench/process_measures.h"
#include "canvas/canvas.h"
#include "loading/picture_loading.h"
#include "platform/headless/headless.h"
#include "platform/pc/short_string.h"

namespace bench {

double TimeReadAnsiFile(const std::string& folder, const std::string& name) {
  const std::filesystem::path back = std::filesystem::current_path();
  std::filesystem::current_path(folder);
  headless::Reset();
  InitCanvas();
  const ShortString dos_name = MakeShortString(name);
  const std::int64_t start = NowUs();
  LoadAnsiFile(dos_name);
  const std::int64_t end = NowUs();
  std::filesystem::current_path(back);
  return static_cast<double>(end - start) / 1e6;
}

}  // namespace bench

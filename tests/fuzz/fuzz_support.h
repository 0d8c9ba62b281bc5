// What the fuzz targets share: a broken invariant stops the run with its reason, and the readers'
// targets work in a scratch directory of their own, so a picture's name is short and its lookup
// scans one entry.
#pragma once

#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace fuzz {

inline void Check(bool ok, const char* what) {
  if (ok) return;
  std::fprintf(stderr, "invariant broken: %s\n", what);
  std::abort();
}

// Enters a new directory under /tmp named from the template (ending in XXXXXX) once per process,
// and removes it at exit.
inline void EnterScratchDirectory(const char* name_template) {
  static bool entered = false;
  if (entered) return;
  entered = true;
  std::string path = name_template;
  if (mkdtemp(path.data()) == nullptr || chdir(path.c_str()) != 0) std::abort();
  static const std::string dir = path;
  std::atexit([] { std::filesystem::remove_all(dir); });
}

}  // namespace fuzz

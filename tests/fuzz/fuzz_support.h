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
#include <string_view>

namespace fuzz {

// Stops the run with what broke and, when given, the bytes around the one at which it did.
[[noreturn]] inline void Fail(const char* what, std::string_view bytes = {}, std::size_t at = 0) {
  std::fprintf(stderr, "invariant broken: %s\n", what);
  if (!bytes.empty()) {
    const std::size_t from = at > 24 ? at - 24 : 0;
    std::fprintf(stderr, "at byte %zu of %zu:", at, bytes.size());
    for (std::size_t i = from; i < bytes.size() && i < at + 24; ++i) {
      std::fprintf(stderr, i == at ? " [%02x]" : " %02x", static_cast<unsigned char>(bytes[i]));
    }
    std::fprintf(stderr, "\n");
  }
  std::abort();
}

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

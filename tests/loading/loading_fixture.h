// The ground of the loading tests: a fresh headless PC and editor state in a temporary directory of
// its own (the current directory while the test runs), a canvas full of a marker cell, and helpers
// to write picture files and to see which canvas cells a load changed.
#pragma once

#include <unistd.h>

#include <filesystem>
#include <map>
#include <string>
#include <utility>

#include "canvas/canvas.h"
#include "tests/support/headless_fixture.h"
#include "tests/support/picture_files.h"

// A cell no reader produces on its own: blink bit set, so a loaded cell never equals it.
inline constexpr Cell kMarker = 0x9F2A;

inline void FillCanvas(Cell cell) {
  for (auto& column : Canvas) column.fill(cell);
}

// The cells that differ from the marker, by (column, row).
inline std::map<std::pair<int, int>, Cell> ChangedCells() {
  std::map<std::pair<int, int>, Cell> changed;
  for (int c = 0; c < kCanvasColumns; ++c) {
    for (int r = 0; r < kCanvasRows; ++r) {
      if (Canvas[c][r] != kMarker) changed[{c, r}] = Canvas[c][r];
    }
  }
  return changed;
}

class LoadingTest : public HeadlessTest {
 protected:
  void SetUp() override {
    HeadlessTest::SetUp();
    char templ[] = "/tmp/tesserae-load-XXXXXX";
    ASSERT_NE(mkdtemp(templ), nullptr);
    dir_ = templ;
    old_dir_ = std::filesystem::current_path();
    std::filesystem::current_path(dir_);
    FillCanvas(kMarker);
  }
  void TearDown() override {
    std::filesystem::current_path(old_dir_);
    std::filesystem::remove_all(dir_);
  }

  std::filesystem::path dir_;
  std::filesystem::path old_dir_;
};

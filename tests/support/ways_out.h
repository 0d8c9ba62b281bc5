// What the tests of the programs' ways out share: how often each race is run, the picture a file
// holds as our own reader reads it back, what else is left beside it, and a process's traffic.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include "canvas/canvas.h"
#include "loading/picture_loading.h"
#include "platform/headless/headless.h"

// How many times each race runs: TESSERAE_WAYS_OUT_RUNS, 3 by default (20 for figures).
inline int WaysOutRuns() {
  const char* text = std::getenv("TESSERAE_WAYS_OUT_RUNS");
  const int runs = text ? std::atoi(text) : 3;
  return runs > 0 ? runs : 3;
}

// A file's bytes; "" when it is missing.
inline std::string FileBytes(const std::filesystem::path& path) {
  std::ifstream file(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(file), {});
}

// The cells of row 2 from column 2 (where the first keys typed in the editor land) of an .ans
// picture, read by this program's own reader. Not for threads: it reads through the canvas.
inline std::string PictureRow(const std::string& ans) {
  headless::Reset();
  ResetEditorState();
  const std::vector<std::uint8_t> bytes(ans.begin(), ans.end());
  LoadAnsiBytes(bytes);
  std::string text;
  for (int column = 2; column < kCanvasColumns; ++column) {
    const Cell cell = Canvas[column][2];
    if (cell == 0) break;
    text += static_cast<char>(CellCharacter(cell));
  }
  return text;
}

// The names in a file's folder other than its own: a temporary or a copy left behind.
inline std::vector<std::string> NamesBeside(const std::filesystem::path& file) {
  std::vector<std::string> names;
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator(file.parent_path(), error)) {
    if (entry.path().filename() != file.filename()) names.push_back(entry.path().filename());
  }
  std::sort(names.begin(), names.end());
  return names;
}

inline std::string Joined(const std::vector<std::string>& names) {
  std::string text;
  for (const std::string& name : names) text += (text.empty() ? "" : ", ") + name;
  return text;
}

// A counter of /proc/<pid>/io ("rchar": bytes read, "wchar": bytes written); -1 when unreadable.
inline long long ProcessIo(int pid, std::string_view field) {
  std::ifstream io("/proc/" + std::to_string(pid) + "/io");
  std::string name;
  long long value = 0;
  while (io >> name >> value) {
    if (name.size() == field.size() + 1 && name.starts_with(field)) return value;
  }
  return -1;
}

// The starting point of every scenario test: a fresh headless PC and editor state at zero, as at
// program start, with helpers to read the text screen by 1-based column and row.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "canvas/canvas.h"
#include "commands/history.h"
#include "platform/headless/headless.h"
#include "platform/pc/text_memory.h"

class HeadlessTest : public ::testing::Test {
 protected:
  void SetUp() override {
    headless::Reset();
    ResetEditorState();
    StartHistory();
  }
};

// Where 1-based (column, row) is in TextScreen, or in any copy of the screen's cells.
inline constexpr int ScreenIndex(int column, int row) {
  return (row - 1) * kScreenColumns + (column - 1);
}

// The cell at 1-based (column, row) of the text screen, to read or to overwrite.
inline Cell& ScreenCell(int column, int row) {
  return TextScreen[ScreenIndex(column, row)];
}
inline std::uint8_t ScreenChar(int column, int row) {
  return CellCharacter(ScreenCell(column, row));
}
inline std::uint8_t ScreenAttr(int column, int row) {
  return CellAttribute(ScreenCell(column, row));
}

// The characters of length cells from 1-based (column, row), as bytes.
inline std::string ScreenText(int column, int row, int length) {
  std::string text;
  for (int i = 0; i < length; ++i) text.push_back(static_cast<char>(ScreenChar(column + i, row)));
  return text;
}

// Feeds arbitrary bytes to the ANSI reader as a picture file and checks what it must never do:
// write a canvas cell outside rows 0..199, store a cell with the blink bit, touch the screen above
// the status rows, or change the editor's cursor and colours.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "canvas/canvas.h"
#include "loading/ansi_reader.h"
#include "platform/headless/headless.h"
#include "platform/pc/text_memory.h"
#include "tests/fuzz/fuzz_support.h"

namespace {

constexpr Cell kMarker = 0x9F2A;  // blink bit set: no cell the reader stores can equal it

using fuzz::Check;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::EnterScratchDirectory("/tmp/tesserae-ansi-fuzz-XXXXXX");
  std::ofstream("F.ANS", std::ios::binary | std::ios::trunc)
      .write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));

  headless::Reset();
  ResetEditorState();
  InitCanvas();
  for (auto& column : Canvas) column.fill(kMarker);
  for (int i = 0; i < 23 * kScreenColumns; ++i) TextScreen[i] = kMarker;
  CursorColumn = 7;
  CursorRow = 5;
  CurrentForeground = 9;
  CurrentBackground = 2;

  ReadAnsiFile(MakeShortString("F.ANS"));

  for (int c = 0; c < kCanvasColumns; ++c) {
    for (int r = 0; r < kCanvasRows; ++r) {
      const Cell cell = Canvas[c][r];
      if (cell == kMarker) continue;
      Check(r < 200, "a cell below row 199 changed");
      Check((CellAttribute(cell) & 0x80) == 0, "a loaded cell blinks");
    }
  }
  for (int i = 0; i < 23 * kScreenColumns; ++i)
    Check(TextScreen[i] == kMarker, "the screen above row 24 changed");
  Check(CursorColumn == 7 && CursorRow == 5, "the cursor moved");
  Check(CurrentForeground == 9 && CurrentBackground == 2, "the current colours changed");
  Check(FirstColumn == 0 && LastColumn == 79 && FirstViewRow == 0 && LastViewRow == 21,
        "the view limits changed");
  return 0;
}

// A picture named at the start opens as loading it with Alt-L as the first command shows it:
// the same view, cursor and palette, through the same readers. Headless, from the program's start.
#include "program/named_picture.h"

#include <gtest/gtest.h>

#include <array>
#include <filesystem>
#include <string>

#include "display/palette.h"
#include "editor/program_entry.h"
#include "keys/key_codes.h"
#include "platform/host/picture_file.h"
#include "tests/support/headless_fixture.h"
#include "tests/support/picture_files.h"
#include "tests/support/processes.h"

namespace {

namespace fs = std::filesystem;

struct Seen {
  std::array<Cell, kScreenCells> screen{};
  std::array<std::array<std::uint8_t, 3>, 256> dac{};
  int cursor_column = 0, cursor_row = 0, view_top = 0;
  std::array<std::uint16_t, 4> limits{};
};

// The first editor screen after the key that ends the title (Esc does nothing in the editor).
Seen FirstEditorScreen(const std::function<void()>& keys_after_title,
                       void (*open_picture)() = nullptr) {
  headless::Reset();
  ResetEditorState();
  Seen seen;
  headless::PushKeyCode(0x1B);
  keys_after_title();
  headless::PushCheck([&] {
    seen.screen = TextScreen;
    for (int i = 0; i < 256; ++i) {
      std::uint8_t r, g, b;
      GetDacEntry(static_cast<std::uint8_t>(i), r, g, b);
      seen.dac[i] = {r, g, b};
    }
    seen.cursor_column = CursorColumn;
    seen.cursor_row = CursorRow;
    seen.view_top = ViewTop;
    seen.limits = {FirstColumn, FirstViewRow, LastColumn, LastViewRow};
  });
  headless::PushKeyCode(kKeyAltX);
  headless::RunToEnd([&] { RunProgramOn(open_picture, nullptr); });
  return seen;
}

class NamedPictureTest : public HeadlessTest {
 protected:
  void SetUp() override {
    HeadlessTest::SetUp();
    previous_ = fs::current_path();
    fs::current_path(folder_.path());
  }
  void TearDown() override {
    ClosePictureFile();
    fs::current_path(previous_);
  }
  ScratchFolder folder_;
  fs::path previous_;
};

TEST_F(NamedPictureTest, OpensAsAltLWouldShowIt) {
  std::string ans = "\x1b[1;33mYellow\r\n\x1b[44m on blue\x1b[5C\x1b[0;31mred";
  for (int row = 0; row < 30; ++row) ans += "\r\nrow " + std::to_string(row);
  WriteFile("PIC.ANS", ans);
  std::string idf =
      IdfHeader(2, 1, 70, 18) + Word(0x1E41) + Word(0x0001) + Word(500) + Word(0x4FB0);
  WriteFile("PIC.IDF", idf);
  for (const char* name : {"PIC.ANS", "PIC.IDF"}) {
    SCOPED_TRACE(name);
    const Seen by_dialog = FirstEditorScreen([&] {
      headless::PushKeyCode(kKeyAltL);
      headless::PushText(name);
      headless::PushKeyCode(0x0D);
    });
    std::string error;
    ASSERT_TRUE(PrepareNamedPicture("tesserae", name, true, error)) << error;
    const Seen by_name = FirstEditorScreen([] {}, OpenNamedPicture);
    // The view and the status rows as the editor draws them. The dialog's own leftovers in the
    // cells the editor screen does not write (the frame's bottom edge on row 23, the listing
    // outside a view narrowed by an .IDF) are not reproduced: the screen is blank there.
    const auto& limits = by_dialog.limits;
    for (int row = 1; row <= 25; ++row) {
      for (int column = 1; column <= 80; ++column) {
        const bool in_view =
            row <= limits[3] + 1 && column >= limits[0] + 1 && column <= limits[2] + 1;
        if (row <= 22 && !in_view) continue;
        if (row == 23 && column >= 52) continue;
        if (row >= 24 && column > 52) continue;
        EXPECT_EQ(by_name.screen[ScreenIndex(column, row)],
                  by_dialog.screen[ScreenIndex(column, row)])
            << "column " << column << ", row " << row;
      }
    }
    EXPECT_EQ(by_name.dac, by_dialog.dac);
    EXPECT_EQ(by_name.cursor_column, by_dialog.cursor_column);
    EXPECT_EQ(by_name.cursor_row, by_dialog.cursor_row);
    EXPECT_EQ(by_name.view_top, by_dialog.view_top);
    EXPECT_EQ(by_name.limits, by_dialog.limits);
    ClosePictureFile();
  }
}

TEST_F(NamedPictureTest, ReadsAllThreeHundredRowsAndNotTheSauceRecord) {
  std::string ans;
  for (int row = 0; row < 300; ++row) ans += "r" + std::to_string(row) + "\r\n";
  std::string sauce(128, ' ');
  sauce.replace(0, 7, "SAUCE00");
  WriteFile("tall.ans", ans + "\x1a" + sauce);
  std::string error;
  ASSERT_TRUE(PrepareNamedPicture("tesserae", "tall.ans", true, error)) << error;
  headless::RunToEnd([] {
    InitCanvas();
    OpenNamedPicture();
  });
  EXPECT_EQ(CellCharacter(Canvas[0][299]), 'r');
  EXPECT_EQ(CellCharacter(Canvas[1][299]), '2');
  EXPECT_EQ(CellCharacter(Canvas[3][299]), '9');
  for (int column = 0; column < kCanvasColumns; ++column) {
    EXPECT_EQ(Canvas[column][300], 0) << "the spare row";
  }
  EXPECT_EQ(Canvas[0][0], MakeScreenCell('r', 0x07));

  // The record is not drawn: the row after a short picture's last holds nothing.
  WriteFile("short.ans", "hi\r\n\x1a" + sauce);
  ClosePictureFile();
  ASSERT_TRUE(PrepareNamedPicture("tesserae", "short.ans", true, error)) << error;
  headless::RunToEnd([] {
    ResetEditorState();
    InitCanvas();
    OpenNamedPicture();
  });
  EXPECT_EQ(Canvas[1][0], MakeScreenCell('i', 0x07));
  for (int column = 0; column < kCanvasColumns; ++column) EXPECT_EQ(Canvas[column][1], 0);
}

TEST(ShownName, ControlBytesAndBrokenUtf8BecomeQuestionMarks) {
  const std::pair<std::string, std::string> cases[] = {
      {"art.ans", "art.ans"},
      {"\x1b]2;evil\x07.ans", "?]2;evil?.ans"},
      {"caf\xc3\xa9.ans", "caf\xc3\xa9.ans"},
      {"bad\xc3.ans", "bad?.ans"},
      {"c1\xc2\x9b.ans", "c1??.ans"},
      {"del\x7f.ans", "del?.ans"},
  };
  for (const auto& [name, shown] : cases) {
    char out[64];
    ShownName(name, out, sizeof out);
    EXPECT_EQ(std::string(out), shown);
  }
  char tiny[4];
  ShownName("abcdef", tiny, sizeof tiny);
  EXPECT_EQ(std::string(tiny), "abc");
}

}  // namespace

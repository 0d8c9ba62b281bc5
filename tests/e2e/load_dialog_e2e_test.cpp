// The Load File dialog in the real program on a terminal, in a directory of pictures: the listing
// with its colours, an .IDF loaded by typing its name without extension, an .ANS picture, a name
// that is refused with its message, and a FIFO that must not hang the program.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/pc/vga_dac.h"
#include "tests/support/picture_files.h"
#include "tests/support/tmux_session.h"

namespace {

namespace fs = std::filesystem;

std::string Row(const std::string& plain, int row) {
  const std::vector<std::string> lines = CaptureLines(plain);
  return row < static_cast<int>(lines.size()) ? lines[row] : "";
}

bool PromptShown(const std::string& plain) {
  return Row(plain, 23).rfind("Enter name of file (with extension): ", 0) == 0 &&
         plain.find("Load File") != std::string::npos;
}

class LoadDialogEndToEnd : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetDac();  // the start palette, for the colours the captures are compared with
    char templ[] = "/tmp/tesserae-load-e2e-XXXXXX";
    ASSERT_NE(mkdtemp(templ), nullptr);
    dir_ = templ;
    // Row 0 of the IDF picture: "IDF picture" in yellow on blue, then blanks to the row's end.
    std::string idf = Word(0) + Word(0) + Word(79) + Word(21);
    for (char c : std::string("IDF picture")) idf += Word(static_cast<std::uint16_t>(0x1E00 | c));
    idf += Word(1) + Word(23839 - 11) + Word(0x0720);
    Write("pic.idf", idf);
    Write("PIC.ANS", "\x1B[1;31mANSI\x1B[0m \x1B[32mpicture\r\n\x1B[5Csecond row");
    Write("note.txt", "not a picture");
    ASSERT_EQ(mkfifo((dir_ / "X.ANS").c_str(), 0644), 0);
  }
  void TearDown() override { fs::remove_all(dir_); }

  void Write(const std::string& name, const std::string& bytes) {
    std::ofstream(dir_ / name, std::ios::binary) << bytes;
  }

  // Opens the dialog, waits for its prompt, types the name and Enter.
  static void Load(TmuxSession& session, const std::string& typed) {
    session.SendKeys({"M-l"});
    ASSERT_TRUE(session.WaitFor(PromptShown)) << session.Capture();
    session.SendLiteral(typed);
    session.SendKeys({"Enter"});
  }

  fs::path dir_;
};

TEST_F(LoadDialogEndToEnd, ListsTheDirectoryAndLoadsWhatIsTypedAndRefusesTheRest) {
  TmuxSession session(dir_.string());
  ASSERT_TRUE(LeaveTitleForEditor(session)) << session.Capture();

  session.SendKeys({"M-l"});
  ASSERT_TRUE(session.WaitFor(PromptShown)) << session.Capture();
  const auto cells = ParseCapture(session.CaptureWithEscapes());
  ASSERT_GE(cells.size(), 5u);
  ASSERT_GE(cells[3].size(), 80u);
  EXPECT_EQ(RowText(cells[1], 34, 9), "Load File");
  EXPECT_EQ(RowText(cells[3], 1, 2), ". ");
  EXPECT_EQ(RowText(cells[3], 17, 3), ".. ");
  EXPECT_EQ(RowText(cells[3], 33, 8), "NOTE.TXT");
  EXPECT_EQ(RowText(cells[3], 49, 7), "PIC.ANS");
  EXPECT_EQ(RowText(cells[3], 65, 7), "PIC.IDF");
  EXPECT_EQ(RowText(cells[4], 1, 5), "X.ANS");
  EXPECT_EQ(cells[3][49].fg_rgb, Rgb(12)) << ".ANS names in light red";
  EXPECT_EQ(cells[3][65].fg_rgb, Rgb(4)) << "the rest in red";
  EXPECT_EQ(cells[3][33].fg_rgb, Rgb(4));
  EXPECT_EQ(cells[4][1].fg_rgb, Rgb(12));

  // "pic" becomes PIC.IDF, which the host holds as pic.idf.
  session.SendLiteral("pic");
  session.SendKeys({"Enter"});
  ASSERT_TRUE(session.WaitFor([](const std::string& plain) {
    return EditorScreenShown(plain) && Row(plain, 0).rfind("IDF picture", 0) == 0;
  })) << session.Capture();
  auto loaded = ParseCapture(session.CaptureWithEscapes());
  EXPECT_EQ(loaded[0][0].fg_rgb, Rgb(14));
  EXPECT_EQ(loaded[0][0].bg_rgb, Rgb(1));

  // The ANSI picture goes over it: the canvas is not cleared first.
  Load(session, "pic.ans");
  ASSERT_TRUE(session.WaitFor([](const std::string& plain) {
    return EditorScreenShown(plain) && Row(plain, 0).rfind("ANSI picture", 0) == 0 &&
           Row(plain, 1).rfind("     second row", 0) == 0;
  })) << session.Capture();
  loaded = ParseCapture(session.CaptureWithEscapes());
  EXPECT_EQ(loaded[0][0].fg_rgb, Rgb(12)) << "bold red";
  EXPECT_EQ(loaded[0][5].fg_rgb, Rgb(2)) << "green";
  EXPECT_EQ(loaded[0][0].bg_rgb, Rgb(0));

  // A name of no picture kind: the message shows for half a second, then the editor is back.
  Load(session, "note.txt");
  EXPECT_TRUE(session.WaitFor(
      [](const std::string& plain) { return Row(plain, 23).rfind("Invalid Filename.", 0) == 0; },
      3000))
      << session.Capture();
  ASSERT_TRUE(session.WaitFor(EditorScreenShown)) << session.Capture();
  EXPECT_EQ(Row(session.Capture(), 0).rfind("ANSI picture", 0), 0u) << "nothing was loaded";

  // A FIFO by a picture's name is refused the same way and does not hang the program.
  Load(session, "x.ans");
  EXPECT_TRUE(session.WaitFor(
      [](const std::string& plain) { return Row(plain, 23).rfind("Invalid Filename.", 0) == 0; },
      3000))
      << session.Capture();
  ASSERT_TRUE(session.WaitFor(EditorScreenShown)) << session.Capture();

  session.SendKeys({"M-x"});
  EXPECT_EQ(session.WaitForExit(), 0) << session.MainScreenAfterExit();
}

}  // namespace

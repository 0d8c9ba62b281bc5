// The Load File dialog on the headless PC in a temporary directory: the listing's places, colours
// and limits, the typed name's upper-casing, default extension and the reader it selects, the
// refusals with their pause, and files that are not pictures at all.
#include "loading/load_dialog.h"

#include <sys/stat.h>
#include <sys/wait.h>

#include <string>
#include <vector>

#include "display/palette.h"
#include "editor/edit_loop.h"
#include "platform/pc/console.h"
#include "platform/pc/vga_dac.h"
#include "tests/loading/loading_fixture.h"

namespace {

// An IDF picture of one cell 'I' on blue with the usual limits, and ANSI ones of one cell.
const std::string kIdfPicture = Word(0) + Word(0) + Word(79) + Word(21) + Word(0x1E49);
constexpr Cell kIdfCell = 0x1E49;
constexpr Cell kAnsCell = 0x0C41;  // "\x1B[1;31mA"
constexpr Cell kAscCell = 0x0753;

class LoadDialogTest : public LoadingTest {
 protected:
  void SetUp() override {
    LoadingTest::SetUp();
    InitCanvas();
    FillCanvas(kMarker);
  }

  // Types the name and Enter into the dialog, running check at the prompt; returns the virtual
  // time from the Enter key to the end of the dialog.
  static std::int64_t RunDialog(
      const std::string& typed, const std::function<void()>& check = [] {}) {
    headless::PushCheck(check);
    headless::PushText(typed);
    std::int64_t before_enter = 0;
    headless::PushCheck([&] { before_enter = headless::NowUs(); });
    headless::PushKeyCode(kKeyEnter);
    LoadDialog();
    EXPECT_EQ(headless::ScriptLength(), 0) << "the dialog reads one line and no more";
    return headless::NowUs() - before_enter;
  }
};

constexpr std::int64_t kEnterUs = 1000;  // the headless clock's time for one key
constexpr std::int64_t kPauseUs = 500000;

bool IsBlank(int column, int row) {
  return ScreenChar(column, row) == 0x00 || ScreenChar(column, row) == ' ';
}

TEST_F(LoadDialogTest, SevenEntriesStandInTwoRowsOfFiveColumnsOnceEachInTheirColours) {
  for (const char* name : {"pic.ans", "PIC.ASC", "pic.idf", "pic.txt"}) WriteFile(name, "");
  std::filesystem::create_directory("sub");
  bool checked = false;
  RunDialog("", [&] {
    checked = true;
    EXPECT_EQ(ScreenChar(1, 1), 0xDA) << "the frame";
    EXPECT_EQ(ScreenChar(79, 23), 0xD9);
    EXPECT_EQ(ScreenText(35, 2, 9), "Load File");
    EXPECT_EQ(ScreenAttr(35, 2), 0x0F);
    const struct {
      int column, row;
      const char* name;
      std::uint8_t attribute;
    } shown[] = {{2, 4, ".", 0x04},        {18, 4, "..", 0x04},      {34, 4, "PIC.ANS", 0x0C},
                 {50, 4, "PIC.ASC", 0x0C}, {66, 4, "PIC.IDF", 0x04}, {2, 5, "PIC.TXT", 0x04},
                 {18, 5, "SUB", 0x04}};
    for (const auto& s : shown) {
      const int length = static_cast<int>(std::string(s.name).size());
      EXPECT_EQ(ScreenText(s.column, s.row, length), s.name);
      EXPECT_EQ(ScreenAttr(s.column, s.row), s.attribute) << s.name;
      EXPECT_TRUE(IsBlank(s.column + length, s.row)) << s.name;
    }
    for (int column = 22; column < 79; ++column) EXPECT_TRUE(IsBlank(column, 5)) << column;
    for (int column = 2; column < 79; ++column) EXPECT_TRUE(IsBlank(column, 6)) << column;
    EXPECT_EQ(ScreenText(1, 24, 37), "Enter name of file (with extension): ");
    EXPECT_EQ(ScreenAttr(1, 24), 0x0C);
  });
  EXPECT_TRUE(checked);
}

TEST_F(LoadDialogTest, EmptyDirectoryStillShowsFrameTitleAndPrompt) {
  std::filesystem::create_directory("empty");
  std::filesystem::current_path("empty");
  RunDialog("", [] {
    EXPECT_EQ(ScreenText(35, 2, 9), "Load File");
    EXPECT_EQ(ScreenText(2, 4, 1), ".") << "only the dot entries";
    EXPECT_TRUE(IsBlank(3, 4));
    EXPECT_EQ(ScreenText(18, 4, 2), "..");
    EXPECT_TRUE(IsBlank(34, 4));
    EXPECT_EQ(ScreenText(1, 24, 6), "Enter ");
  });
  std::filesystem::current_path(dir_);
}

TEST_F(LoadDialogTest, TheListingStopsAt101Names) {
  for (int i = 0; i < 128; ++i) {
    WriteFile("N" + std::string(i < 10 ? "00" : i < 100 ? "0" : "") + std::to_string(i), "");
  }
  RunDialog("", [] {
    EXPECT_EQ(ScreenText(18, 4, 2), "..");
    EXPECT_EQ(ScreenText(66, 22, 4), "N092");
    EXPECT_EQ(ScreenText(2, 23, 4), "N093") << "the 96th name falls on the frame's bottom edge";
    EXPECT_EQ(ScreenText(66, 23, 4), "N097");
    for (int column = 38; column <= 80; ++column) EXPECT_TRUE(IsBlank(column, 24)) << column;
    for (int column = 1; column <= 80; ++column) EXPECT_TRUE(IsBlank(column, 25)) << column;
  });
}

TEST_F(LoadDialogTest, NamesLongerThanFifteenCharactersAreCutWithAMarkToKeepToTheirColumn) {
  WriteFile("ABCDEFGHIJKLMNOPQRST.ANS", "");
  WriteFile("FIFTEEN_CHARS.X", "");
  WriteFile("Z", "");
  RunDialog("", [] {
    EXPECT_EQ(ScreenText(34, 4, 15), "ABCDEFGHIJKLMN\xAF") << "cut to 15 with a mark";
    EXPECT_TRUE(IsBlank(49, 4)) << "a blank column before the next name";
    EXPECT_EQ(ScreenAttr(34, 4), 0x0C) << "the colour goes by the whole name";
    EXPECT_EQ(ScreenText(50, 4, 15), "FIFTEEN_CHARS.X");
    EXPECT_TRUE(IsBlank(65, 4));
    EXPECT_EQ(ScreenText(66, 4, 1), "Z");
  });
}

TEST_F(LoadDialogTest, ControlBytesInNamesShowAsGlyphsAndNeverMoveTheOutput) {
  WriteFile(
      "A\x07\x08\x0A\x0D"
      "B.ANS",
      "");
  WriteFile("C.ANS", "");
  RunDialog("", [] {
    EXPECT_EQ(ScreenText(34, 4, 10),
              "A\x07\x08\x0A\x0D"
              "B.ANS");
    EXPECT_EQ(ScreenAttr(36, 4), 0x0C);
    EXPECT_EQ(ScreenText(50, 4, 5), "C.ANS");
    EXPECT_EQ(BeepCount, 0);
  });
}

TEST_F(LoadDialogTest, TypedNameSelectsTheReaderByItsLastFourCharacters) {
  WriteFile("PIC.IDF", kIdfPicture);
  WriteFile("pic.ans", "\x1B[1;31mA");
  WriteFile("Pic.Asc", "S");
  WriteFile("PIC.FNT", kIdfPicture);
  WriteFile("PIC.TXT", "T");
  WriteFile("PIC.AN", "T");
  WriteFile("PIC.ANSI", "T");
  WriteFile("caf\xC3\xA9.ans", "\x1B[1;31mA");
  const std::string long_name =
      std::string(118, 'a') + ".ans";  // with the extension 122 characters
  WriteFile(std::string(118, 'A') + ".ANS", "\x1B[1;31mA");
  struct Case {
    std::string typed;
    Cell loaded;  // the top-left cell afterwards
    std::int64_t pause_us;
  } cases[] = {
      {"pic", kIdfCell, 0},           {"Pic.Idf", kIdfCell, 0},
      {"pic.ans", kAnsCell, 0},       {"PIC.ASC", kAscCell, 0},
      {"pic.fnt", kMarker, 0},        {"pic.txt", kMarker, kPauseUs},
      {"pic.an", kMarker, kPauseUs},  {"pic.ansi", kMarker, kPauseUs},
      {"..\\pic", kMarker, kPauseUs}, {"caf\x82.ans", kAnsCell, 0},
      {"CAF\x90.ANS", kAnsCell, 0},  // É typed finds the host's é: the file services fold it
      {long_name, kAnsCell, 0},       {"none.ans", kMarker, kPauseUs},
      {"none", kMarker, 0},
  };
  for (const Case& c : cases) {
    FillCanvas(kMarker);
    ViewTop = 40;
    EXPECT_EQ(RunDialog(c.typed), kEnterUs + c.pause_us) << c.typed;
    EXPECT_EQ(Canvas[0][0], c.loaded) << c.typed;
    EXPECT_EQ(ViewTop, 0) << c.typed;
    EXPECT_EQ(ScreenText(1, 23, 4), "@@@@") << "the editor screen is back: " << c.typed;
    EXPECT_EQ(ScreenCell(1, 1), c.loaded) << "and shows the picture's top: " << c.typed;
  }
}

TEST_F(LoadDialogTest, EmptyInputLoadsNothingButReturnsToTheTopOfThePicture) {
  Canvas[0][0] = 0x0741;
  ViewTop = 100;
  CursorColumn = 7;
  CursorRow = 9;
  CurrentForeground = 3;
  EXPECT_EQ(RunDialog(""), kEnterUs);
  EXPECT_EQ(ViewTop, 0);
  EXPECT_EQ(ScreenCell(1, 1), 0x0741);
  EXPECT_EQ(ScreenText(1, 23, 2), "@@");
  EXPECT_EQ(CursorColumn, 7);
  EXPECT_EQ(CursorRow, 9);
  EXPECT_EQ(CurrentForeground, 3);
}

// The picture state that a file which is no picture must leave alone.
struct Snapshot {
  std::array<std::array<Cell, kCanvasRows>, kCanvasColumns> canvas;
  std::vector<int> limits;
  std::vector<int> dac;
  static Snapshot Take() {
    Snapshot s{Canvas, {FirstColumn, FirstViewRow, LastColumn, LastViewRow}, {}};
    for (const DacColour& c : DacRegisters) s.dac.insert(s.dac.end(), {c.red, c.green, c.blue});
    return s;
  }
  bool operator==(const Snapshot&) const = default;
};

TEST_F(LoadDialogTest, FilesThatAreNoPicturesAreRefusedAndTheEditorKeepsWorking) {
  ASSERT_EQ(mkfifo("X.ANS", 0644), 0);
  std::filesystem::create_directory("X.IDF");
  std::filesystem::create_symlink("/dev/zero", "Z.ANS");
  std::filesystem::create_symlink("/dev/zero", "Z.IDF");
  std::filesystem::create_symlink("/proc/self/mem", "M.ANS");
  for (const char* name : {"x.ans", "x", "z.ans", "z.idf", "m.ans"}) {
    const Snapshot before = Snapshot::Take();
    const bool ansi = std::string(name).ends_with(".ans");
    EXPECT_EQ(RunDialog(name), kEnterUs + (ansi ? kPauseUs : 0)) << name;
    EXPECT_TRUE(Snapshot::Take() == before) << name;
    EXPECT_EQ(ScreenText(1, 23, 2), "@@") << name;
  }
  // Then through the key loop: Alt-L, a refused name, and the next key types as usual.
  CursorColumn = 2;
  CursorRow = 2;
  headless::PushKeyCode(kKeyAltL);
  headless::PushText("x.ans\r");
  headless::PushText("q");
  headless::PushKeyCode(kKeyAltX);
  EditLoop();
  EXPECT_EQ(CellCharacter(Canvas[2][2]), 'q');
}

TEST_F(LoadDialogTest, FileWithoutReadPermissionIsRefusedForAnOrdinaryUser) {
  WriteFile("SECRET.ANS", "A");
  chmod("SECRET.ANS", 0000);
  std::filesystem::permissions(dir_, std::filesystem::perms::all);
  if (getuid() != 0) {
    EXPECT_EQ(RunDialog("secret.ans"), kEnterUs + kPauseUs);
    EXPECT_EQ(Canvas[0][0], kMarker);
    return;
  }
  // Root reads any file, so the dialog runs in a child that has given up root.
  const pid_t pid = fork();
  if (pid == 0) {
    if (setgid(65534) != 0 || setuid(65534) != 0) _exit(255);
    const std::int64_t elapsed = RunDialog("secret.ans");
    _exit(elapsed == kEnterUs + kPauseUs && Canvas[0][0] == kMarker ? 0 : 1);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  ASSERT_TRUE(WIFEXITED(status));
  if (WEXITSTATUS(status) == 255) GTEST_SKIP() << "no unprivileged user to run as";
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

}  // namespace

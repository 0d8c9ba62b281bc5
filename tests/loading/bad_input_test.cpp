// Bad input through the Load File dialog, each case in a directory of its own and driven through
// the editor's key loop: what the user sees (the refusal's pause, the canvas cells that change, the
// listing) and that the next key after the dialog does its command.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "canvas/canvas.h"
#include "editor/edit_loop.h"
#include "platform/pc/console.h"
#include "tests/loading/loading_fixture.h"

namespace {

namespace fs = std::filesystem;
using Cells = std::map<std::pair<int, int>, Cell>;

constexpr std::int64_t kPauseUs = 500000;

// The cells a text stores from (column, row) on, in one attribute.
Cells Text(int column, int row, const std::string& text, std::uint8_t attribute) {
  Cells cells;
  for (std::size_t i = 0; i < text.size(); ++i) {
    cells[{column + static_cast<int>(i), row}] =
        MakeScreenCell(static_cast<std::uint8_t>(text[i]), attribute);
  }
  return cells;
}

// A file of this size with nothing written in it: the host keeps it as a hole, read as zeros.
// The bytes of start and of later (at later_at) are written, the rest is left as holes.
void MakeSparseFile(const std::string& name, off_t size, const std::string& start = "",
                    off_t later_at = 0, const std::string& later = "") {
  const int fd = open(name.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(write(fd, start.data(), start.size()), static_cast<ssize_t>(start.size()));
  ASSERT_EQ(pwrite(fd, later.data(), later.size(), later_at), static_cast<ssize_t>(later.size()));
  ASSERT_EQ(ftruncate(fd, size), 0);
  close(fd);
}

// An empty cell, as the frame clears its inside (00h) or the screen is cleared (a space).
bool IsBlank(int column, int row) {
  return ScreenChar(column, row) == 0x00 || ScreenChar(column, row) == ' ';
}

constexpr off_t kEightGiB = off_t{8} << 30;

struct Case {
  const char* what;
  std::function<void()> make;      // the directory's entries, made in the current directory
  std::string typed;               // the keys typed at the prompt, before Enter
  bool refused;                    // "Invalid Filename." shows for 500 ms
  std::function<Cells()> changed;  // every canvas cell the load changes; null: none
  std::array<int, 4> limits = {0, 0, 79, 21};    // the view limits afterwards
  std::function<void()> before_enter = nullptr;  // runs once the name is typed
};

const std::vector<Case>& Cases() {
  static const std::vector<Case> cases = {
      {"a typed name of exactly 126 characters is taken whole",
       [] { WriteFile(std::string(122, 'A') + ".ANS", "X"); }, std::string(122, 'a') + ".ans",
       false, [] { return Text(0, 0, "X", 7); }},
      {"the 127th character is not taken: .ans loses its s",
       [] { WriteFile(std::string(123, 'A') + ".ANS", "X"); }, std::string(123, 'a') + ".ans", true,
       nullptr},
      {"300 characters without a dot: 126 of them and .IDF, which is not there",
       [] {},
       std::string(300, 'b'),
       false,
       nullptr,
       {0, 0, 79, 21},
       [] {
         // The echo of 126 runs past row 25, so the dialog has scrolled up one row.
         EXPECT_EQ(ScreenText(1, 23, 80),
                   "Enter name of file (with extension): " + std::string(43, 'b'));
         EXPECT_EQ(ScreenText(1, 24, 80), std::string(80, 'b'));
         EXPECT_EQ(ScreenText(1, 25, 4), "bbb ");
         EXPECT_EQ(ScreenText(35, 1, 9), "Load File");
       }},
      {"an unreadable .ANS (the system refuses the read)",
       [] { fs::create_symlink("/proc/self/mem", "MEM.ANS"); }, "mem.ans", true, nullptr},
      {"an unreadable .IDF is skipped silently",
       [] { fs::create_symlink("/proc/self/mem", "MEM.IDF"); }, "mem", false, nullptr},
      {"an .ANS that vanishes between the listing and Enter",
       [] { WriteFile("GONE.ANS", "X"); },
       "gone.ans",
       true,
       nullptr,
       {0, 0, 79, 21},
       [] { fs::remove("GONE.ANS"); }},
      {"an .IDF that vanishes between the listing and Enter",
       [] { WriteFile("GONE.IDF", IdfHeader(0, 0, 79, 21) + Word(0x1E41)); },
       "gone",
       false,
       nullptr,
       {0, 0, 79, 21},
       [] { fs::remove("GONE.IDF"); }},
      {"a FIFO by an .ANS name", [] { mkfifo("PIPE.ANS", 0644); }, "pipe.ans", true, nullptr},
      {"a FIFO by an .IDF name", [] { mkfifo("PIPE.IDF", 0644); }, "pipe", false, nullptr},
      {"a link to /dev/zero", [] { fs::create_symlink("/dev/zero", "ZERO.ANS"); }, "zero.ans", true,
       nullptr},
      {"a link to /dev/null", [] { fs::create_symlink("/dev/null", "NULL.IDF"); }, "null.idf",
       false, nullptr},
      {"a directory by an .ANS name", [] { fs::create_directory("DIR.ANS"); }, "dir.ans", true,
       nullptr},
      {"a directory by an .IDF name", [] { fs::create_directory("DIR.IDF"); }, "dir", false,
       nullptr},
      {"the parent directory typed as a name", [] {}, "..", true, nullptr},
      {"8 GiB of nothing after a line of text, as .ANS",
       [] { MakeSparseFile("HUGE.ANS", kEightGiB, "HI\r\n"); }, "huge.ans", false,
       [] { return Text(0, 0, "HI", 7); }},
      {"an ESC and then 8 GiB of nothing: a parameter text without end",
       [] { MakeSparseFile("HUGE.ANS", kEightGiB, "HI\x1b["); }, "huge.ans", false,
       [] { return Text(0, 0, "HI", 7); }},
      {"an .ANS is read up to 16 MiB: text after 24 MiB of nothing is not",
       [] { MakeSparseFile("LATE.ANS", off_t{32} << 20, "HI", off_t{24} << 20, "LATE"); },
       "late.ans", false, [] { return Text(0, 0, "HI", 7); }},
      {"an .IDF of runs of count 0, which move nothing, is read up to 1 MiB",
       [] {
         std::string bytes = IdfHeader(3, 4, 50, 20) + Word(0x1E41);
         for (int i = 0; i < 200000; ++i) bytes += Word(1) + Word(0) + Word(0x2F42);
         WriteFile("ZERO.IDF", bytes + Word(0x1E43));
       },
       "zero",
       false,
       [] {
         return Cells{{{0, 0}, 0x1E41}};
       },
       {3, 4, 50, 20}},
      {"8 GiB of nothing as .IDF: a header of zeros and zero cells to the stream's end",
       [] { MakeSparseFile("HUGE.IDF", kEightGiB); },
       "huge",
       false,
       [] {
         Cells cells;
         for (int p = 0; p < 23839; ++p) cells[{p % 80, p / 80}] = 0;
         return cells;
       },
       {0, 0, 0, 0}},
      {"an empty .ANS", [] { WriteFile("EMPTY.ANS", ""); }, "empty.ans", false, nullptr},
      {"an empty .IDF", [] { WriteFile("EMPTY.IDF", ""); }, "empty", false, nullptr},
      {"an .ANS cut off inside an escape sequence", [] { WriteFile("CUT.ANS", "AB\x1b[1;3"); },
       "cut.ans", false, [] { return Text(0, 0, "AB", 7); }},
      {"an .ANS cut off right after ESC", [] { WriteFile("CUT.ANS", "AB\x1b"); }, "cut.ans", false,
       [] { return Text(0, 0, "AB", 7); }},
      {"an .IDF cut off inside its header",
       [] { WriteFile("CUT.IDF", IdfHeader(3, 4, 50, 20).substr(0, 7)); }, "cut", false, nullptr},
      {"an .IDF cut off inside a run keeps its header and the cells before",
       [] { WriteFile("CUT.IDF", IdfHeader(3, 4, 50, 20) + Word(0x1E41) + Word(1) + Word(9)); },
       "cut",
       false,
       [] {
         return Cells{{{0, 0}, 0x1E41}};
       },
       {3, 4, 50, 20}},
      {"an .ANS of every byte value: up to CR ignored, ESC swallows 1Ch..@, then A..FFh",
       [] {
         std::string bytes;
         for (int b = 0; b < 256; ++b) bytes.push_back(static_cast<char>(b));
         WriteFile("ALL.ANS", bytes);
       },
       "all.ans", false,
       [] {
         Cells cells;
         for (int b = 'A'; b <= 0xFF; ++b) {
           const int p = b - 'A';
           cells[{p % 80, 1 + p / 80}] = MakeScreenCell(static_cast<std::uint8_t>(b), 7);
         }
         return cells;
       }},
      {"an .IDF of every word value: 0001h makes a run of two 0003h",
       [] {
         std::string bytes = IdfHeader(0, 0, 79, 21);
         for (int w = 0; w < 0x10000; ++w) bytes += Word(static_cast<std::uint16_t>(w));
         WriteFile("ALL.IDF", bytes);
       },
       "all", false,
       [] {
         Cells cells{{{0, 0}, 0x0000}, {{1, 0}, 0x0003}, {{2, 0}, 0x0003}};
         for (int p = 3; p < 23839; ++p) cells[{p % 80, p / 80}] = static_cast<Cell>(p + 1);
         return cells;
       }},
  };
  return cases;
}

class BadInputTest : public LoadingTest {
 protected:
  // A fresh editor in a fresh directory of the case's own.
  void Enter(const std::string& name) {
    headless::Reset();
    ResetEditorState();
    InitCanvas();
    FillCanvas(kMarker);
    fs::current_path(dir_);
    fs::create_directory(name);
    fs::current_path(dir_ / name);
  }
};

// What a load through the key loop gave: the virtual time from Enter to the key wait after the
// dialog (a refusal pauses 500 ms), the real time the dialog took from Alt-L to the prompt and from
// Enter to its end.
struct LoadTimes {
  std::int64_t after_enter_us = -1;
  std::chrono::steady_clock::duration listing{}, loading{};
};

// Alt-L, the typed name and Enter, then 'q' and Alt-X through the editor's key loop. at_prompt
// runs while the dialog waits for the name, before_enter once it is typed, after at the key wait
// that follows the dialog. The 'q' must then be typed at the cursor as always.
LoadTimes LoadThroughKeyLoop(const std::string& typed, const std::function<void()>& at_prompt,
                             const std::function<void()>& before_enter,
                             const std::function<void()>& after) {
  LoadTimes times;
  std::int64_t enter_us = 0;
  auto clock = std::chrono::steady_clock::now();
  std::pair<int, int> cursor{-1, -1};
  headless::PushCheck([&] { clock = std::chrono::steady_clock::now(); });
  headless::PushKeyCode(kKeyAltL);
  headless::PushCheck([&] {
    times.listing = std::chrono::steady_clock::now() - clock;
    if (at_prompt) at_prompt();
  });
  headless::PushText(typed);
  if (before_enter) headless::PushCheck(before_enter);
  headless::PushCheck([&] {
    enter_us = headless::NowUs();
    clock = std::chrono::steady_clock::now();
  });
  headless::PushKeyCode(kKeyEnter);
  headless::PushCheck([&] {
    times.loading = std::chrono::steady_clock::now() - clock;
    times.after_enter_us = headless::NowUs() - enter_us;
    EXPECT_EQ(ViewTop, 0);
    EXPECT_EQ(ScreenText(1, 23, 4), "@@@@") << "the editor screen is back";
    if (after) after();
    cursor = {CursorColumn, ViewTop + CursorRow};
  });
  headless::PushKeyCodes({'q', kKeyAltX});
  EditLoop();
  EXPECT_EQ(headless::ScriptLength(), 0) << "every key was read, none more";
  EXPECT_GE(times.after_enter_us, 0) << "the key loop came back after the dialog";
  if (cursor.first >= 0) {
    EXPECT_EQ(Canvas[cursor.first][cursor.second], MakeCell('q')) << "the next key typed";
  }
  return times;
}

TEST_F(BadInputTest, EachCaseShowsItsOutcomeAndTheNextKeyWorks) {
  int n = 0;
  for (const Case& c : Cases()) {
    SCOPED_TRACE(c.what);
    Enter("case" + std::to_string(n++));
    c.make();
    const LoadTimes times = LoadThroughKeyLoop(c.typed, nullptr, c.before_enter, [&c] {
      EXPECT_EQ(ChangedCells(), c.changed ? c.changed() : Cells{});
      EXPECT_EQ((std::array<int, 4>{FirstColumn, FirstViewRow, LastColumn, LastViewRow}), c.limits);
    });
    EXPECT_EQ(times.after_enter_us >= kPauseUs, c.refused) << "the refusal's pause";
    // Under the sanitizers the slowest case, 16 MiB read byte by byte, takes about a second.
    EXPECT_LT(times.loading, std::chrono::seconds(5)) << "the load must finish quickly";
  }
}

TEST_F(BadInputTest, NamesWithControlBytesAndEscapeSequencesShowAsGlyphsInTheirPlaces) {
  Enter("names");
  // Host names; the listing shows them in CP437, letters upper-cased, bytes that are no UTF-8 and
  // characters without a CP437 form (here the C1 CSI) as the placeholder A8h.
  for (const char* name : {"\x1b[2J\x1b[31mx.ans", "\x1b]0;T\x07.IDF",
                           "\x9b"
                           "2J.txt",
                           "\xc2\x9b"
                           "1J.txt",
                           "T\tAB\x7f.ANS"}) {
    WriteFile(name, "");
  }
  bool shown = false;
  LoadThroughKeyLoop(
      "",
      [&] {
        shown = true;
        const struct {
          int column, row;
          std::string name;
          std::uint8_t attribute;
        } listed[] = {{2, 4, ".", 0x04},
                      {18, 4, "..", 0x04},
                      {34, 4, "\x1b[2J\x1b[31MX.ANS", 0x0C},
                      {50, 4, "\x1b]0;T\x07.IDF", 0x04},
                      {66, 4, "T\tAB\x7f.ANS", 0x0C},
                      {2, 5,
                       "\xa8"
                       "1J.TXT",
                       0x04},
                      {18, 5,
                       "\xa8"
                       "2J.TXT",
                       0x04}};
        for (const auto& l : listed) {
          const int length = static_cast<int>(l.name.size());
          EXPECT_EQ(ScreenText(l.column, l.row, length), l.name) << l.column << "," << l.row;
          for (int i = 0; i < length; ++i) EXPECT_EQ(ScreenAttr(l.column + i, l.row), l.attribute);
          EXPECT_TRUE(IsBlank(l.column + length, l.row)) << "nothing after " << l.name;
        }
        for (int column = 34; column < 79; ++column) EXPECT_TRUE(IsBlank(column, 5)) << column;
        EXPECT_EQ(ScreenText(35, 2, 9), "Load File") << "the frame is intact";
        EXPECT_EQ(ScreenChar(79, 4), 0xB3);
        EXPECT_EQ(ScreenText(1, 24, 37), "Enter name of file (with extension): ");
        EXPECT_EQ(OutputColumn(), 38) << "the echo starts after the prompt";
        EXPECT_EQ(OutputRow(), 24);
        EXPECT_EQ(BeepCount, 0);
      },
      nullptr, nullptr);
  EXPECT_TRUE(shown);
}

TEST_F(BadInputTest, TenThousandEntriesList101QuicklyAndTheLastStillLoads) {
  Enter("many");
  for (int i = 0; i < 10000; ++i) {
    char name[16];
    std::snprintf(name, sizeof name, "N%05d.ANS", i);
    WriteFile(name, i == 9999 ? "Z" : "");
  }
  bool shown = false;
  const LoadTimes times = LoadThroughKeyLoop(
      "n09999.ans",
      [&] {
        shown = true;
        EXPECT_EQ(ScreenText(34, 4, 10), "N00000.ANS");
        EXPECT_EQ(ScreenText(66, 22, 10), "N00092.ANS");
        EXPECT_EQ(ScreenText(66, 23, 10), "N00097.ANS") << "the 100th name on the frame's edge";
        EXPECT_EQ(ScreenText(1, 24, 37), "Enter name of file (with extension): ")
            << "over the 101st name";
        EXPECT_EQ(ScreenText(38, 24, 43), std::string(43, ' '));
        EXPECT_EQ(ScreenText(1, 25, 80), std::string(80, ' ')) << "no 102nd name";
      },
      nullptr, [] { EXPECT_EQ(ChangedCells(), Text(0, 0, "Z", 7)); });
  EXPECT_TRUE(shown);
  EXPECT_LT(times.listing, std::chrono::seconds(3)) << "listing 10,000 entries";
  EXPECT_LT(times.loading, std::chrono::seconds(3)) << "finding one name among 10,000";
}

}  // namespace

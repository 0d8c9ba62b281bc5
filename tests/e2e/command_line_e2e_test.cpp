// Both programs' command lines, run for real with no terminal at all: what ends before the
// terminal is touched (help, version, refusals, pictures that cannot be opened) and --write, the
// converter, for every format it writes.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "canvas/canvas.h"
#include "formats/bin_format.h"
#include "formats/picture.h"
#include "formats/sauce.h"
#include "tests/support/picture_files.h"
#include "tests/support/png_image.h"
#include "tests/support/processes.h"
#include "tests/support/spawned.h"

namespace {

namespace fs = std::filesystem;

struct Outcome {
  // The exit code, or 128 plus the signal number if a signal ended the program. It stays -1 when
  // the program could not be started or waited for, so it then matches no expected status.
  int status = -1;
  std::string out, err;
};

// The program with these arguments, in folder, with no terminal: standard input /dev/null,
// standard output and error into files.
Outcome RunProgram(const std::string& binary, const std::vector<std::string>& args,
                   const fs::path& folder) {
  std::vector<std::string> argv = {binary};
  argv.insert(argv.end(), args.begin(), args.end());
  // Both files lie in the folder the program runs in and are removed once read, so runs that share
  // a folder do not see each other's output.
  const fs::path out = folder / ".out", err = folder / ".err";
  const pid_t pid = Spawn(argv, {}, out.string(), err.string(), folder.string());
  Outcome run;
  int status = 0;
  // The wait has to come before the files are read, or the output could still be incomplete. An
  // exit code is taken as it is, while a signal is added to 128 as shells do: an abort, signal 6,
  // gives 134.
  if (pid > 0 && waitpid(pid, &status, 0) == pid)
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  run.out = ReadWholeFile(out);
  run.err = ReadWholeFile(err);
  fs::remove(out);
  fs::remove(err);
  return run;
}

std::vector<std::string> Binaries() {
  std::vector<std::string> binaries = {TESSERAE_BINARY};
  // The second program is added only when its path is not empty, so the tests can also run with
  // the first alone.
  if (std::string(TESSERAE_VGA_BINARY).size() > 0) binaries.push_back(TESSERAE_VGA_BINARY);
  return binaries;
}

// The programs name themselves by file name in their messages, so this is what the expected texts
// are filled in with.
std::string NameOf(const std::string& binary) {
  return fs::path(binary).filename().string();
}

TEST(CommandLineRun, EndsBeforeTheTerminalIsTouched) {
  ScratchFolder folder;
  WriteFile(folder.path() / "good.ans", "hi");
  fs::create_directory(folder.path() / "dir.ans");
  // Opening a FIFO for reading normally blocks until something opens it for writing, and nothing
  // here does. The program has to refuse it rather than wait.
  mkfifo((folder.path() / "fifo.ans").c_str(), 0600);
  // A row is 80 cells of two bytes, so 160 bytes, and 301 rows are one more than a picture's 300.
  WriteFile(folder.path() / "huge.bin", std::string(301 * 160, 'x'));  // 301 rows
  struct Case {
    std::vector<std::string> args;
    int status;
    const char* text;  // in standard output for status 0, in standard error otherwise
  };
  // Status 2 is for command lines refused for what they say, status 1 for pictures that cannot be
  // opened. NAME stands for the name of the program being run.
  const std::vector<Case> cases = {
      {{"--help"}, 0, "Usage: NAME [-R] "},
      {{"-h"}, 0, "--write OUT [--scale N] [PICTURE]"},
      {{"--version"}, 0, "NAME 1.0"},
      {{"-x"}, 2, "NAME: unknown option '-x'; try NAME --help\n"},
      {{"a.ans", "b.ans"}, 2, "one picture at a time"},
      {{"notes.txt"}, 2, "'notes.txt' is not a picture it reads"},
      {{"--write", "o.png", "--scale", "9"}, 2, "--scale needs a whole number from 1 to 8"},
      {{"missing/new.ans"}, 1, "NAME: missing/new.ans: "},
      {{"dir.ans"}, 1, "NAME: dir.ans: "},
      {{"fifo.ans"}, 1, "NAME: fifo.ans: "},
      {{"huge.bin"}, 1, "NAME: huge.bin: "},
  };
  for (const std::string& binary : Binaries()) {
    const std::string name = NameOf(binary);
    for (const Case& c : cases) {
      SCOPED_TRACE(name + " " + c.args[0]);
      const Outcome run = RunProgram(binary, c.args, folder.path());
      EXPECT_EQ(run.status, c.status) << run.err;
      std::string text = c.text;
      // Replaces every NAME, as a text may hold more than one. Each search starts from the
      // beginning again, so the loop ends only because a program's own name does not contain NAME.
      for (std::size_t at; (at = text.find("NAME")) != std::string::npos;)
        text.replace(at, 4, name);
      EXPECT_NE((c.status == 0 ? run.out : run.err).find(text), std::string::npos)
          << "out: " << run.out << "\nerr: " << run.err;
      // A refusal must be exactly one line on standard error and leave standard output empty.
      if (c.status != 0) {
        EXPECT_TRUE(run.out.empty()) << run.out;
        EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
      }
      // Terminal control sequences begin with the escape byte, so its absence shows that none were
      // sent to standard error.
      EXPECT_EQ(run.err.find('\x1b'), std::string::npos) << "the terminal was touched";
    }
  }
}

// A picture with every attribute and character, in the canvas's layout, written as a .bin.
PictureCells DensePicture() {
  PictureCells cells{};
  for (int row = 0; row < kPictureRows; ++row) {
    for (int column = 0; column < kCanvasColumns; ++column) {
      // n numbers the cells row by row, and the casts below keep the low eight bits. Since 7 is
      // odd, n * 7 + 1 takes all 256 values within any 256 cells in a row; adding the row to n *
      // 13 shifts the second value's pattern from row to row. Row 1, column 0 has n = 80 and gives
      // 561 and 1041, stored as 49 and 17.
      const int n = row * kCanvasColumns + column;
      cells[column][row] = MakeScreenCell(static_cast<std::uint8_t>(n * 7 + 1),
                                          static_cast<std::uint8_t>(n * 13 + row));
    }
  }
  return cells;
}

std::string BinOf(const PictureCells& cells) {
  // The buffer is shared by all calls and overwritten by the next one, so the result is returned
  // as a string with its own copy of the bytes.
  static std::array<std::uint8_t, kMostPictureBytes> buffer;
  ByteSink sink{buffer};
  WriteReport report;
  WriteBinPicture(cells, NewSauceRecord("20261225"), sink, report);
  return std::string(sink.Written().begin(), sink.Written().end());
}

TEST(CommandLineRun, WriteConvertsToEveryFormatAndBack) {
  ScratchFolder folder;
  const PictureCells dense = DensePicture();
  // The programs run inside this folder, so the plain file names in their arguments refer to files
  // here.
  WriteFile(folder.path() / "dense.bin", BinOf(dense));
  for (const std::string& binary : Binaries()) {
    SCOPED_TRACE(NameOf(binary));
    // Through every format that holds every cell, and back to .bin: the same bytes.
    for (const char* out : {"dense.xb"}) {
      const Outcome there = RunProgram(binary, {"--write", out, "dense.bin"}, folder.path());
      ASSERT_EQ(there.status, 0) << there.err;
      EXPECT_NE(there.err.find(std::string("wrote ") + out + ": 24000 cells in 300 rows"),
                std::string::npos)
          << there.err;
      // Reads the file that the run before has just written, which is why a failure there stops
      // the test.
      const Outcome back = RunProgram(binary, {"--write", "back.bin", out}, folder.path());
      ASSERT_EQ(back.status, 0) << back.err;
      PictureCells read{};
      SauceRecord sauce;
      const std::string bytes = ReadWholeFile(folder.path() / "back.bin");
      const std::vector<std::uint8_t> file(bytes.begin(), bytes.end());
      const char* error = nullptr;
      ASSERT_TRUE(ReadBinPicture(SplitSauce(file, sauce), sauce, read, error)) << error;
      // The decoded cells are compared, so only the picture counts and not the SAUCE record stored
      // with it.
      EXPECT_TRUE(read == dense);
    }
    // The formats that cannot hold every cell say what they dropped.
    const Outcome ans = RunProgram(binary, {"--write", "dense.ans", "dense.bin"}, folder.path());
    // Losing something in the conversion is not a failure: the status is still 0, and the loss is
    // told on standard error.
    EXPECT_EQ(ans.status, 0) << ans.err;
    EXPECT_NE(ans.err.find("lose the blink"), std::string::npos) << ans.err;
    const Outcome asc = RunProgram(binary, {"--write", "dense.asc", "dense.bin"}, folder.path());
    EXPECT_EQ(asc.status, 0) << asc.err;
    EXPECT_NE(asc.err.find(".asc keeps the characters only"), std::string::npos) << asc.err;
    const Outcome idf = RunProgram(binary, {"--write", "dense.idf", "dense.bin"}, folder.path());
    EXPECT_EQ(idf.status, 0) << idf.err;
    EXPECT_NE(idf.err.find("past the end"), std::string::npos) << idf.err;
    // PNG: 9 x 16 cells, 300 rows, scaled.
    const Outcome png =
        RunProgram(binary, {"--write", "dense.png", "--scale", "2", "dense.bin"}, folder.path());
    ASSERT_EQ(png.status, 0) << png.err;
    PngImage image;
    std::string error;
    ASSERT_TRUE(ReadPngImage((folder.path() / "dense.png").string(), image, error)) << error;
    // 80 columns of 9 pixels are 720, doubled to 1440. 300 rows of 16 pixels, doubled, are 9600.
    EXPECT_EQ(image.width, 720 * 2);
    EXPECT_EQ(image.height, 300 * 16 * 2);
    // A picture that is not there, and an output that cannot be written.
    const Outcome missing = RunProgram(binary, {"--write", "x.bin", "nothere.ans"}, folder.path());
    EXPECT_EQ(missing.status, 1);
    EXPECT_NE(missing.err.find("nothere.ans"), std::string::npos) << missing.err;
    const Outcome unwritable =
        RunProgram(binary, {"--write", "no/such/dir/x.bin", "dense.bin"}, folder.path());
    // The input is the same good file as before, so the failure can only come from the output,
    // whose folders do not exist. The message must give the path as it was typed.
    EXPECT_EQ(unwritable.status, 1);
    EXPECT_NE(unwritable.err.find("no/such/dir/x.bin"), std::string::npos) << unwritable.err;
  }
}

}  // namespace

#include "program/command_line.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using Action = CommandLine::Action;

CommandLine parse(std::vector<std::string_view> args, std::string_view program = "tesserae") {
  return ParseCommandLine(program, args);
}

struct Case {
  std::vector<std::string_view> args;
  Action action;
  const char* picture;  // nullptr: none
  const char* output;
  int scale;
  bool read_only;
};

TEST(CommandLine, ReadsWhatTheUserAskedFor) {
  const std::vector<Case> cases = {
      {{}, Action::kEdit, nullptr, "", 1, false},
      {{"art.ans"}, Action::kEdit, "art.ans", "", 1, false},
      {{"Some Folder/Long Name.XB"}, Action::kEdit, "Some Folder/Long Name.XB", "", 1, false},
      {{"-R", "a.idf"}, Action::kEdit, "a.idf", "", 1, true},
      {{"a.bin", "--read-only"}, Action::kEdit, "a.bin", "", 1, true},
      {{"--", "-art.ans"}, Action::kEdit, "-art.ans", "", 1, false},
      {{"-"}, Action::kRefuse, nullptr, "", 1, false},  // no extension
      {{"--help"}, Action::kHelp, nullptr, "", 1, false},
      {{"a.ans", "-h", "--bogus"}, Action::kHelp, nullptr, "", 1, false},
      {{"--version"}, Action::kVersion, nullptr, "", 1, false},
      {{"--write", "out.png", "a.ans"}, Action::kWrite, "a.ans", "out.png", 1, false},
      {{"--write=out.bin"}, Action::kWrite, nullptr, "out.bin", 1, false},
      {{"a.xb", "--write", "o.PNG", "--scale", "8"}, Action::kWrite, "a.xb", "o.PNG", 8, false},
      {{"--scale=2", "--write=o.png", "a.asc"}, Action::kWrite, "a.asc", "o.png", 2, false},
  };
  for (const Case& c : cases) {
    const CommandLine line = parse(c.args);
    std::string shown;
    for (auto a : c.args) shown += std::string(a) + " ";
    SCOPED_TRACE(shown);
    EXPECT_EQ(line.action, c.action);
    if (c.action == Action::kRefuse || c.action == Action::kHelp) continue;
    EXPECT_EQ(line.picture.has_value(), c.picture != nullptr);
    if (c.picture && line.picture) {
      EXPECT_EQ(*line.picture, c.picture);
    }
    EXPECT_EQ(line.output, c.output);
    EXPECT_EQ(line.scale, c.scale);
    EXPECT_EQ(line.read_only, c.read_only);
  }
}

// The window program takes --scale alone for the size its window opens at; with --write it is the
// PNG's, as in the terminal program, and the window's start size is left as the screen allows.
TEST(CommandLine, TheWindowProgramTakesScaleAloneForItsWindow) {
  struct WindowCase {
    std::vector<std::string_view> args;
    Action action;
    int scale, window_scale;
  };
  const std::vector<WindowCase> cases = {
      {{}, Action::kEdit, 1, 0},
      {{"--scale", "2"}, Action::kEdit, 1, 2},
      {{"a.ans", "--scale=8", "-R"}, Action::kEdit, 1, 8},
      {{"--scale", "3", "--write", "o.png"}, Action::kWrite, 3, 0},
      {{"--scale", "9"}, Action::kRefuse, 1, 0},
      {{"--scale", "0", "a.ans"}, Action::kRefuse, 1, 0},
      {{"--scale", "2", "--write", "o.ans"}, Action::kRefuse, 1, 0},
  };
  for (const WindowCase& c : cases) {
    std::string shown;
    for (auto a : c.args) shown += std::string(a) + " ";
    SCOPED_TRACE(shown);
    const CommandLine line = parse(c.args, "tesserae-vga");
    EXPECT_EQ(line.action, c.action) << line.error;
    if (c.action == Action::kRefuse) {
      EXPECT_TRUE(line.error.starts_with("tesserae-vga: --scale ")) << line.error;
      EXPECT_TRUE(line.error.ends_with("; try tesserae-vga --help")) << line.error;
      continue;
    }
    EXPECT_EQ(line.scale, c.scale);
    EXPECT_EQ(line.window_scale, c.window_scale);
    // The terminal has no window: the same arguments never set its size.
    EXPECT_EQ(parse(c.args).window_scale, 0);
  }
}

TEST(CommandLine, RefusesWithOneLineThatPointsToHelp) {
  const std::vector<std::pair<std::vector<std::string_view>, const char*>> cases = {
      {{"-x"}, "unknown option '-x'"},
      {{"--writ", "a.png"}, "unknown option '--writ'"},
      {{"a.ans", "b.ans"}, "one picture at a time ('a.ans' and 'b.ans')"},
      {{"art.txt"}, "'art.txt' is not a picture it reads"},
      {{"art.png"}, "'art.png' is not a picture it reads"},
      {{"art"}, "'art' is not a picture it reads"},
      {{"dir.ans/art"}, "'dir.ans/art' is not a picture it reads"},
      {{"--write"}, "--write needs the file to write"},
      {{"--write="}, "--write needs the file to write"},
      {{"--write", "o.txt", "a.ans"}, "'o.txt' names no format it writes"},
      {{"--write", "a.png", "--write", "b.png"}, "--write is given twice"},
      {{"--write", "o.png", "--scale", "9"}, "--scale needs a whole number from 1 to 8"},
      {{"--write", "o.png", "--scale", "0"}, "--scale needs a whole number from 1 to 8"},
      {{"--write", "o.png", "--scale", "2x"}, "--scale needs a whole number from 1 to 8"},
      {{"--write", "o.png", "--scale"}, "--scale needs a whole number from 1 to 8"},
      {{"--write", "o.bin", "--scale", "2"}, "--scale is for a .png"},
      {{"--scale", "2", "a.ans"}, "--scale is for --write with a .png"},
      // What is quoted back cannot break the line or reach the terminal as a control.
      {{"two\nlines.txt"}, "'two?lines.txt' is not a picture it reads"},
      {{"-\x1b]2;x\x07"}, "unknown option '-?]2;x?'"},
  };
  for (const auto& [args, why] : cases) {
    const CommandLine line = parse(args);
    SCOPED_TRACE(why);
    EXPECT_EQ(line.action, Action::kRefuse);
    EXPECT_EQ(line.error.rfind(std::string("tesserae: ") + why, 0), 0u) << line.error;
    EXPECT_NE(line.error.find("; try tesserae --help"), std::string::npos) << line.error;
    EXPECT_EQ(line.error.find('\n'), std::string::npos);
  }
}

TEST(CommandLine, UsageShowsBothForms) {
  const std::string usage = UsageText("tesserae-vga");
  EXPECT_EQ(usage.rfind("Usage: tesserae-vga [-R] [--scale N] [PICTURE]\n", 0), 0u);
  EXPECT_NE(usage.find("tesserae-vga --write OUT [--scale N] [PICTURE]"), std::string::npos);
  EXPECT_NE(usage.find("the window opens N times 720x540"), std::string::npos);
  const std::string terminal = UsageText("tesserae");
  EXPECT_EQ(terminal.rfind("Usage: tesserae [-R] [PICTURE]\n", 0), 0u);
  EXPECT_EQ(terminal.find("window"), std::string::npos) << "no window in the terminal's usage";
  EXPECT_EQ(VersionText("tesserae"), "tesserae 1.0\n");
}

}  // namespace

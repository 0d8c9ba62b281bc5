#include "program/command_line.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using Action = CommandLine::Action;

CommandLine parse(std::vector<std::string_view> args) {
  return ParseCommandLine("tesserae", args);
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
  EXPECT_EQ(usage.rfind("Usage: tesserae-vga [-R] [PICTURE]\n", 0), 0u);
  EXPECT_NE(usage.find("tesserae-vga --write OUT [--scale N] [PICTURE]"), std::string::npos);
  EXPECT_EQ(VersionText("tesserae"), "tesserae 1.0\n");
}

}  // namespace

// Feeds arbitrary argument lists (the input cut at NUL bytes) to both programs' command lines: it
// never crashes, a refusal is one line that points to --help, --write always names a format it
// writes, a picture to edit always names one it reads, and only the window program's editing has
// a window scale.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "formats/picture.h"
#include "program/command_line.h"
#include "tests/fuzz/fuzz_support.h"

namespace {

void check_line(std::string_view program, const CommandLine& line) {
  using Action = CommandLine::Action;
  const std::string name(program);
  if (line.action == Action::kRefuse) {
    fuzz::Check(line.error.rfind(name + ": ", 0) == 0, "a refusal names the program");
    fuzz::Check(line.error.find('\n') == std::string::npos, "a refusal is one line");
    fuzz::Check(line.error.find("; try " + name + " --help") != std::string::npos,
                "a refusal points to --help");
    return;
  }
  if (line.action == Action::kWrite) {
    fuzz::Check(FormatOfName(line.output).has_value(), "--write names a format");
    fuzz::Check(line.scale >= 1 && line.scale <= 8, "the scale is 1..8");
  }
  fuzz::Check(line.window_scale >= 0 && line.window_scale <= 8, "the window's scale is 0..8");
  fuzz::Check(line.window_scale == 0 || (program == kWindowProgram && line.action == Action::kEdit),
              "only the window program's editing has a window scale");
  if (line.picture && (line.action == Action::kEdit || line.action == Action::kWrite)) {
    const auto format = FormatOfName(*line.picture);
    fuzz::Check(format.has_value() && *format != PictureFormat::kPng, "the picture is readable");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  std::vector<std::string_view> args;
  for (std::size_t start = 0; start <= input.size();) {
    const std::size_t end = std::min(input.find('\0', start), input.size());
    args.push_back(input.substr(start, end - start));
    start = end + 1;
  }
  for (const std::string_view program : {std::string_view("tesserae"), kWindowProgram})
    check_line(program, ParseCommandLine(program, args));
  return 0;
}

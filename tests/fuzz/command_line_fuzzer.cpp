// Feeds arbitrary argument lists (the input cut at NUL bytes) to the command line: it never
// crashes, a refusal is one line that points to --help, --write always names a format it writes,
// and a picture to edit always names one it reads.
#include <cstdint>
#include <string_view>
#include <vector>

#include "formats/picture.h"
#include "program/command_line.h"
#include "tests/fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  std::vector<std::string_view> args;
  for (std::size_t start = 0; start <= input.size();) {
    const std::size_t end = std::min(input.find('\0', start), input.size());
    args.push_back(input.substr(start, end - start));
    start = end + 1;
  }
  const CommandLine line = ParseCommandLine("tesserae", args);
  using Action = CommandLine::Action;
  if (line.action == Action::kRefuse) {
    fuzz::Check(line.error.rfind("tesserae: ", 0) == 0, "a refusal names the program");
    fuzz::Check(line.error.find('\n') == std::string::npos, "a refusal is one line");
    fuzz::Check(line.error.find("; try tesserae --help") != std::string::npos,
                "a refusal points to --help");
    return 0;
  }
  if (line.action == Action::kWrite) {
    fuzz::Check(FormatOfName(line.output).has_value(), "--write names a format");
    fuzz::Check(line.scale >= 1 && line.scale <= 8, "the scale is 1..8");
  }
  if (line.picture && (line.action == Action::kEdit || line.action == Action::kWrite)) {
    const auto format = FormatOfName(*line.picture);
    fuzz::Check(format.has_value() && *format != PictureFormat::kPng, "the picture is readable");
  }
  return 0;
}

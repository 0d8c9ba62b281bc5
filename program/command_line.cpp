#include "program/command_line.h"

CommandLine ParseCommandLine(std::string_view, std::span<const std::string_view>) {
  return {};
}

std::string UsageText(std::string_view program) {
  return std::string(program);
}

std::string VersionText(std::string_view program) {
  return std::string(program);
}

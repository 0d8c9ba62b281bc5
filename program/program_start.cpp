#include "program/program_start.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "program/command_line.h"
#include "program/named_picture.h"

int WindowStartScale = 0;

void (*StartFromCommandLine(std::string_view program, int argc, char** argv))() {
  // A file-size limit (ulimit -f) makes a write fail with EFBIG, which the keeping and --write
  // report and recover from, where its signal would end the program halfway through the write.
  std::signal(SIGXFSZ, SIG_IGN);
  const std::vector<std::string_view> args(argv + (argc > 0 ? 1 : 0), argv + argc);
  const CommandLine line = ParseCommandLine(program, args);
  switch (line.action) {
    case CommandLine::Action::kHelp:
      std::fputs(UsageText(program).c_str(), stdout);
      std::exit(std::fflush(stdout) == 0 ? 0 : 1);
    case CommandLine::Action::kVersion:
      std::fputs(VersionText(program).c_str(), stdout);
      std::exit(std::fflush(stdout) == 0 ? 0 : 1);
    case CommandLine::Action::kRefuse:
      std::fprintf(stderr, "%s\n", line.error.c_str());
      std::exit(2);
    case CommandLine::Action::kWrite: std::exit(ConvertPicture(line, program));
    case CommandLine::Action::kEdit: break;
  }
  WindowStartScale = line.window_scale;
  if (!line.picture) {
    // A drawing without a name is kept all the same, where the last line says.
    return !line.read_only && PrepareUntitledPicture(program) ? OpenNamedPicture : nullptr;
  }
  std::string error;
  if (!PrepareNamedPicture(program, *line.picture, line.read_only, error)) {
    const std::string name(program);
    SayOnStandardError(name + ": " + error);
    std::exit(1);
  }
  return OpenNamedPicture;
}

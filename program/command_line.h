// The command line of both programs: what the user asked for, read from the arguments alone (no
// file is looked at here), and the texts of --help and --version.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

inline constexpr std::string_view kWindowProgram = "tesserae-vga";

struct CommandLine {
  enum class Action { kEdit, kHelp, kVersion, kWrite, kRefuse };
  Action action = Action::kEdit;
  std::optional<std::string> picture;  // the picture named, if any
  std::string output;                  // --write OUT
  int scale = 1;                       // --scale N, for a .png
  int window_scale = 0;    // tesserae-vga's --scale N without --write: its window opens N times
                           // 720x540 (as large as the screen allows); 0 when not asked
  bool read_only = false;  // -R, --read-only
  std::string error;       // kRefuse: the line for standard error
};

// Reads the arguments after the program's name. The window program (kWindowProgram) also takes
// --scale without --write.
CommandLine ParseCommandLine(std::string_view program, std::span<const std::string_view> args);

// The usage, as --help prints it.
std::string UsageText(std::string_view program);
// The name and version, as --version prints it.
std::string VersionText(std::string_view program);

// A file name as it may be shown in a title or a message: bytes that would be taken as control
// characters, and bytes that are not UTF-8, become '?'. Async-signal-safe; out holds at most
// size - 1 bytes and a NUL.
void ShownName(std::string_view name, char* out, std::size_t size);

// Writes text as one line on standard error, shown as ShownName shows a name (a path in it may
// hold any byte).
void SayOnStandardError(std::string_view text);

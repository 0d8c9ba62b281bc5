#include "program/command_line.h"

#include <charconv>
#include <cstdio>

#include "formats/picture.h"

namespace {

// An argument as a message may quote it: one line, no control characters.
std::string shown(std::string_view arg) {
  std::string out(arg.size() + 1, '\0');
  ShownName(arg, out.data(), out.size());
  out.resize(std::char_traits<char>::length(out.data()));
  return out;
}

CommandLine refused(std::string_view program, const std::string& why) {
  CommandLine line;
  line.action = CommandLine::Action::kRefuse;
  line.error = std::string(program) + ": " + why + "; try " + std::string(program) + " --help";
  return line;
}

// An option's value: the rest after '=' in "--name=value", else the next argument.
std::optional<std::string_view> option_value(std::string_view arg, std::string_view name,
                                             std::span<const std::string_view> args,
                                             std::size_t& i) {
  if (arg.size() > name.size() && arg[name.size()] == '=') return arg.substr(name.size() + 1);
  if (i + 1 >= args.size()) return std::nullopt;
  return args[++i];
}

bool is_option(std::string_view arg, std::string_view name) {
  return arg == name || (arg.size() > name.size() && arg.substr(0, name.size()) == name &&
                         arg[name.size()] == '=');
}

}  // namespace

CommandLine ParseCommandLine(std::string_view program, std::span<const std::string_view> args) {
  CommandLine line;
  bool writing = false, scaled = false, options_ended = false;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string_view arg = args[i];
    if (!options_ended && arg.size() > 1 && arg[0] == '-') {
      if (arg == "--") {
        options_ended = true;
      } else if (arg == "-h" || arg == "--help") {
        line.action = CommandLine::Action::kHelp;
        return line;
      } else if (arg == "-V" || arg == "--version") {
        line.action = CommandLine::Action::kVersion;
        return line;
      } else if (arg == "-R" || arg == "--read-only") {
        line.read_only = true;
      } else if (is_option(arg, "--write")) {
        const auto value = option_value(arg, "--write", args, i);
        if (!value || value->empty()) return refused(program, "--write needs the file to write");
        if (writing) return refused(program, "--write is given twice");
        writing = true;
        line.output = std::string(*value);
      } else if (is_option(arg, "--scale")) {
        const auto value = option_value(arg, "--scale", args, i);
        int scale = 0;
        const char* end = value ? value->data() + value->size() : nullptr;
        if (!value || std::from_chars(value->data(), end, scale).ptr != end || scale < 1 ||
            scale > 8)
          return refused(program, "--scale needs a whole number from 1 to 8");
        line.scale = scale;
        scaled = true;
      } else {
        return refused(program, "unknown option '" + shown(arg) + "'");
      }
      continue;
    }
    if (line.picture) {
      return refused(program, "one picture at a time ('" + shown(*line.picture) + "' and '" +
                                  shown(arg) + "')");
    }
    line.picture = std::string(arg);
  }

  if (line.picture) {
    const auto format = FormatOfName(*line.picture);
    if (!format || *format == PictureFormat::kPng) {
      return refused(program, "'" + shown(*line.picture) +
                                  "' is not a picture it reads: the name must end in .ans, .asc, "
                                  ".idf, .bin or .xb");
    }
  }
  if (writing) {
    const auto format = FormatOfName(line.output);
    if (!format) {
      return refused(program, "'" + shown(line.output) +
                                  "' names no format it writes: the name must end in .ans, .asc, "
                                  ".idf, .bin, .xb or .png");
    }
    if (scaled && *format != PictureFormat::kPng) return refused(program, "--scale is for a .png");
    line.action = CommandLine::Action::kWrite;
  } else if (scaled && program == kWindowProgram) {
    line.window_scale = line.scale;
    line.scale = 1;
  } else if (scaled) {
    return refused(program, "--scale is for --write with a .png");
  }
  return line;
}

std::string UsageText(std::string_view program) {
  const std::string name(program);
  const bool window = program == kWindowProgram;
  const std::string scale_alone =
      window ? "                     alone: the window opens N times 720x540, or as large as\n"
               "                     the screen allows (1 to 8)\n"
             : "";
  return "Usage: " + name + (window ? " [-R] [--scale N] [PICTURE]\n" : " [-R] [PICTURE]\n") +
         "       " + name + " --write OUT [--scale N] [PICTURE]\n" +
         "\n"
         "Edits a colour text-mode picture (ANSI art) of 80 x 300 cells. PICTURE is kept as it is\n"
         "edited: every change reaches the file within a second, and on every way out.\n"
         "The format comes from the name's extension: .ans, .asc, .idf, .bin or .xb. A PICTURE\n"
         "that does not exist yet is made at the first change. Without PICTURE a drawing is\n"
         "kept as untitled-YYYYMMDD-HHMMSS.ans in $XDG_STATE_HOME/tesserae/, and the last line\n"
         "says where; with -R and no PICTURE nothing is kept.\n"
         "\n"
         "  -R, --read-only    open PICTURE without keeping it\n"
         "      --write OUT    write PICTURE (or an empty picture) to OUT in the format of OUT's\n"
         "                     extension (.ans, .asc, .idf, .bin, .xb or .png) and end, without\n"
         "                     starting the editor\n"
         "      --scale N      with --write to a .png: N times as wide and as tall (1 to 8)\n" +
         scale_alone +
         "  -h, --help         show this and end\n"
         "  -V, --version      show the version and end\n"
         "\n"
         "The file is replaced whole at every keeping, never half-written; its first version is\n"
         "kept beside it as PICTURE~. A file changed by another program meanwhile is left alone:\n"
         "the picture goes to NAME-1.EXT. A picture that cannot be kept goes to a recovery file "
         "in\n"
         "$XDG_STATE_HOME/tesserae/ (~/.local/state/tesserae/).\n";
}

std::string VersionText(std::string_view program) {
  return std::string(program) + " 1.0\n";
}

void ShownName(std::string_view name, char* out, std::size_t size) {
  if (size == 0) return;
  std::size_t n = 0;
  auto put = [&](char c) {
    if (n + 1 < size) out[n++] = c;
  };
  for (std::size_t i = 0; i < name.size();) {
    const auto b = static_cast<unsigned char>(name[i]);
    if (b >= 0x20 && b < 0x7F) {
      put(static_cast<char>(b));
      ++i;
      continue;
    }
    // A whole UTF-8 character of two to four bytes, not a C1 control (U+0080..U+009F).
    std::size_t length = b >= 0xC2 && b <= 0xDF   ? 2
                         : b >= 0xE0 && b <= 0xEF ? 3
                         : b >= 0xF0 && b <= 0xF4 ? 4
                                                  : 0;
    bool whole = length > 0 && i + length <= name.size();
    for (std::size_t k = 1; whole && k < length; ++k)
      whole = (static_cast<unsigned char>(name[i + k]) & 0xC0) == 0x80;
    if (whole && b == 0xC2 && static_cast<unsigned char>(name[i + 1]) < 0xA0) whole = false;
    if (!whole) {
      put('?');
      ++i;
      continue;
    }
    for (std::size_t k = 0; k < length; ++k) put(name[i + k]);
    i += length;
  }
  out[n] = '\0';
}

void SayOnStandardError(std::string_view text) {
  const std::string line = shown(text) + "\n";
  std::fwrite(line.data(), 1, line.size(), stderr);
}

// Turns the drawings of the built-in screens (display/art/*.txt) into their crunched bytes, as the
// C++ source display/screen_data.cpp. From the repository's root, after a build into <build>:
//   <build>/tools/crunch_art display/art/title_screen.txt TitleScreenData
//                            display/art/help_screen.txt HelpScreenData > display/screen_data.cpp
// (one command line).
// The notation of a drawing is described at the top of each drawing.
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "platform/pc/cp437.h"

namespace {

constexpr int kColumns = 80;
constexpr int kRows = 25;

struct ScreenCell {
  std::uint8_t character;
  std::uint8_t attribute;
};

// A drawing read: the attribute of the first row, and each row's cells up to its last non-space.
struct Drawing {
  std::uint8_t first_attribute = 0;
  std::vector<std::vector<ScreenCell>> rows;
};

[[noreturn]] void Fail(const std::string& where, const std::string& message) {
  std::cerr << "crunch_art: " << where << ": " << message << "\n";
  std::exit(1);
}

std::optional<std::uint8_t> parse_hex_byte(std::string_view text) {
  if (text.size() != 2) return std::nullopt;
  int value = 0;
  for (char c : text) {
    int digit;
    if (c >= '0' && c <= '9') {
      digit = c - '0';
    } else if (c >= 'A' && c <= 'F') {
      digit = c - 'A' + 10;
    } else if (c >= 'a' && c <= 'f') {
      digit = c - 'a' + 10;
    } else {
      return std::nullopt;
    }
    value = value * 16 + digit;
  }
  return static_cast<std::uint8_t>(value);
}

Drawing read_drawing(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) Fail(path, "cannot be read");
  Drawing drawing;
  std::optional<std::uint8_t> attribute;
  std::string line;
  int line_number = 0;
  while (std::getline(in, line)) {
    ++line_number;
    const std::string where = path + ":" + std::to_string(line_number);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (!line.empty() && line[0] == '#') continue;
    const auto bar = line.find('|');
    if (bar == std::string::npos) Fail(where, "a row needs its '|'");
    std::string prefix = line.substr(0, bar);
    while (!prefix.empty() && prefix.back() == ' ') prefix.pop_back();
    while (!prefix.empty() && prefix.front() == ' ') prefix.erase(0, 1);
    if (!prefix.empty()) {
      attribute = parse_hex_byte(prefix);
      if (!attribute) Fail(where, "the attribute before '|' must be two hex digits");
    }
    if (!attribute) Fail(where, "the first row must give its attribute");
    if (drawing.rows.empty()) drawing.first_attribute = *attribute;

    std::vector<ScreenCell> cells;
    std::string_view text = std::string_view(line).substr(bar + 1);
    while (!text.empty()) {
      if (text.size() >= 4 && text[0] == '{' && text[3] == '}') {
        if (const auto switched = parse_hex_byte(text.substr(1, 2))) {
          attribute = switched;
          text.remove_prefix(4);
          continue;
        }
      }
      const auto decoded = DecodeUtf8(text);
      if (!decoded) Fail(where, "not valid UTF-8");
      const auto byte = UnicodeToCp437(decoded->character);
      if (!byte) Fail(where, "a character with no code page 437 glyph");
      cells.push_back({*byte, *attribute});
      text.remove_prefix(decoded->length);
    }
    while (!cells.empty() && cells.back().character == ' ') cells.pop_back();
    if (cells.size() > kColumns) Fail(where, "a row is wider than 80 columns");
    drawing.rows.push_back(cells);
  }
  if (drawing.rows.size() != kRows) Fail(path, "a drawing has exactly 25 rows");
  return drawing;
}

// The codes that turn the decoder's attribute from `from` into `to`: a foreground code sets bits
// 0-3 and clears the blink bit, a background code sets bits 4-6, 1Bh flips the blink bit.
void change_attribute(std::uint8_t from, std::uint8_t to, std::vector<std::uint8_t>& out) {
  std::uint8_t now = from;
  if ((now & 0x0F) != (to & 0x0F) || ((now & 0x80) && !(to & 0x80))) {
    out.push_back(to & 0x0F);
    now = static_cast<std::uint8_t>((now & 0x70) | (to & 0x0F));
  }
  if ((now & 0x70) != (to & 0x70))
    out.push_back(static_cast<std::uint8_t>(0x10 + ((to >> 4) & 0x07)));
  if ((now & 0x80) != (to & 0x80)) out.push_back(0x1B);
}

// count cells of one character: single-byte codes where they are no longer, runs otherwise, and
// a run for every character below 1Ch, which has no single-byte code.
void emit_run(std::uint8_t character, int count, std::vector<std::uint8_t>& out) {
  while (count > 0) {
    const int part = count > 256 ? 256 : count;
    count -= part;
    if (character == ' ' && part > 2) {
      out.insert(out.end(), {0x19, static_cast<std::uint8_t>(part - 1)});
    } else if (character < 0x1C || part > 3) {
      out.insert(out.end(), {0x1A, static_cast<std::uint8_t>(part - 1), character});
    } else {
      out.insert(out.end(), static_cast<std::size_t>(part), character);
    }
  }
}

std::vector<std::uint8_t> crunch(const Drawing& drawing) {
  std::vector<std::uint8_t> out;
  // The screen opens by setting its colours in full, though the decoder starts at 00h.
  std::uint8_t attribute = drawing.first_attribute;
  out.push_back(attribute & 0x0F);
  out.push_back(static_cast<std::uint8_t>(0x10 + ((attribute >> 4) & 0x07)));
  if (attribute & 0x80) out.push_back(0x1B);
  int row = 0;  // the decoder's line start
  for (int r = 0; r < kRows; ++r) {
    const auto& cells = drawing.rows[r];
    if (cells.empty()) continue;
    for (; row < r; ++row) out.push_back(0x18);
    for (std::size_t i = 0; i < cells.size();) {
      std::size_t end = i + 1;
      while (end < cells.size() && cells[end].character == cells[i].character &&
             cells[end].attribute == cells[i].attribute) {
        ++end;
      }
      change_attribute(attribute, cells[i].attribute, out);
      attribute = cells[i].attribute;
      emit_run(cells[i].character, static_cast<int>(end - i), out);
      i = end;
    }
  }
  return out;
}

std::string base_name(const std::string& path) {
  const auto slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3 || argc % 2 != 1) {
    std::cerr << "usage: crunch_art drawing.txt DataName [drawing.txt DataName ...]\n";
    return 2;
  }
  std::ostringstream names;
  std::ostringstream arrays;
  std::ostringstream spans;
  for (int i = 1; i < argc; i += 2) {
    const std::string path = argv[i];
    const std::string name = argv[i + 1];
    const auto bytes = crunch(read_drawing(path));
    if (bytes.size() > 0xFFFF) Fail(path, "more than 65535 bytes of data");
    names << (i > 1 ? ", " : "") << base_name(path);
    arrays << "// " << base_name(path) << ", " << bytes.size() << " bytes.\n";
    arrays << "constexpr std::uint8_t k" << name << "[] = {";
    for (std::size_t b = 0; b < bytes.size(); ++b) {
      char hex[8];
      std::snprintf(hex, sizeof hex, "0x%02X", bytes[b]);
      arrays << (b % 12 == 0 ? "\n    " : " ") << hex << ",";
    }
    arrays << "\n};\n\n";
    spans << "const CrunchedScreen " << name << " = k" << name << ";\n";
  }
  std::cout << "// The built-in screens in the crunched format, made by tools/crunch_art from the "
               "drawings\n"
            << "// in display/art/ (" << names.str()
            << "). Not to be edited: change a drawing and\n"
            << "// run the tool again, as its first lines say.\n"
            << "// clang-format off\n"
            << "#include \"display/screen_data.h\"\n\n"
            << "namespace {\n\n"
            << arrays.str() << "}  // namespace\n\n"
            << spans.str();
  return 0;
}

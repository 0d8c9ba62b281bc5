#include "loading/ansi_reader.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <string_view>

#include "canvas/canvas.h"
#include "platform/console.h"
#include "platform/pc/dos_files.h"

namespace {

constexpr int kDialogLastRow = 199;  // the Load File dialog's reading stops once the row gets here
constexpr int kRowWidth = 80;        // a printable byte at this column wraps first
constexpr std::string_view kFinalCharacters = "ABCDHJKLMN@PRfsuhm";

// The reader's state for one file.
struct AnsiState {
  std::int16_t column = 0;
  std::int16_t row = 0;
  std::uint8_t foreground = 7;
  std::uint8_t background = 0;
  bool bold = false;
  std::uint8_t saved_column = 0;  // a 'u' before any 's' goes to the top-left corner
  std::uint8_t saved_row = 0;
};

// The escape sequence being read: its bytes, the final character included when it fitted.
struct ParameterText {
  std::array<char, 255> bytes{};
  int length = 0;
  std::string_view View() const { return {bytes.data(), static_cast<std::size_t>(length)}; }
};

// A table of the final characters, looked up for every byte of every sequence.
constexpr std::array<bool, 256> kIsFinal = [] {
  std::array<bool, 256> table{};
  for (char c : kFinalCharacters) table[static_cast<std::uint8_t>(c)] = true;
  return table;
}();

bool is_final_character(std::uint8_t b) {
  return kIsFinal[b];
}

// The whole text as one integer: leading spaces, an optional sign, decimal digits or '$' and
// hexadecimal digits, within the signed 32-bit range; anything else is 0.
std::int32_t number_value(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size() && text[i] == ' ') ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  int base = 10;
  if (i < text.size() && text[i] == '$') {
    base = 16;
    ++i;
  }
  if (i == text.size()) return 0;
  constexpr std::int64_t kLimit = std::int64_t{1} << 31;  // magnitude of the most negative value
  std::int64_t magnitude = 0;
  for (; i < text.size(); ++i) {
    const char c = text[i];
    int digit;
    if (c >= '0' && c <= '9') {
      digit = c - '0';
    } else if (base == 16 && c >= 'A' && c <= 'F') {
      digit = c - 'A' + 10;
    } else if (base == 16 && c >= 'a' && c <= 'f') {
      digit = c - 'a' + 10;
    } else {
      return 0;
    }
    magnitude = magnitude * base + digit;
    if (magnitude > kLimit) return 0;
  }
  if (!negative && magnitude == kLimit) return 0;
  return static_cast<std::int32_t>(negative ? -magnitude : magnitude);
}

// Takes the next parameter off the front of rest: the text up to the next ';', or up to the final
// character when no ';' is left; the parameter and the character after it are removed. When the
// final character did not fit into the text, the remainder is one empty parameter.
std::uint8_t take_parameter(std::string_view& rest, bool final_fitted) {
  std::string_view parameter;
  const std::size_t semicolon = rest.find(';');
  if (semicolon != std::string_view::npos) {
    parameter = rest.substr(0, semicolon);
    rest.remove_prefix(semicolon + 1);
  } else if (final_fitted) {
    parameter = rest.substr(0, rest.size() - 1);
    rest = {};
  } else {
    rest = {};
  }
  return static_cast<std::uint8_t>(number_value(parameter));  // its low 8 bits
}

void apply_rendition(AnsiState& state, std::uint8_t v) {
  if (v == 0) {
    state.foreground = 7;
    state.background = 0;
    state.bold = false;
  } else if (v == 1) {
    state.bold = true;
    if (state.foreground <= 7) state.foreground += 8;
  } else if (v >= 30 && v <= 37) {
    state.foreground = static_cast<std::uint8_t>(AnsiColourMap[v - 30] + (state.bold ? 8 : 0));
  } else if (v >= 40 && v <= 47) {
    state.background = AnsiColourMap[v - 40];
  }
}

// Positions are signed 16-bit; one that would go left of column 0 or above row 0 is held there.
std::int16_t held_position(std::int64_t value) {
  if (value < 0) return 0;
  const auto wrapped = static_cast<std::int16_t>(static_cast<std::uint16_t>(value & 0xFFFF));
  return wrapped < 0 ? std::int16_t{0} : wrapped;
}

void act_on_sequence(AnsiState& state, const ParameterText& text, std::uint8_t final_character) {
  const bool final_fitted =
      text.length > 0 && static_cast<std::uint8_t>(text.bytes[text.length - 1]) == final_character;
  const std::int32_t count = number_value(text.View().substr(0, text.length - 1));
  std::string_view rest = text.View();
  switch (final_character) {
    case 'A': state.row = held_position(state.row - 1); break;
    case 'B': state.row = held_position(state.row + 1); break;
    case 'C': state.column = held_position(std::int64_t{state.column} + count); break;
    case 'D': state.column = held_position(std::int64_t{state.column} - count); break;
    case 'H': {
      const std::uint8_t row = rest.empty() ? 0 : take_parameter(rest, final_fitted);
      const std::uint8_t column = rest.empty() ? 0 : take_parameter(rest, final_fitted);
      state.row = row;
      state.column = column;
      break;
    }
    case 's':
      state.saved_column = static_cast<std::uint8_t>(state.column);
      state.saved_row = static_cast<std::uint8_t>(state.row);
      break;
    case 'u':
      state.column = state.saved_column;
      state.row = state.saved_row;
      break;
    case 'm': do { apply_rendition(state, take_parameter(rest, final_fitted));
      } while (!rest.empty());
      break;
    default:  // J K L M N @ P R f h: consumed, no effect
      break;
  }
}

// No picture needs this many bytes (200 rows of 80 cells, each with a colour sequence of its own,
// take a few hundred kilobytes). Reading stops here as at the end of the file: nothing reads keys
// while a picture loads, and a file of bytes that store nothing (gigabytes of a sparse file's
// zeros, or an ESC and a parameter text without end) would otherwise hold the editor for minutes.
constexpr std::uint64_t kMostBytesRead = std::uint64_t{16} << 20;

// Reads one byte; false once the file has none left (or cannot be read), or enough was read.
bool next_byte(DosFile& file, std::uint8_t& b) {
  if (file.position >= kMostBytesRead) return false;
  ReadByte(file, b);
  return LastIoError() == 0;
}

// Reads the rest of an escape sequence after its ESC and acts on it; false when the file ends
// inside it.
bool read_escape_sequence(DosFile& file, AnsiState& state) {
  std::uint8_t b;
  if (!next_byte(file, b)) return false;  // the '[' or whatever stands there
  ParameterText text;
  do {
    if (!next_byte(file, b)) return false;
    if (text.length < static_cast<int>(text.bytes.size()))
      text.bytes[text.length++] = static_cast<char>(b);
  } while (!is_final_character(b));
  act_on_sequence(state, text, b);
  return true;
}

// last_row: the lowest row a cell may go to (never past the picture's rows).
void store_cell(const AnsiState& state, std::uint8_t b, int last_row) {
  if (state.column < 0 || state.column >= kCanvasColumns || state.row < 0 || state.row > last_row)
    return;
  const auto attribute = static_cast<std::uint8_t>(state.background * 16 + state.foreground);
  Canvas[state.column][state.row] = MakeScreenCell(b, attribute);
}

constexpr std::string_view kProgressTail = "                                                     ";
static_assert(kProgressTail.size() == 53);

void write_progress_line(int row) {
  SetOutputPos(1, 25);
  WriteText("Processing Line: ");
  WriteNumber(row);
  WriteText(kProgressTail);
}

// Reads from the open file until the row reaches stop_row; cells go to rows up to stop_row, but
// never past the picture's last row.
void read_picture(DosFile& file, int stop_row) {
  const int last_row = std::min(stop_row, kPictureRows - 1);
  AnsiState state;
  std::uint8_t b;
  while (next_byte(file, b)) {
    if (b == 0x1B) {
      if (!read_escape_sequence(file, state)) break;
    } else if (b >= 0x20) {
      if (state.column >= kRowWidth) {
        state.column = 0;
        ++state.row;
      }
      store_cell(state, b, last_row);
      ++state.column;
    } else if (b == 0x0D) {
      ++state.row;
      state.column = 0;
      write_progress_line(state.row);
    }
    if (state.row >= stop_row || AtEndOfFile(file)) break;
  }
}

}  // namespace

void ReadAnsiFile(const ShortString& name) {
  DosFile file;
  LastIoError();  // nothing left over from elsewhere may count as this file's failure
  OpenExisting(file, name.View());
  if (LastIoError() != 0) {
    WriteText(kInvalidFilenameMessage);
    DelayMs(500);
    return;
  }
  read_picture(file, kDialogLastRow);
  CloseFile(file);
}

void ReadAnsiPicture(std::span<const std::uint8_t> bytes) {
  DosFile file;
  LastIoError();
  OpenMemory(file, bytes);
  read_picture(file, kPictureRows);
  CloseFile(file);
  LastIoError();  // the end of the bytes is the end of the picture, not a failure
}

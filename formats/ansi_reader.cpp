#include "formats/ansi_reader.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <string_view>

namespace {

constexpr int kRowWidth = 80;  // a printable byte at this column wraps first
constexpr std::string_view kFinalCharacters = "ABCDHJKLMN@PRfsuhm";

// No picture needs this many bytes (200 rows of 80 cells, each with a colour sequence of its own,
// take a few hundred kilobytes). Reading stops here as at the end of the file: nothing reads keys
// while a picture loads, and a file of bytes that store nothing (gigabytes of a sparse file's
// zeros, or an ESC and a parameter text without end) would otherwise hold the editor for minutes.
constexpr std::uint64_t kMostBytesRead = std::uint64_t{16} << 20;

// A table of the final characters, looked up for every byte of every sequence.
constexpr std::array<bool, 256> kIsFinal = [] {
  std::array<bool, 256> table{};
  for (char c : kFinalCharacters) table[static_cast<std::uint8_t>(c)] = true;
  return table;
}();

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

void apply_rendition(AnsiReader& reader, std::uint8_t v) {
  if (v == 0) {
    reader.foreground = 7;
    reader.background = 0;
    reader.bold = false;
  } else if (v == 1) {
    reader.bold = true;
    if (reader.foreground <= 7) reader.foreground += 8;
  } else if (v >= 30 && v <= 37) {
    reader.foreground = static_cast<std::uint8_t>(AnsiColourMap[v - 30] + (reader.bold ? 8 : 0));
  } else if (v >= 40 && v <= 47) {
    reader.background = AnsiColourMap[v - 40];
  }
}

// Positions are signed 16-bit; one that would go left of column 0 or above row 0 is held there.
std::int16_t held_position(std::int64_t value) {
  if (value < 0) return 0;
  const auto wrapped = static_cast<std::int16_t>(static_cast<std::uint16_t>(value & 0xFFFF));
  return wrapped < 0 ? std::int16_t{0} : wrapped;
}

void act_on_sequence(AnsiReader& reader, std::uint8_t final_character) {
  const std::string_view text(reader.parameters.data(),
                              static_cast<std::size_t>(reader.parameter_length));
  const bool final_fitted =
      !text.empty() && static_cast<std::uint8_t>(text.back()) == final_character;
  const std::int32_t count = number_value(text.substr(0, text.size() - 1));
  std::string_view rest = text;
  switch (final_character) {
    case 'A': reader.row = held_position(reader.row - 1); break;
    case 'B': reader.row = held_position(reader.row + 1); break;
    case 'C': reader.column = held_position(std::int64_t{reader.column} + count); break;
    case 'D': reader.column = held_position(std::int64_t{reader.column} - count); break;
    case 'H': {
      const std::uint8_t row = rest.empty() ? 0 : take_parameter(rest, final_fitted);
      const std::uint8_t column = rest.empty() ? 0 : take_parameter(rest, final_fitted);
      reader.row = row;
      reader.column = column;
      break;
    }
    case 's':
      reader.saved_column = static_cast<std::uint8_t>(reader.column);
      reader.saved_row = static_cast<std::uint8_t>(reader.row);
      break;
    case 'u':
      reader.column = reader.saved_column;
      reader.row = reader.saved_row;
      break;
    case 'm': do { apply_rendition(reader, take_parameter(rest, final_fitted));
      } while (!rest.empty());
      break;
    default:  // J K L M N @ P R f h: consumed, no effect
      break;
  }
}

// Cells go to rows up to the stop row, but never past the picture's last row.
void store_cell(const AnsiReader& reader, std::uint8_t b, PictureCells& cells) {
  const int last_row = std::min<int>(reader.stop_row, kPictureRows - 1);
  if (reader.column < 0 || reader.column >= kCanvasColumns || reader.row < 0 ||
      reader.row > last_row)
    return;
  const auto attribute = static_cast<std::uint8_t>(reader.background * 16 + reader.foreground);
  cells[reader.column][reader.row] = MakeScreenCell(b, attribute);
}

void read_text_byte(AnsiReader& reader, std::uint8_t b, PictureCells& cells) {
  if (b == 0x1B) {
    reader.step = AnsiReader::Step::kAfterEscape;
  } else if (b >= 0x20) {
    if (reader.column >= kRowWidth) {
      reader.column = 0;
      ++reader.row;
    }
    store_cell(reader, b, cells);
    ++reader.column;
  } else if (b == 0x0D) {
    ++reader.row;
    reader.column = 0;
    AnsiReading& reading = reader.reading;
    ++reading.carriage_returns;
    reading.last_return_row = reader.row;
    reading.highest_return_row = std::max<int>(reading.highest_return_row, reader.row);
  }
}

// One byte of a sequence's parameter text, up to and with its final character.
void read_parameter_byte(AnsiReader& reader, std::uint8_t b) {
  if (reader.parameter_length < static_cast<int>(reader.parameters.size()))
    reader.parameters[reader.parameter_length++] = static_cast<char>(b);
  if (!kIsFinal[b]) return;
  act_on_sequence(reader, b);
  reader.step = AnsiReader::Step::kText;
}

}  // namespace

void StartAnsiReading(AnsiReader& reader, AnsiStop stop) {
  reader = AnsiReader{};
  reader.stop_row = static_cast<std::int16_t>(stop);
}

bool ReadAnsiBytes(AnsiReader& reader, std::span<const std::uint8_t> bytes, PictureCells& cells) {
  for (const std::uint8_t b : bytes) {
    if (reader.step == AnsiReader::Step::kDone) break;
    if (reader.bytes_read >= kMostBytesRead) {
      reader.step = AnsiReader::Step::kDone;
      break;
    }
    ++reader.bytes_read;
    switch (reader.step) {
      case AnsiReader::Step::kText: read_text_byte(reader, b, cells); break;
      case AnsiReader::Step::kAfterEscape:  // the '[' or whatever stands there
        reader.parameter_length = 0;
        reader.step = AnsiReader::Step::kParameters;
        break;
      case AnsiReader::Step::kParameters: read_parameter_byte(reader, b); break;
      case AnsiReader::Step::kDone: break;
    }
    // The row moves only once a byte or a whole sequence is read, and is looked at then.
    if (reader.step == AnsiReader::Step::kText && reader.row >= reader.stop_row)
      reader.step = AnsiReader::Step::kDone;
  }
  if (reader.bytes_read >= kMostBytesRead) reader.step = AnsiReader::Step::kDone;
  return reader.step != AnsiReader::Step::kDone;
}

AnsiReading ReadAnsiPicture(std::span<const std::uint8_t> bytes, AnsiStop stop,
                            PictureCells& cells) {
  AnsiReader reader;
  StartAnsiReading(reader, stop);
  ReadAnsiBytes(reader, bytes, cells);
  return reader.reading;
}

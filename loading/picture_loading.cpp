#include "loading/picture_loading.h"

#include <array>
#include <cstdint>
#include <string_view>

#include "canvas/canvas.h"
#include "display/palette.h"
#include "formats/ansi_reader.h"
#include "formats/idf_reader.h"
#include "platform/pc/console.h"
#include "platform/pc/dos_files.h"
#include "platform/pc/vga_dac.h"

namespace {

constexpr std::string_view kProgressTail = "                                                     ";
static_assert(kProgressTail.size() == 53);

int digits(int n) {
  int count = 1;
  while (n >= 10) {
    n /= 10;
    ++count;
  }
  return count;
}

void write_progress_line(int row) {
  SetOutputPos(1, 25);
  WriteText("Processing Line: ");
  WriteNumber(row);
  WriteText(kProgressTail);
}

// Each carriage return wrote its line over the one before, with nothing shown in between: what
// stays is the last line, and past its end the spaces of a longer one, if any came before it.
void show_progress(const AnsiReading& reading) {
  if (reading.carriage_returns == 0) return;
  if (digits(reading.highest_return_row) > digits(reading.last_return_row))
    write_progress_line(reading.highest_return_row);
  write_progress_line(reading.last_return_row);
}

void take_header(const IdfReading& reading) {
  if (!reading.header_read) return;
  FirstColumn = reading.limits.first_column;
  FirstViewRow = reading.limits.first_view_row;
  LastColumn = reading.limits.last_column;
  LastViewRow = reading.limits.last_view_row;
  for (int k = 0; k < 16; ++k) {
    SetDacEntry(AttributePaletteRegisters[k], DefaultPalette[k].red, DefaultPalette[k].green,
                DefaultPalette[k].blue);
  }
}

// The next bytes of an open file, as many as fit in piece; fewer at its end (or on a failure).
std::span<const std::uint8_t> next_piece(DosFile& file, std::span<std::uint8_t> piece) {
  std::size_t size = 0;
  while (size < piece.size() && !AtEndOfFile(file)) {
    ReadByte(file, piece[size]);
    if (LastIoError() != 0) break;
    ++size;
  }
  return piece.first(size);
}

// Opens the named file; false, with the file closed, when it cannot be.
bool open_file(DosFile& file, const ShortString& name) {
  LastIoError();  // nothing left over from elsewhere may count as this file's failure
  OpenExisting(file, name.View());
  return LastIoError() == 0;
}

}  // namespace

void LoadAnsiFile(const ShortString& name) {
  DosFile file;
  if (!open_file(file, name)) {
    WriteText(kInvalidFilenameMessage);
    DelayMs(500);
    return;
  }
  AnsiReader reader;
  StartAnsiReading(reader, AnsiStop::kAtRow199);
  std::array<std::uint8_t, kDosFileBufferSize> piece;
  for (auto bytes = next_piece(file, piece); !bytes.empty(); bytes = next_piece(file, piece)) {
    if (!ReadAnsiBytes(reader, bytes, Canvas)) break;
  }
  CloseFile(file);
  show_progress(reader.reading);
}

void LoadIdfFile(const ShortString& name) {
  DosFile file;
  if (!open_file(file, name)) return;
  IdfReader reader;
  StartIdfReading(reader);
  std::array<std::uint8_t, kDosFileBufferSize> piece;
  for (auto bytes = next_piece(file, piece); !bytes.empty(); bytes = next_piece(file, piece)) {
    if (!ReadIdfBytes(reader, bytes, Canvas)) break;
  }
  CloseFile(file);
  take_header(reader.reading);
}

void LoadAnsiBytes(std::span<const std::uint8_t> bytes) {
  show_progress(ReadAnsiPicture(bytes, AnsiStop::kAtRow300, Canvas));
}

void LoadIdfBytes(std::span<const std::uint8_t> bytes) {
  take_header(ReadIdfPicture(bytes, Canvas));
}

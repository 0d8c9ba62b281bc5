#include "formats/ansi_writer.h"

#include <array>
#include <cstdint>

#include "platform/pc/decimal.h"

namespace {

constexpr int kLastColumn = kCanvasColumns - 1;
constexpr std::uint8_t kCarriageReturn = 0x0D;
constexpr std::uint8_t kLineFeed = 0x0A;
constexpr std::string_view kReset = "\x1B[0m";

// The SGR colour number of each VGA colour index (the map is its own inverse).
constexpr std::array<char, 8> kSgrColour = {'0', '4', '2', '6', '1', '5', '3', '7'};

// The colours a reader holds after the sequences so far. Bold is foreground 8..15: every reader
// turns it on by adding 8, and only SGR 0 turns it off.
struct SgrState {
  std::uint8_t foreground = 7;  // 0..15
  std::uint8_t background = 0;  // 0..7
  bool blink = false;
};

// One SGR's parameters, "0;1;5;37;44" at the longest.
struct Parameters {
  std::array<char, 16> text{};
  std::size_t length = 0;

  void Add(char a, char b = 0) {
    if (length > 0) text[length++] = ';';
    text[length++] = a;
    if (b != 0) text[length++] = b;
  }
};

// The parameters that turn state into the attribute without a reset; false when that needs bold
// or blink turned off, which only a reset does.
bool changes_only(const SgrState& state, std::uint8_t attribute, Parameters& p) {
  const int foreground = attribute & 0x0F, background = attribute >> 4 & 0x07;
  const bool blink = (attribute & 0x80) != 0;
  if ((state.foreground >= 8 && foreground < 8) || (state.blink && !blink)) return false;
  int held = state.foreground;
  if (foreground >= 8 && held < 8) {
    p.Add('1');
    held += 8;
  }
  if (blink && !state.blink) p.Add('5');
  if (held != foreground) p.Add('3', kSgrColour[foreground & 7]);
  if (background != state.background) p.Add('4', kSgrColour[background]);
  return true;
}

// The parameters of a reset followed by what differs from light grey on black.
void from_reset(std::uint8_t attribute, Parameters& p) {
  const int foreground = attribute & 0x0F, background = attribute >> 4 & 0x07;
  p.Add('0');
  if (foreground >= 8) p.Add('1');
  if ((attribute & 0x80) != 0) p.Add('5');
  if ((foreground & 7) != 7) p.Add('3', kSgrColour[foreground & 7]);
  if (background != 0) p.Add('4', kSgrColour[background]);
}

// Sends the shorter way from state to the attribute, nothing when they agree.
void change_colours(ByteSink& sink, SgrState& state, std::uint8_t attribute) {
  Parameters changes, reset;
  from_reset(attribute, reset);
  const Parameters* chosen = &reset;
  if (changes_only(state, attribute, changes)) {
    if (changes.length == 0) return;
    if (changes.length <= reset.length) chosen = &changes;
  }
  sink.Put("\x1B[");
  for (std::size_t i = 0; i < chosen->length; ++i)
    sink.Put(static_cast<std::uint8_t>(chosen->text[i]));
  sink.Put('m');
  state.foreground = attribute & 0x0F;
  state.background = attribute >> 4 & 0x07;
  state.blink = (attribute & 0x80) != 0;
}

void put_number(ByteSink& sink, int n) {
  sink.Put(Decimal(n).View());
}

void put_cursor_forward(ByteSink& sink, int n) {
  sink.Put("\x1B[");
  put_number(sink, n);  // always with its number: our reader moves 0 for ESC[C
  sink.Put('C');
}

// The column of the row's last drawn cell, -1 when it has none.
int last_drawn_column(const PictureCells& cells, int row) {
  for (int column = kLastColumn; column >= 0; --column) {
    if (cells[column][row] != 0) return column;
  }
  return -1;
}

void put_cell(ByteSink& sink, SgrState& state, Cell cell, WriteReport& report) {
  std::uint8_t character = CellCharacter(cell);
  const std::uint8_t attribute = CellAttribute(cell);
  if (character < 0x20) {
    // Readers disagree on these (ours skips them, others draw some, act on others).
    character = ' ';
    ++report.control_cells;
  }
  if ((attribute & 0x80) != 0) ++report.blink_cells;
  change_colours(sink, state, attribute);
  sink.Put(character);
}

void put_ansi_row(const PictureCells& cells, int row, ByteSink& sink, SgrState& state,
                  WriteReport& report) {
  const int last = last_drawn_column(cells, row);
  int column = 0;
  while (column <= last) {
    if (cells[column][row] != 0) {
      put_cell(sink, state, cells[column][row], report);
      ++column;
      continue;
    }
    int next = column;
    while (cells[next][row] == 0) ++next;  // stops at last at the latest
    if (next < kLastColumn) {
      put_cursor_forward(sink, next - column);
      column = next;
      continue;
    }
    // Moving forward to the last column wraps or clamps in some readers: the cursor goes to 78
    // and the empty cell there is drawn as a black space.
    if (column < kLastColumn - 1) put_cursor_forward(sink, kLastColumn - 1 - column);
    put_cell(sink, state, MakeScreenCell(' ', 0), report);
    ++report.black_space_cells;
    column = kLastColumn;
  }
}

void put_crlf(ByteSink& sink) {
  sink.Put(kCarriageReturn);
  sink.Put(kLineFeed);
}

}  // namespace

void WriteAnsiPicture(const PictureCells& cells, const SauceRecord& sauce, ByteSink& sink,
                      WriteReport& report) {
  report = {};
  const std::size_t start = sink.size;
  const int height = PictureHeight(cells);
  SgrState state;
  sink.Put(kReset);
  for (int row = 0; row < height; ++row) {
    put_ansi_row(cells, row, sink, state, report);
    if (row == height - 1) break;
    if (cells[kLastColumn][row] == 0) {
      put_crlf(sink);
    } else if (cells[0][row + 1] == 0) {
      // After a full row a reader that wraps at column 80 is on the next row already and ignores
      // CR, ours goes there on the CR: an LF would move the first kind one row further.
      sink.Put(kCarriageReturn);
    }
    // else the next row's first cell wraps in every reader, terminals included.
  }
  sink.Put(kReset);
  put_crlf(sink);
  PutSauce(sink, sauce, sink.size - start,
           {1, 1, kCanvasColumns, static_cast<std::uint16_t>(height)});
  if (!sauce.present) EndWithoutSauce(sink);
}

void WriteAsciiPicture(const PictureCells& cells, const SauceRecord& sauce, ByteSink& sink,
                       WriteReport& report) {
  report = {};
  const std::size_t start = sink.size;
  const int height = PictureHeight(cells);
  for (int row = 0; row < height; ++row) {
    int end = kCanvasColumns;  // one past the last character that is not a space
    while (end > 0 && CellCharacter(cells[end - 1][row]) <= 0x20) --end;
    for (int column = 0; column < end; ++column) {
      const std::uint8_t character = CellCharacter(cells[column][row]);
      sink.Put(character < 0x20 ? std::uint8_t{' '} : character);
    }
    put_crlf(sink);
  }
  report.colours_dropped = true;
  PutSauce(sink, sauce, sink.size - start,
           {1, 0, kCanvasColumns, static_cast<std::uint16_t>(height)});
  if (!sauce.present) EndWithoutSauce(sink);
}

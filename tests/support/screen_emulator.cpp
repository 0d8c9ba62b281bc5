// libvterm reports two properties only through a callback (cursor shown, alternate screen): they
// are kept here as they change.
#include "tests/support/screen_emulator.h"

#include <vterm.h>

#include <algorithm>
#include <utility>

#include "platform/pc/cp437.h"

namespace {

constexpr std::uint32_t kRightHalf = 0xFFFFFFFF;  // libvterm's mark for the cell after a wide glyph

// The code point as UTF-8 at the end of text.
void AppendGlyph(std::string& text, std::uint32_t code) {
  char bytes[4];
  text.append(bytes, static_cast<std::size_t>(AppendUtf8(static_cast<char32_t>(code), bytes)));
}

std::uint32_t SeenRgb(const VTermScreen* screen, VTermColor colour, bool foreground) {
  if (foreground ? VTERM_COLOR_IS_DEFAULT_FG(&colour) : VTERM_COLOR_IS_DEFAULT_BG(&colour))
    return kEmulatedDefaultColour;
  if (VTERM_COLOR_IS_INDEXED(&colour)) vterm_screen_convert_color_to_rgb(screen, &colour);
  return static_cast<std::uint32_t>(colour.rgb.red << 16 | colour.rgb.green << 8 | colour.rgb.blue);
}

std::uint32_t Held(const VTermColor& colour) {
  if (VTERM_COLOR_IS_DEFAULT_FG(&colour) || VTERM_COLOR_IS_DEFAULT_BG(&colour)) return kHeldDefault;
  if (VTERM_COLOR_IS_INDEXED(&colour)) return kHeldIndexed + colour.indexed.idx;
  return static_cast<std::uint32_t>(colour.rgb.red << 16 | colour.rgb.green << 8 | colour.rgb.blue);
}

}  // namespace

ScreenEmulator::ScreenEmulator(int columns, int rows, bool utf8) : vt_(vterm_new(rows, columns)) {
  vterm_set_utf8(vt_, utf8 ? 1 : 0);
  // libvterm answers some queries itself: dropped, since whoever drives the screen answers.
  vterm_output_set_callback(
      vt_, [](const char*, std::size_t, void*) {}, nullptr);
  screen_ = vterm_obtain_screen(vt_);
  static const VTermScreenCallbacks callbacks = [] {
    VTermScreenCallbacks made{};
    made.settermprop = [](VTermProp prop, VTermValue* value, void* user) {
      auto* self = static_cast<ScreenEmulator*>(user);
      if (prop == VTERM_PROP_CURSORVISIBLE) self->cursor_visible_ = value->boolean != 0;
      if (prop == VTERM_PROP_ALTSCREEN) self->alternate_screen_ = value->boolean != 0;
      return 1;
    };
    return made;
  }();
  vterm_screen_set_callbacks(screen_, &callbacks, this);
  vterm_screen_enable_altscreen(screen_, 1);
  vterm_screen_reset(screen_, 1);
}

ScreenEmulator::~ScreenEmulator() {
  vterm_free(vt_);
}

void ScreenEmulator::Write(std::string_view bytes) {
  if (!bytes.empty()) vterm_input_write(vt_, bytes.data(), bytes.size());
}

void ScreenEmulator::Resize(int columns, int rows) {
  vterm_set_size(vt_, rows, columns);
}

int ScreenEmulator::Columns() const {
  int rows = 0, columns = 0;
  vterm_get_size(vt_, &rows, &columns);
  return columns;
}

int ScreenEmulator::Rows() const {
  int rows = 0, columns = 0;
  vterm_get_size(vt_, &rows, &columns);
  return rows;
}

std::string ScreenEmulator::Text(int column, int row, int length) const {
  std::string text;
  if (row < 0 || row >= Rows()) return text;
  const int columns = Columns();
  for (int c = std::max(column, 0); c < column + length && c < columns; ++c) {
    VTermScreenCell cell{};
    vterm_screen_get_cell(screen_, VTermPos{row, c}, &cell);
    if (cell.chars[0] == kRightHalf) continue;
    if (cell.chars[0] == 0) text += ' ';
    for (int i = 0; i < VTERM_MAX_CHARS_PER_CELL && cell.chars[i] != 0; ++i)
      AppendGlyph(text, cell.chars[i]);
  }
  return text;
}

std::string ScreenEmulator::Row(int row) const {
  std::string text = Text(0, row, Columns());
  text.erase(text.find_last_not_of(' ') + 1);
  return text;
}

std::string ScreenEmulator::ScreenText() const {
  std::string text;
  for (int row = 0; row < Rows(); ++row) {
    if (row > 0) text += '\n';
    text += Row(row);
  }
  return text;
}

ScreenEmulator::Cell ScreenEmulator::CellAt(int column, int row) const {
  if (row < 0 || row >= Rows() || column < 0 || column >= Columns())
    return {"", kEmulatedDefaultColour, kEmulatedDefaultColour};
  VTermScreenCell cell{};
  vterm_screen_get_cell(screen_, VTermPos{row, column}, &cell);
  Cell seen{"", SeenRgb(screen_, cell.fg, true), SeenRgb(screen_, cell.bg, false)};
  if (cell.attrs.reverse) std::swap(seen.fg_rgb, seen.bg_rgb);  // as it is seen
  if (cell.chars[0] == 0) seen.glyph = " ";
  for (int i = 0; i < VTERM_MAX_CHARS_PER_CELL && cell.chars[i] != 0 && cell.chars[i] != kRightHalf;
       ++i)
    AppendGlyph(seen.glyph, cell.chars[i]);
  return seen;
}

HeldCell ScreenEmulator::HeldCellAt(int column, int row) const {
  VTermScreenCell cell{};
  vterm_screen_get_cell(screen_, VTermPos{row, column}, &cell);
  return {cell.chars[0] == 0 ? U' ' : static_cast<char32_t>(cell.chars[0]), Held(cell.fg),
          Held(cell.bg)};
}

int ScreenEmulator::CursorRow() const {
  VTermPos cursor{};
  vterm_state_get_cursorpos(vterm_obtain_state(vt_), &cursor);
  return cursor.row;
}

int ScreenEmulator::CursorColumn() const {
  VTermPos cursor{};
  vterm_state_get_cursorpos(vterm_obtain_state(vt_), &cursor);
  return cursor.col;
}

Snapshot ScreenEmulator::Take() const {
  Snapshot shot;
  shot.columns = Columns();
  shot.rows = Rows();
  shot.cells.reserve(static_cast<std::size_t>(shot.columns * shot.rows));
  for (int row = 0; row < shot.rows; ++row) {
    for (int column = 0; column < shot.columns; ++column) {
      HeldCell cell = HeldCellAt(column, row);
      if (cell.glyph == U' ') cell.fg = kHeldAny;
      shot.cells.push_back(cell);
    }
  }
  shot.cursor_row = CursorRow();
  shot.cursor_column = CursorColumn();
  shot.cursor_visible = cursor_visible_;
  const VTermState* state = vterm_obtain_state(vt_);
  VTermValue value{};
  vterm_state_get_penattr(state, VTERM_ATTR_FOREGROUND, &value);
  shot.pen_fg = Held(value.color);
  vterm_state_get_penattr(state, VTERM_ATTR_BACKGROUND, &value);
  shot.pen_bg = Held(value.color);
  return shot;
}

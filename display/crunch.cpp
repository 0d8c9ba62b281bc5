// One pass, straight into the destination.
#include "display/crunch.h"

namespace {

constexpr std::uint32_t kRowBytes = kScreenColumns * 2;
constexpr std::uint32_t kScreenBytes = kScreenCells * 2;

// The decoder's three values; positions are byte offsets into the destination, as on the screen.
struct DecodeState {
  std::uint8_t attribute = 0x00;
  std::uint32_t line_start = 0;
  std::uint32_t write_position = 0;
};

// One 16-bit store at the write position; a cell below the last row is dropped, and since the
// write position only ever grows, so is every cell after it.
void store_cells(DecodeState& state, std::array<Cell, kScreenCells>& destination,
                 std::uint8_t character, std::uint32_t count) {
  for (std::uint32_t i = 0; i < count; ++i) {
    if (state.write_position < kScreenBytes) {
      destination[state.write_position / 2] = MakeScreenCell(character, state.attribute);
    }
    state.write_position += 2;
  }
}

}  // namespace

void Uncrunch(const std::uint8_t* data, std::array<Cell, kScreenCells>& destination,
              std::uint16_t length) {
  DecodeState state;
  std::uint32_t next = 0;
  while (next < length) {
    const std::uint8_t code = data[next++];
    if (code <= 0x0F) {
      state.attribute = static_cast<std::uint8_t>((state.attribute & 0x70) | code);
    } else if (code <= 0x17) {
      state.attribute = static_cast<std::uint8_t>((state.attribute & 0x8F) | ((code - 0x10) << 4));
    } else if (code == 0x18) {
      state.line_start += kRowBytes;
      state.write_position = state.line_start;
    } else if (code == 0x19) {
      if (length - next < 1) return;
      const std::uint8_t n = data[next++];
      store_cells(state, destination, ' ', n + 1u);
    } else if (code == 0x1A) {
      if (length - next < 2) return;
      const std::uint8_t n = data[next++];
      const std::uint8_t c = data[next++];
      store_cells(state, destination, c, n + 1u);
    } else if (code == 0x1B) {
      state.attribute ^= 0x80;
    } else {
      store_cells(state, destination, code, 1);
    }
  }
}

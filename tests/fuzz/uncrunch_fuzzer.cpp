// Uncrunch on arbitrary data, cut at any length: it must keep to its 2000-cell destination (guard
// cells on both sides stay as they were) and read the data only within its length.
#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "display/crunch.h"
#include "platform/pc/text_memory.h"
#include "tests/fuzz/fuzz_support.h"

namespace {

constexpr Cell kGuard = 0xA55A;
constexpr Cell kBefore = 0x0720;  // what the destination holds before the decoding
constexpr std::size_t kGuardCells = 256;

// The destination with guard cells on both sides, in one object, so that a store past either
// end lands in a guard (where the sanitizers would not see it) and is found by comparison.
struct GuardedScreen {
  std::array<Cell, kGuardCells> before;
  std::array<Cell, kScreenCells> screen;
  std::array<Cell, kGuardCells> after;
};

using fuzz::Check;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // The first byte picks how many bytes of the rest count as the length, so that the same data is
  // also cut off inside a code; the data sits in a buffer of exactly that length.
  if (size == 0) return 0;
  const std::size_t rest = size - 1;
  const std::size_t cut = data[0] == 0xFF ? rest : rest * data[0] / 255;
  const auto length = static_cast<std::uint16_t>(cut > 0xFFFF ? 0xFFFF : cut);
  const auto bytes = std::make_unique<std::uint8_t[]>(length);
  if (length > 0) std::memcpy(bytes.get(), data + 1, length);

  static GuardedScreen target;
  target.before.fill(kGuard);
  target.after.fill(kGuard);
  target.screen.fill(kBefore);

  Uncrunch(bytes.get(), target.screen, length);

  for (std::size_t i = 0; i < kGuardCells; ++i) {
    Check(target.before[i] == kGuard, "a cell before the destination was written");
    Check(target.after[i] == kGuard, "a cell after the destination was written");
  }
  // Without a code that writes cells, nothing changes.
  bool writes = false;
  for (std::size_t i = 0; i < length && !writes; ++i) writes = bytes[i] >= 0x19 && bytes[i] != 0x1B;
  if (!writes) {
    for (Cell cell : target.screen) Check(cell == kBefore, "data without cells wrote one");
  }
  return 0;
}

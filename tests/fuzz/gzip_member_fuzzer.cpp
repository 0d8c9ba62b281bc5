// The gzip unpacker on arbitrary bytes: it stays inside its input and its output limit and always
// ends, with either the exact data (the trailer's CRC-32 and size agree with what came out) or a
// refusal that leaves nothing behind and says why. The raw inflater is held to a small limit too.
#include <cstdint>
#include <string>
#include <vector>

#include "platform/window/gzip_member.h"
#include "tests/fuzz/fuzz_support.h"

using fuzz::Check;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::span<const std::uint8_t> bytes(data, size);
  std::vector<std::uint8_t> out;
  std::string error;
  if (UnpackGzipMember(bytes, out, error)) {
    Check(size >= 18, "a member shorter than header and trailer was taken");
    Check(out.size() <= kMaxUnpackedBytes, "more than the limit came out");
    const auto little32 = [&](std::size_t at) {
      return static_cast<std::uint32_t>(data[at] | data[at + 1] << 8 | data[at + 2] << 16 |
                                        static_cast<std::uint32_t>(data[at + 3]) << 24);
    };
    Check(little32(size - 8) == Crc32(out), "the data taken does not match the trailer's CRC");
    Check(little32(size - 4) == out.size(), "the data taken does not match the trailer's size");
  } else {
    Check(out.empty(), "a refusal left data behind");
    Check(!error.empty(), "a refusal without a reason");
  }

  // The bytes as a bare DEFLATE stream, with a limit small enough to be reached.
  constexpr std::size_t kSmallLimit = 4096;
  std::size_t used = 0;
  error.clear();
  if (Inflate(bytes, kSmallLimit, out, used, error)) {
    Check(out.size() <= kSmallLimit, "the raw inflater passed its limit");
    Check(used <= size, "the raw inflater claims more bytes than it was given");
  } else {
    Check(out.empty() && !error.empty(), "a raw refusal left data or gave no reason");
  }
  return 0;
}

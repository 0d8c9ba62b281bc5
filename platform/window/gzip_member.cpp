// A failure anywhere inside the stream is thrown as a refusal and caught at the two entry points,
// so that each bit read stays a one-line call; nothing escapes this file.
#include "platform/window/gzip_member.h"

#include <array>

namespace {

struct Refusal {
  const char* reason;
};

constexpr std::array<std::uint32_t, 256> kCrcTable = [] {
  std::array<std::uint32_t, 256> table{};
  for (std::uint32_t n = 0; n < 256; ++n) {
    std::uint32_t c = n;
    for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
    table[n] = c;
  }
  return table;
}();

// Bits from least significant first, as DEFLATE packs them.
class BitReader {
 public:
  explicit BitReader(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}

  unsigned Bits(int count) {
    while (held_count_ < count) {
      if (next_ >= bytes_.size()) throw Refusal{"the stream is truncated"};
      held_ |= static_cast<std::uint32_t>(bytes_[next_++]) << held_count_;
      held_count_ += 8;
    }
    const unsigned value = held_ & ((1u << count) - 1);
    held_ >>= count;
    held_count_ -= count;
    return value;
  }

  // Drops the bits left of the current byte (a stored block starts on a byte boundary).
  void AlignToByte() {
    held_ = 0;
    held_count_ = 0;
  }

  std::uint8_t Byte() { return static_cast<std::uint8_t>(Bits(8)); }
  std::size_t BytesUsed() const { return next_; }

 private:
  std::span<const std::uint8_t> bytes_;
  std::size_t next_ = 0;
  std::uint32_t held_ = 0;
  int held_count_ = 0;
};

constexpr int kMaxCodeBits = 15;

// A canonical Huffman code: how many codes each length has, and the symbols in code order.
struct Huffman {
  std::array<std::uint16_t, kMaxCodeBits + 1> count{};
  std::array<std::uint16_t, 288> symbols{};
};

// Builds the code from the symbols' lengths (0: not used). An over-subscribed set of lengths is
// refused; an incomplete one is taken, and a code it leaves out is refused when it is met.
Huffman BuildHuffman(const std::uint8_t* lengths, int symbol_count) {
  Huffman code;
  for (int s = 0; s < symbol_count; ++s) ++code.count[lengths[s]];
  code.count[0] = 0;
  int left = 1;
  for (int length = 1; length <= kMaxCodeBits; ++length) {
    left = left * 2 - code.count[length];
    if (left < 0) throw Refusal{"a Huffman code is over-subscribed"};
  }
  std::array<std::uint16_t, kMaxCodeBits + 2> offsets{};
  for (int length = 1; length <= kMaxCodeBits; ++length)
    offsets[length + 1] = static_cast<std::uint16_t>(offsets[length] + code.count[length]);
  for (int s = 0; s < symbol_count; ++s) {
    if (lengths[s] != 0) code.symbols[offsets[lengths[s]]++] = static_cast<std::uint16_t>(s);
  }
  return code;
}

int Decode(BitReader& in, const Huffman& code) {
  int value = 0;  // the bits so far, first bit most significant
  int first = 0;  // the first code of the current length
  int index = 0;  // where the current length's symbols start
  for (int length = 1; length <= kMaxCodeBits; ++length) {
    value |= static_cast<int>(in.Bits(1));
    const int count = code.count[length];
    if (value - first < count) return code.symbols[index + value - first];
    index += count;
    first = (first + count) << 1;
    value <<= 1;
  }
  throw Refusal{"a Huffman code is not in the table"};
}

constexpr std::array<std::uint16_t, 29> kLengthBase = {3,  4,  5,  6,   7,   8,   9,   10,  11, 13,
                                                       15, 17, 19, 23,  27,  31,  35,  43,  51, 59,
                                                       67, 83, 99, 115, 131, 163, 195, 227, 258};
constexpr std::array<std::uint8_t, 29> kLengthExtra = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                                                       2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
constexpr std::array<std::uint16_t, 30> kDistanceBase = {
    1,   2,   3,   4,   5,   7,    9,    13,   17,   25,   33,   49,   65,    97,    129,
    193, 257, 385, 513, 769, 1025, 1537, 2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577};
constexpr std::array<std::uint8_t, 30> kDistanceExtra = {0, 0, 0,  0,  1,  1,  2,  2,  3,  3,
                                                         4, 4, 5,  5,  6,  6,  7,  7,  8,  8,
                                                         9, 9, 10, 10, 11, 11, 12, 12, 13, 13};

class Inflater {
 public:
  Inflater(std::span<const std::uint8_t> bytes, std::size_t max_out, std::vector<std::uint8_t>& out)
      : in_(bytes), max_out_(max_out), out_(out) {}

  void Run() {
    bool last = false;
    while (!last) {
      last = in_.Bits(1) == 1;
      switch (in_.Bits(2)) {
        case 0: Stored(); break;
        case 1: Compressed(FixedLiterals(), FixedDistances()); break;
        case 2: Dynamic(); break;
        default: throw Refusal{"a block has the reserved type 3"};
      }
    }
  }

  std::size_t BytesUsed() const { return in_.BytesUsed(); }

 private:
  void Put(std::uint8_t byte) {
    if (out_.size() >= max_out_) throw Refusal{"the data unpacks to more than the limit"};
    out_.push_back(byte);
  }

  void Stored() {
    in_.AlignToByte();
    const unsigned length = in_.Bits(16);
    const unsigned complement = in_.Bits(16);
    if ((length ^ 0xFFFF) != complement) throw Refusal{"a stored block's length is corrupt"};
    for (unsigned i = 0; i < length; ++i) Put(in_.Byte());
  }

  static const Huffman& FixedLiterals() {
    static const Huffman code = [] {
      std::array<std::uint8_t, 288> lengths{};
      for (int s = 0; s < 288; ++s) lengths[s] = s < 144 ? 8 : s < 256 ? 9 : s < 280 ? 7 : 8;
      return BuildHuffman(lengths.data(), 288);
    }();
    return code;
  }

  static const Huffman& FixedDistances() {
    static const Huffman code = [] {
      std::array<std::uint8_t, 30> lengths{};
      lengths.fill(5);
      return BuildHuffman(lengths.data(), 30);
    }();
    return code;
  }

  void Dynamic() {
    const int literal_count = static_cast<int>(in_.Bits(5)) + 257;
    const int distance_count = static_cast<int>(in_.Bits(5)) + 1;
    const int length_code_count = static_cast<int>(in_.Bits(4)) + 4;
    if (literal_count > 286 || distance_count > 30) throw Refusal{"a block has too many codes"};

    static constexpr std::array<std::uint8_t, 19> kOrder = {16, 17, 18, 0, 8,  7, 9,  6, 10, 5,
                                                            11, 4,  12, 3, 13, 2, 14, 1, 15};
    std::array<std::uint8_t, 19> length_lengths{};
    for (int i = 0; i < length_code_count; ++i)
      length_lengths[kOrder[i]] = static_cast<std::uint8_t>(in_.Bits(3));
    const Huffman length_code = BuildHuffman(length_lengths.data(), 19);

    std::array<std::uint8_t, 286 + 30> lengths{};
    const int total = literal_count + distance_count;
    for (int i = 0; i < total;) {
      const int symbol = Decode(in_, length_code);
      if (symbol < 16) {
        lengths[i++] = static_cast<std::uint8_t>(symbol);
        continue;
      }
      std::uint8_t repeated = 0;
      int times = 0;
      if (symbol == 16) {
        if (i == 0) throw Refusal{"a length repeat has nothing before it"};
        repeated = lengths[i - 1];
        times = 3 + static_cast<int>(in_.Bits(2));
      } else if (symbol == 17) {
        times = 3 + static_cast<int>(in_.Bits(3));
      } else {
        times = 11 + static_cast<int>(in_.Bits(7));
      }
      if (i + times > total) throw Refusal{"code lengths run past their count"};
      while (times-- > 0) lengths[i++] = repeated;
    }
    if (lengths[256] == 0) throw Refusal{"a block has no end-of-block code"};
    Compressed(BuildHuffman(lengths.data(), literal_count),
               BuildHuffman(lengths.data() + literal_count, distance_count));
  }

  void Compressed(const Huffman& literals, const Huffman& distances) {
    for (;;) {
      const int symbol = Decode(in_, literals);
      if (symbol < 256) {
        Put(static_cast<std::uint8_t>(symbol));
        continue;
      }
      if (symbol == 256) return;
      const int length_index = symbol - 257;
      if (length_index >= 29) throw Refusal{"a length code is out of range"};
      const unsigned length = kLengthBase[length_index] + in_.Bits(kLengthExtra[length_index]);
      const int distance_index = Decode(in_, distances);
      if (distance_index >= 30) throw Refusal{"a distance code is out of range"};
      const std::size_t distance =
          kDistanceBase[distance_index] + in_.Bits(kDistanceExtra[distance_index]);
      if (distance > out_.size()) throw Refusal{"a distance reaches before the start"};
      for (unsigned k = 0; k < length; ++k) Put(out_[out_.size() - distance]);
    }
  }

  BitReader in_;
  std::size_t max_out_;
  std::vector<std::uint8_t>& out_;
};

std::uint32_t Little32(std::span<const std::uint8_t> bytes, std::size_t at) {
  return static_cast<std::uint32_t>(bytes[at]) | static_cast<std::uint32_t>(bytes[at + 1]) << 8 |
         static_cast<std::uint32_t>(bytes[at + 2]) << 16 |
         static_cast<std::uint32_t>(bytes[at + 3]) << 24;
}

// The end of the member's header (RFC 1952), where the DEFLATE stream starts.
std::size_t SkipGzipHeader(std::span<const std::uint8_t> bytes) {
  constexpr std::uint8_t kHeaderCrc = 0x02, kExtra = 0x04, kName = 0x08, kComment = 0x10;
  if (bytes.size() < 10) throw Refusal{"the gzip header is truncated"};
  if (!LooksGzipped(bytes)) throw Refusal{"not a gzip member"};
  if (bytes[2] != 8) throw Refusal{"the gzip member is not deflated"};
  const std::uint8_t flags = bytes[3];
  if (flags & 0xE0) throw Refusal{"the gzip header has reserved flags set"};
  std::size_t at = 10;
  auto need = [&](std::size_t count) {
    if (bytes.size() - at < count) throw Refusal{"the gzip header is truncated"};
  };
  if (flags & kExtra) {
    need(2);
    const std::size_t extra = bytes[at] | bytes[at + 1] << 8;
    at += 2;
    need(extra);
    at += extra;
  }
  for (std::uint8_t field : {kName, kComment}) {
    if (!(flags & field)) continue;
    do need(1);
    while (bytes[at++] != 0);
  }
  if (flags & kHeaderCrc) {
    need(2);
    const std::uint32_t crc = Crc32(bytes.first(at)) & 0xFFFF;
    if (crc != static_cast<std::uint32_t>(bytes[at] | bytes[at + 1] << 8))
      throw Refusal{"the gzip header's CRC does not match"};
    at += 2;
  }
  return at;
}

}  // namespace

std::uint32_t Crc32(std::span<const std::uint8_t> bytes) {
  std::uint32_t crc = 0xFFFFFFFFu;
  for (std::uint8_t byte : bytes) crc = kCrcTable[(crc ^ byte) & 0xFF] ^ (crc >> 8);
  return crc ^ 0xFFFFFFFFu;
}

bool LooksGzipped(std::span<const std::uint8_t> bytes) {
  return bytes.size() >= 2 && bytes[0] == 0x1F && bytes[1] == 0x8B;
}

bool Inflate(std::span<const std::uint8_t> bytes, std::size_t max_out,
             std::vector<std::uint8_t>& out, std::size_t& used_bytes, std::string& error) {
  out.clear();
  try {
    Inflater inflater(bytes, max_out, out);
    inflater.Run();
    used_bytes = inflater.BytesUsed();
    return true;
  } catch (const Refusal& refusal) {
    out.clear();
    error = refusal.reason;
    return false;
  }
}

bool UnpackGzipMember(std::span<const std::uint8_t> bytes, std::vector<std::uint8_t>& out,
                      std::string& error) {
  out.clear();
  try {
    const std::size_t start = SkipGzipHeader(bytes);
    std::size_t used = 0;
    if (!Inflate(bytes.subspan(start), kMaxUnpackedBytes, out, used, error)) return false;
    const std::size_t trailer = start + used;
    if (bytes.size() - trailer < 8) throw Refusal{"the gzip trailer is truncated"};
    if (Little32(bytes, trailer) != Crc32(out)) throw Refusal{"the data's CRC-32 does not match"};
    if (Little32(bytes, trailer + 4) != static_cast<std::uint32_t>(out.size()))
      throw Refusal{"the data's size does not match the trailer"};
    if (bytes.size() != trailer + 8) throw Refusal{"there are bytes after the gzip member"};
    return true;
  } catch (const Refusal& refusal) {
    out.clear();
    error = refusal.reason;
    return false;
  }
}

// Gzip members made by the system's gzip at test time (each checked to hold the block type it is
// meant to test) and members written out by hand: the exact data, or a refusal with its reason.
#include "platform/window/gzip_member.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes BytesOf(std::string_view text) {
  return Bytes(text.begin(), text.end());
}

// What `gzip -c <options>` makes of the data (the file's name goes in only with a name).
Bytes Gzip(const Bytes& data, const std::string& options = "-9 -n") {
  const auto dir = std::filesystem::temp_directory_path();
  const auto input = dir / ("gzip-input-" + std::to_string(::getpid()));
  std::ofstream(input, std::ios::binary)
      .write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size()));
  const std::string command = "gzip -c " + options + " " + input.string();
  Bytes out;
  if (std::FILE* pipe = ::popen(command.c_str(), "r")) {
    int c = 0;
    while ((c = std::fgetc(pipe)) != EOF) out.push_back(static_cast<std::uint8_t>(c));
    ::pclose(pipe);
  }
  std::filesystem::remove(input);
  return out;
}

// The type of the first block (0 stored, 1 fixed, 2 dynamic) of a member with a 10-byte header.
int FirstBlockType(const Bytes& member) {
  return member.size() > 10 ? member[10] >> 1 & 3 : -1;
}

void AppendLittle32(Bytes& bytes, std::uint32_t value) {
  for (int shift = 0; shift < 32; shift += 8)
    bytes.push_back(static_cast<std::uint8_t>(value >> shift));
}

// A member of one stored block, written out byte by byte.
Bytes StoredMember(const Bytes& data, std::uint8_t flags = 0, const Bytes& fields = {}) {
  Bytes member = {0x1F, 0x8B, 8, flags, 0, 0, 0, 0, 0, 3};
  member.insert(member.end(), fields.begin(), fields.end());
  const auto length = static_cast<std::uint16_t>(data.size());
  member.insert(member.end(),
                {0x01, static_cast<std::uint8_t>(length), static_cast<std::uint8_t>(length >> 8),
                 static_cast<std::uint8_t>(~length), static_cast<std::uint8_t>(~length >> 8)});
  member.insert(member.end(), data.begin(), data.end());
  AppendLittle32(member, Crc32(data));
  AppendLittle32(member, static_cast<std::uint32_t>(data.size()));
  return member;
}

std::string Refusal(const Bytes& member) {
  Bytes out = {1, 2, 3};
  std::string error;
  if (UnpackGzipMember(member, out, error)) return "(unpacked)";
  EXPECT_TRUE(out.empty()) << "a refusal leaves no partial data";
  return error;
}

Bytes Unpacked(const Bytes& member) {
  Bytes out;
  std::string error;
  EXPECT_TRUE(UnpackGzipMember(member, out, error)) << error;
  return out;
}

Bytes SampleText() {
  std::string text;
  for (int i = 0; i < 400; ++i)
    text += "line " + std::to_string(i * 7919 % 1000) + " of the font\n";
  return BytesOf(text);
}

TEST(GzipMember, Crc32IsTheStandardCheckValue) {
  EXPECT_EQ(Crc32(BytesOf("123456789")), 0xCBF43926u);
  EXPECT_EQ(Crc32({}), 0u);
}

TEST(GzipMember, UnpacksStoredFixedAndDynamicBlocksThatGzipMakes) {
  std::mt19937 random(7);
  Bytes noise(3000);
  for (auto& b : noise) b = static_cast<std::uint8_t>(random());
  struct Case {
    const char* what;
    Bytes data;
    int block_type;
  };
  const Case cases[] = {
      {"incompressible noise", noise, 0},
      {"a short text", BytesOf("hello, hello, hello world"), 1},
      {"a long text with repeats", SampleText(), 2},
  };
  for (const Case& c : cases) {
    const Bytes member = Gzip(c.data);
    ASSERT_EQ(FirstBlockType(member), c.block_type) << c.what;
    EXPECT_EQ(Unpacked(member), c.data) << c.what;
  }
  EXPECT_TRUE(Unpacked(Gzip({})).empty()) << "an empty member";
}

TEST(GzipMember, SkipsTheHeaderFieldsItIsGiven) {
  const Bytes data = BytesOf("glyphs");
  EXPECT_EQ(Unpacked(Gzip(SampleText(), "-1")), SampleText()) << "gzip's member with the file name";
  EXPECT_EQ(Unpacked(StoredMember(data, 0x04, {3, 0, 'a', 'b', 'c'})), data) << "extra field";
  EXPECT_EQ(Unpacked(StoredMember(data, 0x18, {'n', 0, 'c', 'c', 0})), data) << "name, comment";
  // The header's CRC-16 is the low half of the header's CRC-32.
  Bytes header = {0x1F, 0x8B, 8, 0x02, 0, 0, 0, 0, 0, 3};
  const std::uint32_t crc = Crc32(header);
  EXPECT_EQ(Unpacked(StoredMember(
                data, 0x02, {static_cast<std::uint8_t>(crc), static_cast<std::uint8_t>(crc >> 8)})),
            data);
  EXPECT_EQ(Refusal(StoredMember(data, 0x02, {static_cast<std::uint8_t>(crc + 1), 0})),
            "the gzip header's CRC does not match");
}

TEST(GzipMember, RefusesCorruptMembersWithTheirReason) {
  const Bytes good = Gzip(SampleText());
  auto changed = [&](std::size_t at, std::uint8_t value) {
    Bytes copy = good;
    copy[at] = value;
    return copy;
  };
  const Bytes stored = StoredMember(BytesOf("abc"));
  Bytes bad_length = stored;
  bad_length[13] ^= 0x01;  // NLEN no longer the complement of LEN
  Bytes reserved_type = stored;
  reserved_type[10] = 0x07;  // final block of type 3
  Bytes trailing = good;
  trailing.push_back(0);
  struct Case {
    const char* what;
    Bytes member;
    std::string reason;
  };
  const Case cases[] = {
      {"CRC-32", changed(good.size() - 8, good[good.size() - 8] ^ 0xFF),
       "the data's CRC-32 does not match"},
      {"size", changed(good.size() - 4, good[good.size() - 4] ^ 0x01),
       "the data's size does not match the trailer"},
      {"magic", changed(1, 0x8C), "not a gzip member"},
      {"method", changed(2, 7), "the gzip member is not deflated"},
      {"flags", changed(3, 0x20), "the gzip header has reserved flags set"},
      {"stored length", bad_length, "a stored block's length is corrupt"},
      {"block type 3", reserved_type, "a block has the reserved type 3"},
      {"after the member", trailing, "there are bytes after the gzip member"},
  };
  for (const Case& c : cases) EXPECT_EQ(Refusal(c.member), c.reason) << c.what;
}

TEST(GzipMember, RefusesEveryTruncationOfAMember) {
  const Bytes good = Gzip(SampleText());
  for (std::size_t length = 0; length < good.size(); ++length) {
    const Bytes cut(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(length));
    EXPECT_NE(Refusal(cut), "(unpacked)") << "cut at " << length;
  }
}

TEST(GzipMember, RefusesDataLargerThanTheLimit) {
  const Bytes zeros(kMaxUnpackedBytes + 1, 0);
  EXPECT_EQ(Refusal(Gzip(zeros)), "the data unpacks to more than the limit");
  EXPECT_EQ(Unpacked(Gzip(Bytes(kMaxUnpackedBytes, 0))).size(), kMaxUnpackedBytes);
}

TEST(GzipMember, RefusesADistanceBeforeTheStart) {
  // A fixed block whose first code is a match (length 3, distance 1) with nothing before it:
  // BFINAL 1, BTYPE 01, length code 257 (0000001), distance code 0 (00000), end of block.
  const Bytes stream = {0x03, 0x02, 0x00};
  Bytes out;
  std::size_t used = 0;
  std::string error;
  EXPECT_FALSE(Inflate(stream, kMaxUnpackedBytes, out, used, error));
  EXPECT_EQ(error, "a distance reaches before the start");
}

}  // namespace

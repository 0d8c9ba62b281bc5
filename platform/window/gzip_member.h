// Unpacks one gzip member (a DEFLATE stream inside the gzip framing): the console fonts come
// compressed, and the window program reads them without a compression library. Stored, fixed and
// dynamic Huffman blocks; the result is checked against the member's CRC-32 and size.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

// A console font is a few kilobytes; anything that unpacks to more than this is refused.
inline constexpr std::size_t kMaxUnpackedBytes = 1 << 20;

// The CRC-32 of gzip (polynomial EDB88320h, reflected, starting and ending inverted).
std::uint32_t Crc32(std::span<const std::uint8_t> bytes);

// True when the bytes begin as a gzip member does (1Fh 8Bh).
bool LooksGzipped(std::span<const std::uint8_t> bytes);

// Unpacks the one member that makes up the bytes. On success out holds exactly the member's data;
// on failure out is emptied and error says why (truncated, corrupt, too large, a bad CRC).
bool UnpackGzipMember(std::span<const std::uint8_t> bytes, std::vector<std::uint8_t>& out,
                      std::string& error);

// The DEFLATE stream alone (RFC 1951), from its first bit; used bytes is how far it reached.
bool Inflate(std::span<const std::uint8_t> bytes, std::size_t max_out,
             std::vector<std::uint8_t>& out, std::size_t& used_bytes, std::string& error);

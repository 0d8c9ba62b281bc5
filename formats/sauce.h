// The SAUCE record at the end of a picture file: finding it (and its comment lines) behind the
// picture's own bytes, making one for a picture that had none, and putting it back after a written
// picture with its sizes brought up to date. Pure: no I/O, no heap, so a writer may call it from a
// signal handler.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "formats/picture.h"

inline constexpr std::size_t kSauceRecordBytes = 128;
inline constexpr int kMostCommentLines = 255;

// Where the fields stand in the record (little-endian numbers).
inline constexpr std::size_t kSauceTitleAt = 7;       // 35 bytes, space-padded
inline constexpr std::size_t kSauceAuthorAt = 42;     // 20 bytes
inline constexpr std::size_t kSauceGroupAt = 62;      // 20 bytes
inline constexpr std::size_t kSauceDateAt = 82;       // 8 bytes, CCYYMMDD
inline constexpr std::size_t kSauceFileSizeAt = 90;   // 32 bits: the bytes before the 1Ah
inline constexpr std::size_t kSauceDataTypeAt = 94;   // 1 character, 5 binary text, 6 XBin
inline constexpr std::size_t kSauceFileTypeAt = 95;   // ANSI 1; binary text: width / 2
inline constexpr std::size_t kSauceTInfo1At = 96;     // 16 bits: columns
inline constexpr std::size_t kSauceTInfo2At = 98;     // 16 bits: rows
inline constexpr std::size_t kSauceCommentsAt = 104;  // the number of comment lines
inline constexpr std::size_t kSauceTFlagsAt = 105;
inline constexpr std::size_t kSauceFontNameAt = 106;  // 22 bytes, NUL-padded
inline constexpr std::size_t kSauceCommentLineBytes = 64;

struct SauceRecord {
  bool present = false;
  std::array<std::uint8_t, kSauceRecordBytes> record{};  // as read, or as made by NewSauceRecord
  int comment_lines = 0;                                 // lines of the comment block kept with it
  std::array<std::uint8_t, kSauceCommentLineBytes * kMostCommentLines>
      comments{};  // the lines, 64 bytes each
};

// Splits a file: returns the picture's own bytes (everything before the 1Ah that precedes the
// comment block and record, or the whole file when it has no record) and fills sauce (present
// false when there is no record: the last 128 bytes must begin "SAUCE00"). A comment block counts
// only when "COMNT" stands 5 + 64 N bytes before the record, N from the record (0..255).
std::span<const std::uint8_t> SplitSauce(std::span<const std::uint8_t> file, SauceRecord& sauce);

// A record for a picture that had none: "SAUCE00", spaces in title, author and group, the date
// given as 8 characters CCYYMMDD, font name "IBM VGA".
SauceRecord NewSauceRecord(std::string_view date);

// Appends 1Ah, the comment block (if any) and the record with FileSize (the bytes before the 1Ah),
// DataType, FileType, TInfo1 (columns), TInfo2 (rows), the comment count brought up to date;
// every other field as it was. Nothing at all when !sauce.present.
struct SauceSizes {
  std::uint8_t data_type, file_type;
  std::uint16_t columns, rows;
};
void PutSauce(ByteSink& sink, const SauceRecord& sauce, std::size_t picture_bytes,
              SauceSizes sizes);

// The same without the comment block, its count written as 0: for .bin, whose comment lines other
// renderers draw as rows of junk.
void PutSauceWithoutComments(ByteSink& sink, const SauceRecord& sauce, std::size_t picture_bytes,
                             SauceSizes sizes);

// Ends a file written without a record. A picture's own bytes can spell anything: when the file's
// last 128 bytes begin "SAUCE00" it would be taken for a record when read again, so a 1Ah goes
// after it (the end of the picture to some readers, ignored by the others).
void EndWithoutSauce(ByteSink& sink);

// The little-endian 16-bit field at offset of a record (TInfo1, TInfo2 ...).
inline std::uint16_t SauceWord(const SauceRecord& sauce, std::size_t offset) {
  return static_cast<std::uint16_t>(sauce.record[offset] | sauce.record[offset + 1] << 8);
}

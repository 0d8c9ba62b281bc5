/*
 * Splits a picture file into its own bytes and its trailing record, and appends such a record to a
 * written picture. Reading works backwards from the end of the file, because only the record's
 * count byte tells how far back the comment block starts. Writing patches a copy of the record
 * held in SauceRecord, so fields not patched survive a load and save.
 */
#include "formats/sauce.h"

#include <cstring>

namespace {

constexpr std::uint8_t kEndOfFile = 0x1A;
constexpr std::string_view kSauceId = "SAUCE00";
constexpr std::string_view kCommentId = "COMNT";

bool starts_with(std::span<const std::uint8_t> bytes, std::string_view text) {
  if (bytes.size() < text.size()) return false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (bytes[i] != static_cast<std::uint8_t>(text[i])) return false;
  }
  return true;
}

void put_text(std::array<std::uint8_t, kSauceRecordBytes>& record, std::size_t at,
              std::string_view text) {
  for (std::size_t i = 0; i < text.size(); ++i) record[at + i] = static_cast<std::uint8_t>(text[i]);
}

void put_number(std::array<std::uint8_t, kSauceRecordBytes>& record, std::size_t at,
                std::uint32_t value, int bytes) {
  // Low byte first: 300 in two bytes becomes 2Ch 01h. Higher bits that do not fit are dropped.
  for (int i = 0; i < bytes; ++i) record[at + i] = static_cast<std::uint8_t>(value >> (8 * i));
}

void put_sauce(ByteSink& sink, const SauceRecord& sauce, std::size_t picture_bytes,
               SauceSizes sizes, bool with_comments) {
  if (!sauce.present) return;
  int lines = with_comments ? sauce.comment_lines : 0;
  if (lines < 0) lines = 0;
  // Keeps the count within both the comments array and the record's single count byte.
  if (lines > kMostCommentLines) lines = kMostCommentLines;
  std::array<std::uint8_t, kSauceRecordBytes> record = sauce.record;
  put_number(record, kSauceFileSizeAt, static_cast<std::uint32_t>(picture_bytes), 4);
  record[kSauceDataTypeAt] = sizes.data_type;
  record[kSauceFileTypeAt] = sizes.file_type;
  put_number(record, kSauceTInfo1At, sizes.columns, 2);
  put_number(record, kSauceTInfo2At, sizes.rows, 2);
  // Must equal the lines written below, since SplitSauce finds the block from this byte; 0 tells
  // it to look for none.
  record[kSauceCommentsAt] = static_cast<std::uint8_t>(lines);

  sink.Put(kEndOfFile);
  if (lines > 0) {
    sink.Put(kCommentId);
    for (std::size_t i = 0; i < kSauceCommentLineBytes * static_cast<std::size_t>(lines); ++i)
      sink.Put(sauce.comments[i]);
  }
  for (std::uint8_t b : record) sink.Put(b);
}

}  // namespace

std::span<const std::uint8_t> SplitSauce(std::span<const std::uint8_t> file, SauceRecord& sauce) {
  sauce.present = false;
  sauce.comment_lines = 0;
  if (file.size() < kSauceRecordBytes) return file;
  const auto record = file.last(kSauceRecordBytes);
  if (!starts_with(record, kSauceId)) return file;
  sauce.present = true;
  std::memcpy(sauce.record.data(), record.data(), kSauceRecordBytes);

  std::size_t end = file.size() - kSauceRecordBytes;
  const std::size_t lines = record[kSauceCommentsAt];
  // With 2 lines the block is 5 + 128 = 133 bytes. In a file of 1000 bytes the record starts at
  // 872, the block at 739, and the picture ends at 738 once its 1Ah is dropped.
  const std::size_t block = kCommentId.size() + kSauceCommentLineBytes * lines;
  if (lines > 0 && end >= block && starts_with(file.subspan(end - block), kCommentId)) {
    sauce.comment_lines = static_cast<int>(lines);
    std::memcpy(sauce.comments.data(), file.data() + end - block + kCommentId.size(),
                block - kCommentId.size());
    end -= block;
  }
  // Drops one 1Ah at most, so a picture whose own last byte is 1Ah keeps it.
  if (end > 0 && file[end - 1] == kEndOfFile) --end;
  return file.first(end);
}

SauceRecord NewSauceRecord(std::string_view date) {
  SauceRecord sauce;
  sauce.present = true;
  std::array<std::uint8_t, kSauceRecordBytes>& record = sauce.record;
  put_text(record, 0, kSauceId);
  // Title, author, group and date are space-padded text; the date's 8 characters as given.
  std::memset(record.data() + kSauceTitleAt, ' ', kSauceFileSizeAt - kSauceTitleAt);
  // Has to follow the fill, which covers the date too; a shorter date keeps trailing spaces.
  put_text(record, kSauceDateAt, date.substr(0, 8));
  put_text(record, kSauceFontNameAt, "IBM VGA");
  return sauce;
}

void PutSauce(ByteSink& sink, const SauceRecord& sauce, std::size_t picture_bytes,
              SauceSizes sizes) {
  put_sauce(sink, sauce, picture_bytes, sizes, true);
}

void EndWithoutSauce(ByteSink& sink) {
  if (sink.size >= kSauceRecordBytes &&
      starts_with(sink.Written().last(kSauceRecordBytes), kSauceId)) {
    // The extra byte shifts the last 128 bytes by one, so they begin "AUCE00" and SplitSauce finds
    // no record.
    sink.Put(kEndOfFile);
  }
}

void PutSauceWithoutComments(ByteSink& sink, const SauceRecord& sauce, std::size_t picture_bytes,
                             SauceSizes sizes) {
  put_sauce(sink, sauce, picture_bytes, sizes, false);
}

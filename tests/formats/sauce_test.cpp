// The SAUCE record: split off a file and put back after a written picture with its sizes brought up
// to date and every other field kept, the comment block found only where the record says it is,
// records that are not one (no "SAUCE00", a file shorter than a record), and the new record.
#include "formats/sauce.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;

// A literal passed here ends at its first NUL, so bytes that include zeros must come in a
// std::string built with an explicit length, as Record does.
Bytes B(const std::string& text) {
  return {text.begin(), text.end()};
}

// A record as another editor wrote it: a title, an author, a TFlags, N comment lines announced.
Bytes Record(int comment_lines, const std::string& id = "SAUCE00") {
  // The pieces must add up to the fixed offsets the tests index: id at 0, title at 7 (20 + 15 = 35
  // bytes), author at 42, group at 62, date at 82, FileSize at 90, the types and four info words
  // at 94..103, comment count at 104, TFlags at 105, and a 22-byte font name at 106.
  std::string r = id;
  r += std::string("Title of the picture").append(15, ' ');
  r += std::string("An author").append(11, ' ');
  r += std::string("A group").append(13, ' ');
  r += "19961231";
  r += std::string("\x11\x22\x33\x44", 4);                           // FileSize, stale
  r += std::string("\x01\x01\x50\x00\x19\x00\x07\x00\x09\x00", 10);  // 1, 1, 80, 25, 7, 9
  r += static_cast<char>(comment_lines);
  r += '\x13';  // TFlags
  r += std::string("IBM VGA").append(15, '\0');
  EXPECT_EQ(r.size(), kSauceRecordBytes);
  return B(r);
}

Bytes CommentBlock(int lines) {
  std::string block = "COMNT";
  // Each line is 13 characters of text plus 51 of padding, 64 bytes in all; the padding letter
  // changes from line to line, so lines out of place would not compare equal.
  for (int i = 0; i < lines; ++i)
    block += std::string("comment line ").append(51, char('a' + i % 26));
  return B(block);
}

Bytes Join(std::initializer_list<Bytes> pieces) {
  Bytes all;
  for (const Bytes& piece : pieces) all.insert(all.end(), piece.begin(), piece.end());
  return all;
}

// Returns just the bytes PutSauce wrote: the buffer is cut to the sink's size once it is known
// that nothing overflowed.
Bytes Put(const SauceRecord& sauce, std::size_t picture_bytes, SauceSizes sizes) {
  Bytes buffer(1 << 16);
  ByteSink sink{buffer};
  PutSauce(sink, sauce, picture_bytes, sizes);
  EXPECT_FALSE(sink.overflow);
  buffer.resize(sink.size);
  return buffer;
}

// Bytes 90..93, low byte first.
std::uint32_t FileSize(const SauceRecord& sauce) {
  const auto& r = sauce.record;
  return static_cast<std::uint32_t>(r[90] | r[91] << 8 | r[92] << 16 | r[93] << 24);
}

TEST(SauceTest, SplitsThePictureFromItsCommentsAndRecord) {
  struct Case {
    const char* what;
    Bytes file;
    std::size_t picture_bytes;
    bool present;
    int comment_lines;
  };
  const Bytes picture = B("\x1B[0mpicture\r\n");
  // Where the count is too large, three lines would need 5 + 3 * 64 = 197 bytes before the record,
  // but only 13 + 1 + 133 = 147 are there. No block is taken, and the 1Ah stays in the picture
  // too, since it does not stand right before the record.
  const std::vector<Case> cases = {
      {"no record", picture, picture.size(), false, 0},
      {"record after 1Ah", Join({picture, B("\x1A"), Record(0)}), picture.size(), true, 0},
      {"record without 1Ah", Join({picture, Record(0)}), picture.size(), true, 0},
      {"comment block", Join({picture, B("\x1A"), CommentBlock(3), Record(3)}), picture.size(),
       true, 3},
      {"the most comment lines", Join({picture, B("\x1A"), CommentBlock(255), Record(255)}),
       picture.size(), true, 255},
      // The block is not where the count puts it: its bytes belong to the picture.
      {"count larger than the block", Join({picture, B("\x1A"), CommentBlock(2), Record(3)}),
       picture.size() + 1 + 5 + 128, true, 0},
      {"count without a block", Join({picture, B("\x1A"), Record(2)}), picture.size(), true, 0},
      {"count reaching before the file", Join({B("\x1A"), Record(9)}), 0, true, 0},
      {"id not SAUCE00", Join({picture, B("\x1A"), Record(0, "SAUCE01")}), picture.size() + 1 + 128,
       false, 0},
      {"only the record", Record(0), 0, true, 0},
      {"shorter than a record", B("SAUCE00 but short"), 17, false, 0},
      {"empty file", {}, 0, false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto sauce = std::make_unique<SauceRecord>();
    // Both fields start with wrong values, so a case passes only if SplitSauce sets them itself,
    // also when it finds no record.
    sauce->present = !c.present;
    sauce->comment_lines = 77;
    const auto split = SplitSauce(c.file, *sauce);
    // The result is a view into the file's own bytes, so the file must outlive it.
    EXPECT_EQ(split.data(), c.file.data());
    EXPECT_EQ(split.size(), c.picture_bytes);
    EXPECT_EQ(sauce->present, c.present);
    EXPECT_EQ(sauce->comment_lines, c.comment_lines);
    if (c.present) {
      EXPECT_TRUE(std::equal(sauce->record.begin(), sauce->record.end(), c.file.end() - 128));
    }
  }
}

TEST(SauceTest, PutBackKeepsEveryFieldButTheSizesAndKeepsTheComments) {
  const Bytes picture(1000, 'x');
  const Bytes file = Join({picture, B("\x1A"), CommentBlock(4), Record(4)});
  auto sauce = std::make_unique<SauceRecord>();
  SplitSauce(file, *sauce);

  // 1234 is deliberately not the picture's real 1000 bytes: FileSize has to come from the
  // argument.
  const Bytes tail = Put(*sauce, 1234, {5, 40, 80, 300});
  ASSERT_EQ(tail.size(), 1 + 5 + 4 * 64 + 128u);
  EXPECT_EQ(tail[0], 0x1A);
  // Skips the 1000 picture bytes and the 1Ah.
  EXPECT_TRUE(std::equal(tail.begin() + 1, tail.end() - 128, file.begin() + 1001));  // the block
  const Bytes record(tail.end() - 128, tail.end());
  const Bytes original = Record(4);
  for (std::size_t i = 0; i < kSauceRecordBytes; ++i) {
    // The comment count at 104 is compared as well, and so are the info words 7 and 9 at 100..103.
    if (i >= 90 && i < 100) continue;  // FileSize, DataType, FileType, TInfo1, TInfo2
    EXPECT_EQ(record[i], original[i]) << "byte " << i;
  }
  auto again = std::make_unique<SauceRecord>();
  const Bytes written = Join({picture, tail});
  EXPECT_EQ(SplitSauce(written, *again).size(), picture.size());
  EXPECT_EQ(FileSize(*again), 1234u);
  EXPECT_EQ(again->record[94], 5);
  EXPECT_EQ(again->record[95], 40);
  EXPECT_EQ(SauceWord(*again, 96), 80);
  // 300 is 012Ch, so both bytes of the word matter.
  EXPECT_EQ(SauceWord(*again, 98), 300);
  EXPECT_EQ(again->comment_lines, 4);
  EXPECT_EQ(again->comments, sauce->comments);
}

TEST(SauceTest, PutBackBringsAStaleCommentCountUpToDate) {
  const Bytes file = Join({B("pic\x1A"), Record(6)});  // six lines announced, none there
  auto sauce = std::make_unique<SauceRecord>();
  SplitSauce(file, *sauce);
  // SplitSauce left comment_lines at 0 while the record's own byte 104 still says 6; the count
  // written must follow the former.
  const Bytes tail = Put(*sauce, 3, {1, 1, 80, 1});
  ASSERT_EQ(tail.size(), 129u);
  // The 1Ah comes first, so record offsets shift by one.
  EXPECT_EQ(tail[1 + 104], 0);
}

TEST(SauceTest, NothingIsPutWithoutARecord) {
  auto sauce = std::make_unique<SauceRecord>();
  // Not even the 1Ah is written.
  EXPECT_TRUE(Put(*sauce, 10, {1, 1, 80, 1}).empty());
}

TEST(SauceTest, CommentsCanBeLeftOut) {
  auto sauce = std::make_unique<SauceRecord>();
  // The joined file is gone after this statement, so the returned view is dropped and the later
  // put relies on what the record holds itself.
  SplitSauce(Join({B("p\x1A"), CommentBlock(2), Record(2)}), *sauce);
  Bytes buffer(1024);
  ByteSink sink{buffer};
  PutSauceWithoutComments(sink, *sauce, 1, {5, 40, 80, 1});
  ASSERT_EQ(sink.size, 129u);
  // The count must drop from 2 to 0 along with the block, or it would announce lines that are not
  // there.
  EXPECT_EQ(buffer[1 + 104], 0);
  EXPECT_EQ(buffer[1], 'S');
}

TEST(SauceTest, NewRecordHasTheDateAndTheDefaults) {
  const SauceRecord sauce = NewSauceRecord("20240229");
  EXPECT_TRUE(sauce.present);
  EXPECT_EQ(sauce.comment_lines, 0);
  const std::string r(sauce.record.begin(), sauce.record.end());
  EXPECT_EQ(r.substr(0, 7), "SAUCE00");
  EXPECT_EQ(r.substr(7, 75), std::string(75, ' '));  // title, author, group
  EXPECT_EQ(r.substr(82, 8), "20240229");
  // FileSize, both types, the four info words, the comment count and TFlags: 4 + 2 + 8 + 1 + 1
  // bytes.
  EXPECT_EQ(r.substr(90, 16), std::string(16, '\0'));
  EXPECT_EQ(r.substr(106, 22), std::string("IBM VGA").append(15, '\0'));

  // Read back as a record of its own.
  const Bytes tail = Put(sauce, 0, {1, 1, 80, 0});
  auto split = std::make_unique<SauceRecord>();
  // The tail is 1Ah plus the record, and neither counts as picture.
  EXPECT_EQ(SplitSauce(tail, *split).size(), 0u);
  EXPECT_TRUE(split->present);
}

}  // namespace

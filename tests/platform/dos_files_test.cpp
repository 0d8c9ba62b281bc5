// The directory search and file reading over a temporary directory: names as DOS shows them, the
// attribute mask, masks, case-insensitive opening, refusal of everything but readable regular
// files, buffered reading and the pending error code.
#include "platform/pc/dos_files.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>
#include <utime.h>

#include <cctype>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

struct Listed {
  std::string name;
  std::uint8_t attribute;
  std::uint32_t size;
};

class DosFilesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char templ[] = "/tmp/tesserae-dos-XXXXXX";
    ASSERT_NE(mkdtemp(templ), nullptr);
    dir_ = templ;
    old_dir_ = fs::current_path();
    fs::current_path(dir_);
    LastIoError();
  }
  void TearDown() override {
    fs::current_path(old_dir_);
    fs::remove_all(dir_);
  }

  static void Write(const std::string& name, const std::string& bytes) {
    std::ofstream(name, std::ios::binary) << bytes;
  }

  static std::vector<Listed> List(std::string_view mask, std::uint8_t attributes) {
    std::vector<Listed> listed;
    DirEntry entry;
    FindFirstEntry(mask, attributes, entry);
    while (SearchStatus == 0) {
      listed.push_back({entry.name.data(), entry.attribute, entry.size});
      FindNextEntry(entry);
    }
    EXPECT_EQ(SearchStatus, kDosNoMoreFiles);
    return listed;
  }

  static std::vector<std::string> Names(std::string_view mask, std::uint8_t attributes) {
    std::vector<std::string> names;
    for (const Listed& l : List(mask, attributes)) names.push_back(l.name);
    return names;
  }

  // The whole content of the file a typed name opens, or nullopt with the error code.
  static std::optional<std::string> ReadAll(std::string_view name, std::uint16_t* error = nullptr) {
    DosFile file;
    OpenExisting(file, name);
    const std::uint16_t code = LastIoError();
    if (error) *error = code;
    if (code != 0) {
      EXPECT_EQ(file.handle, -1) << "a refused file stays closed";
      return std::nullopt;
    }
    std::string content;
    while (!AtEndOfFile(file)) {
      std::uint8_t b;
      ReadByte(file, b);
      EXPECT_EQ(LastIoError(), 0);
      content.push_back(static_cast<char>(b));
    }
    CloseFile(file);
    return content;
  }

  fs::path dir_;
  fs::path old_dir_;
};

// Runs fn as an unprivileged user (in a child process when the tests run as root, whom file
// permissions do not stop) and returns its result, or -1 when no such user can be had.
int RunUnprivileged(const std::function<int()>& fn) {
  if (getuid() != 0) return fn();
  const pid_t pid = fork();
  if (pid == 0) {
    if (setgid(65534) != 0 || setuid(65534) != 0) _exit(255);
    _exit(fn());
  }
  int status = 0;
  waitpid(pid, &status, 0);
  if (!WIFEXITED(status) || WEXITSTATUS(status) == 255) return -1;
  return WEXITSTATUS(status);
}

TEST_F(DosFilesTest, ListingIsUpperCasedSortedWithDotEntriesFirstAndEndsWithNoMoreFiles) {
  Write("b.ans", "12345");
  Write("A.idf", "");
  Write(".hidden", "x");
  fs::create_directory("sub");
  const std::vector<Listed> listed = List("*.*", kAttrAll);
  ASSERT_EQ(listed.size(), 6u);
  const std::vector<std::string> expected = {".", "..", ".HIDDEN", "A.IDF", "B.ANS", "SUB"};
  for (std::size_t i = 0; i < expected.size(); ++i) EXPECT_EQ(listed[i].name, expected[i]);
  EXPECT_EQ(listed[0].attribute, kAttrDirectory);
  EXPECT_EQ(listed[1].attribute, kAttrDirectory);
  EXPECT_EQ(listed[2].attribute, kAttrHidden | kAttrArchive);
  EXPECT_EQ(listed[4].attribute, kAttrArchive);
  EXPECT_EQ(listed[4].size, 5u);
  EXPECT_EQ(listed[5].attribute, kAttrDirectory);

  DirEntry entry;
  FindFirstEntry("*.*", kAttrAll, entry);
  for (int i = 0; i < 8; ++i) FindNextEntry(entry);
  EXPECT_EQ(SearchStatus, kDosNoMoreFiles) << "asking again after the end stays at the end";
}

TEST_F(DosFilesTest, AttributeMaskAddsDirectoriesAndHiddenFilesToTheNormalOnes) {
  Write("b.ans", "");
  Write(".hidden", "");
  fs::create_directory("sub");
  EXPECT_EQ(Names("*.*", 0), (std::vector<std::string>{"B.ANS"}));
  EXPECT_EQ(Names("*.*", kAttrDirectory), (std::vector<std::string>{".", "..", "B.ANS", "SUB"}));
  EXPECT_EQ(Names("*.*", kAttrHidden), (std::vector<std::string>{".HIDDEN", "B.ANS"}));
}

TEST_F(DosFilesTest, MasksMatchWithQuestionMarksAndStarsWhateverTheirCase) {
  for (const char* name : {"pic.ans", "pic.asc", "p.idf", "picture.idf", "readme"}) Write(name, "");
  struct Case {
    const char* mask;
    std::vector<std::string> names;
  } cases[] = {
      {"*.ANS", {"PIC.ANS"}},
      {"*.an?", {"PIC.ANS"}},
      {"?.IDF", {"P.IDF"}},
      {"PIC*", {"PIC.ANS", "PIC.ASC", "PICTURE.IDF"}},
      {"*", {"P.IDF", "PIC.ANS", "PIC.ASC", "PICTURE.IDF", "README"}},
      {"*.*", {"P.IDF", "PIC.ANS", "PIC.ASC", "PICTURE.IDF", "README"}},
      {"README", {"README"}},
      {"*.TXT", {}},
  };
  for (const Case& c : cases) EXPECT_EQ(Names(c.mask, 0), c.names) << c.mask;
}

TEST_F(DosFilesTest, HostNamesAreShownInCodePage437WholeHoweverLong) {
  const std::string long_name = std::string(200, 'x') + ".ans";
  Write(long_name, "");
  Write("caf\xC3\xA9.ans", "");   // é has a CP437 form
  Write("\xE6\x97\xA5.ans", "");  // a CJK character has none
  Write("\xFF.ans", "");          // not UTF-8 at all
  const std::vector<std::string> names = Names("*.*", 0);
  ASSERT_EQ(names.size(), 4u);
  EXPECT_EQ(names[0], "CAF\x82.ANS");
  EXPECT_EQ(names[1], std::string(200, 'X') + ".ANS");
  EXPECT_EQ(names[2], "\xA8.ANS") << "the placeholder byte stands for what CP437 cannot show";
  EXPECT_EQ(names[3], "\xA8.ANS");
}

TEST_F(DosFilesTest, EntriesCarryReadOnlyBitAndDosPackedTimeStamps) {
  Write("old.ans", "");
  Write("new.ans", "");
  chmod("new.ans", 0444);
  std::tm local{};
  local.tm_year = 2001 - 1900;
  local.tm_mon = 1;
  local.tm_mday = 3;
  local.tm_hour = 4;
  local.tm_min = 5;
  local.tm_sec = 7;
  local.tm_isdst = -1;
  const utimbuf stamp{std::mktime(&local), std::mktime(&local)};
  utime("new.ans", &stamp);
  const utimbuf ancient{100, 100};  // 1970
  utime("old.ans", &ancient);

  DirEntry entry;
  FindFirstEntry("NEW.ANS", 0, entry);
  ASSERT_EQ(SearchStatus, 0);
  EXPECT_EQ(entry.attribute, kAttrArchive | kAttrReadOnly);
  EXPECT_EQ(entry.time >> 16, (21u << 9) | (2u << 5) | 3u);
  EXPECT_EQ(entry.time & 0xFFFF, (4u << 11) | (5u << 5) | 3u);
  FindFirstEntry("OLD.ANS", 0, entry);
  ASSERT_EQ(SearchStatus, 0);
  EXPECT_EQ(entry.time, ((1u << 5) | 1u) << 16) << "before 1980 shows as 1 January 1980";
}

TEST_F(DosFilesTest, MaskMayNameADirectoryAndTheRootHasNoDotEntries) {
  fs::create_directory("sub");
  Write("sub/inner.ans", "");
  EXPECT_EQ(Names("SUB\\*.*", kAttrAll), (std::vector<std::string>{".", "..", "INNER.ANS"}));
  EXPECT_EQ(Names("sub/*.ANS", 0), (std::vector<std::string>{"INNER.ANS"}));
  for (const std::string& name : Names("/*.*", kAttrAll)) {
    EXPECT_NE(name, ".");
    EXPECT_NE(name, "..");
  }
  DirEntry entry;
  FindFirstEntry("NOWHERE\\*.*", kAttrAll, entry);
  EXPECT_EQ(SearchStatus, kDosPathNotFound);
}

TEST_F(DosFilesTest, OpeningFindsTheHostFileWhateverTheCaseOfEachPart) {
  Write("pic.ans", "top");
  fs::create_directory("Sub");
  Write("Sub/Pic.Ans", "inner");
  Write("caf\xC3\xA9.ans", "accent");
  std::string absolute = (dir_ / "PIC.ANS").string();
  for (char& c : absolute) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  struct Case {
    std::string typed;
    const char* content;
  } cases[] = {
      {"PIC.ANS", "top"},
      {"pic.ans", "top"},
      {"SUB\\PIC.ANS", "inner"},
      {"sub/pic.ans", "inner"},
      {".\\SUB\\..\\PIC.ANS", "top"},
      {"SUB\\\\PIC.ANS", "inner"},
      {absolute, "top"},
      {"CAF\x82.ANS", "accent"},
  };
  for (const Case& c : cases) EXPECT_EQ(ReadAll(c.typed), c.content) << c.typed;
}

TEST_F(DosFilesTest, OfTwoNamesThatDifferOnlyInCaseTheFirstInNameOrderOpens) {
  Write("pic.idf", "lower");
  Write("PIC.idf", "mixed");
  EXPECT_EQ(ReadAll("PIC.IDF"), "mixed");
  EXPECT_EQ(ReadAll("pic.idf"), "mixed");
}

TEST_F(DosFilesTest, OnlyReadableRegularFilesOpen) {
  Write("pic.ans", "x");
  fs::create_directory("x.idf");
  ASSERT_EQ(mkfifo("f.ans", 0644), 0);
  fs::create_symlink("/dev/zero", "z.ans");
  fs::create_symlink("/proc/self/mem", "m.ans");  // opens, but its first bytes cannot be read
  fs::create_symlink("nowhere", "d.ans");
  const int sock = socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::snprintf(address.sun_path, sizeof address.sun_path, "%s", (dir_ / "s.ans").c_str());
  ASSERT_EQ(bind(sock, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);

  const std::string with_nul("PIC.ANS\0X", 9);
  for (const std::string& typed :
       {std::string("X.IDF"), std::string("F.ANS"), std::string("Z.ANS"), std::string("M.ANS"),
        std::string("D.ANS"), std::string("S.ANS"), std::string("NONE.ANS"),
        std::string("NOWHERE\\PIC.ANS"), with_nul, std::string("")}) {
    std::uint16_t error = 0;
    EXPECT_EQ(ReadAll(typed, &error), std::nullopt) << typed;
    EXPECT_NE(error, 0) << typed;
  }
  close(sock);
  std::uint16_t error = 0;
  ReadAll("NONE.ANS", &error);
  EXPECT_EQ(error, kDosFileNotFound);
}

TEST_F(DosFilesTest, ReadOnlyFileOpensAndUnreadableFileDoesNotForAnOrdinaryUser) {
  Write("ro.ans", "readable");
  Write("none.ans", "secret");
  chmod("ro.ans", 0444);
  chmod("none.ans", 0000);
  fs::permissions(dir_, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                            fs::perms::others_read | fs::perms::others_exec);
  const int result = RunUnprivileged([] {
    int faults = 0;
    DosFile file;
    OpenExisting(file, "RO.ANS");
    if (LastIoError() != 0) faults |= 1;
    std::uint8_t b = 0;
    ReadByte(file, b);
    if (b != 'r') faults |= 2;
    CloseFile(file);
    OpenExisting(file, "NONE.ANS");
    if (LastIoError() != kDosAccessDenied || file.handle != -1) faults |= 4;
    return faults;
  });
  if (result < 0) GTEST_SKIP() << "no unprivileged user to run as";
  EXPECT_EQ(result, 0) << "fault bits: 1 read-only refused, 2 wrong byte, 4 unreadable opened";
}

TEST_F(DosFilesTest, ReadsByteByByteAndInBlocksAcrossTheBufferAndStopsAtTheEnd) {
  std::string content;
  for (int i = 0; i < 10000; ++i) content.push_back(static_cast<char>(i * 7));
  Write("big.idf", content);
  EXPECT_EQ(ReadAll("BIG.IDF"), content);

  DosFile file;
  OpenExisting(file, "BIG.IDF");
  ASSERT_EQ(LastIoError(), 0);
  std::vector<std::uint8_t> block(kDosFileBufferSize - 3);
  ReadExact(file, block);
  std::array<std::uint8_t, 6> across{};
  ReadExact(file, across);
  EXPECT_EQ(LastIoError(), 0);
  for (std::size_t i = 0; i < across.size(); ++i) {
    EXPECT_EQ(across[i], static_cast<std::uint8_t>(content[block.size() + i]));
  }
  std::vector<std::uint8_t> rest(10000 - block.size() - across.size() - 2);
  ReadExact(file, rest);
  EXPECT_FALSE(AtEndOfFile(file));
  std::array<std::uint8_t, 5> short_block{9, 9, 9, 9, 9};
  ReadExact(file, short_block);
  EXPECT_EQ(LastIoError(), kDosReadError) << "fewer bytes than asked";
  EXPECT_EQ(LastIoError(), 0) << "reading the code clears it";
  EXPECT_EQ(short_block[0], static_cast<std::uint8_t>(content[9998]));
  EXPECT_EQ(short_block[1], static_cast<std::uint8_t>(content[9999]));
  EXPECT_EQ(short_block[2], 0);
  EXPECT_TRUE(AtEndOfFile(file));
  std::uint8_t b = 1;
  ReadByte(file, b);
  EXPECT_EQ(b, 0);
  EXPECT_EQ(LastIoError(), kDosReadError);
  CloseFile(file);
  ReadByte(file, b);
  EXPECT_EQ(LastIoError(), kDosFileNotOpen);
  EXPECT_TRUE(AtEndOfFile(file));
}

TEST_F(DosFilesTest, EmptyFileOpensAtItsEnd) {
  Write("empty.asc", "");
  DosFile file;
  OpenExisting(file, "EMPTY.ASC");
  ASSERT_EQ(LastIoError(), 0);
  EXPECT_TRUE(AtEndOfFile(file));
  std::uint8_t b;
  ReadByte(file, b);
  EXPECT_EQ(LastIoError(), kDosReadError);
  CloseFile(file);
}

// The host's count of read calls, from /proc/self/io; -1 where it is not kept.
long ReadCalls() {
  std::ifstream io("/proc/self/io");
  std::string key;
  long value;
  while (io >> key >> value) {
    if (key == "syscr:") return value;
  }
  return -1;
}

TEST_F(DosFilesTest, ReadingALargeFileByteByByteCostsOneHostReadPerBuffer) {
  Write("large.ans", std::string(1 << 20, 'a'));
  const long before = ReadCalls();
  if (before < 0) GTEST_SKIP() << "no read counts in /proc/self/io";
  DosFile file;
  OpenExisting(file, "LARGE.ANS");
  std::uint8_t b;
  long bytes = 0;
  while (!AtEndOfFile(file)) {
    ReadByte(file, b);
    ++bytes;
  }
  CloseFile(file);
  EXPECT_EQ(bytes, 1 << 20);
  EXPECT_LT(ReadCalls() - before, 2 * (1 << 20) / static_cast<long>(kDosFileBufferSize) + 50);
}

}  // namespace

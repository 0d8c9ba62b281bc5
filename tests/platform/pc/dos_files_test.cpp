// The directory search and file reading over a temporary directory: names as DOS shows them, the
// attribute mask, masks, a search longer than the window it holds, case-insensitive matching,
// refusal of everything but readable regular files, buffered reading and the pending error code.
#include "platform/pc/dos_files.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>
#include <utime.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "platform/pc/cp437.h"

namespace {

namespace fs = std::filesystem;

// A copy of the fields the tests compare, needed because a search writes each result over the same
// DirEntry.
struct Listed {
  std::string name;
  std::uint8_t attribute;
  std::uint32_t size;
};

class DosFilesTest : public ::testing::Test {
 protected:
  // Each test works inside its own new directory, so it can use relative names. The closing
  // LastIoError call drops any code left pending by earlier work, since reading the code clears
  // it.
  void SetUp() override {
    // mkdtemp writes the chosen name over the X characters, so this must be a writable array and
    // not a pointer to a literal.
    char templ[] = "/tmp/tesserae-dos-XXXXXX";
    ASSERT_NE(mkdtemp(templ), nullptr);
    dir_ = templ;
    old_dir_ = fs::current_path();
    fs::current_path(dir_);
    LastIoError();
  }
  void TearDown() override {
    // The process moves out before the directory is deleted; otherwise its current directory would
    // no longer exist and the next SetUp could not record it.
    fs::current_path(old_dir_);
    fs::remove_all(dir_);
  }

  static void Write(const std::string& name, const std::string& bytes) {
    // The temporary stream is closed at the end of this statement, so the bytes are in the file
    // before the caller goes on. An existing file of that name is replaced.
    std::ofstream(name, std::ios::binary) << bytes;
  }

  // Walks a whole search. SearchStatus is shared by all searches and tells of the latest call
  // only, so it is tested right after each find.
  static std::vector<Listed> List(std::string_view mask, std::uint8_t attributes) {
    std::vector<Listed> listed;
    DirEntry entry;
    FindFirstEntry(mask, attributes, entry);
    while (SearchStatus == 0) {
      listed.push_back({entry.name.data(), entry.attribute, entry.size});
      FindNextEntry(entry);
    }
    // The loop ends on any nonzero status, so this makes sure it was the normal end. A mask with a
    // missing directory fails here, which is why the test for that case calls FindFirstEntry
    // itself.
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
    // The code can be read once only, as reading clears it; hence the local copy for both the
    // caller and the test below.
    const std::uint16_t code = LastIoError();
    if (error) *error = code;
    if (code != 0) {
      EXPECT_EQ(file.handle, -1) << "a refused file stays closed";
      return std::nullopt;
    }
    std::string content;
    // The end is tested before each read, so an empty file yields an empty string, which differs
    // from the nullopt of a refused file.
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
  // An ordinary user needs no child, so fn then runs in the test process itself and may change its
  // state.
  if (getuid() != 0) return fn();
  const pid_t pid = fork();
  if (pid == 0) {
    // The group goes first, because a process that has given up root may no longer change it.
    // Status 255 is kept for this failure, so fn must return 0 to 254.
    if (setgid(65534) != 0 || setuid(65534) != 0) _exit(255);
    // Only the exit status reaches the parent; a failed expectation inside the child would not be
    // counted there. _exit also keeps the child from running the parent's exit handlers and the
    // remaining tests.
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
  // Four entries made above plus the two dot entries.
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
  // Five calls reach the sixth and last entry, the sixth call meets the end, and the last two ask
  // again beyond it.
  for (int i = 0; i < 8; ++i) FindNextEntry(entry);
  EXPECT_EQ(SearchStatus, kDosNoMoreFiles) << "asking again after the end stays at the end";
}

TEST_F(DosFilesTest, AttributeMaskAddsDirectoriesAndHiddenFilesToTheNormalOnes) {
  Write("b.ans", "");
  Write(".hidden", "");
  fs::create_directory("sub");
  fs::create_directory_symlink("sub", "link");  // a directory, as the link leads to one
  fs::create_symlink("nowhere", "gone.ans");    // a dangling link, listed as a plain file
  // With no attribute bits the normal files are still listed: the mask adds kinds of entries and
  // does not select one kind alone.
  EXPECT_EQ(Names("*.*", 0), (std::vector<std::string>{"B.ANS", "GONE.ANS"}));
  EXPECT_EQ(Names("*.*", kAttrDirectory),
            (std::vector<std::string>{".", "..", "B.ANS", "GONE.ANS", "LINK", "SUB"}));
  EXPECT_EQ(Names("*.*", kAttrHidden), (std::vector<std::string>{".HIDDEN", "B.ANS", "GONE.ANS"}));
}

// A directory of more entries than a search holds at a time: hidden files, directories and files
// whose names show alike in pairs, two of the pairs placed so that a window ends between the two.
TEST_F(DosFilesTest, SearchLongerThanItsWindowListsEverythingInOrderWhateverTheMaskAndAttributes) {
  struct Expected {
    std::string name;  // as shown
    std::string host;
    std::uint8_t attribute;
    std::uint32_t size;
  };
  std::vector<Expected> all = {{".", ".", kAttrDirectory, 0}, {"..", "..", kAttrDirectory, 0}};
  // Records what the listing should show and creates the entry on the host in one step, so the two
  // cannot drift apart. Names here are plain ASCII, for which toupper is enough.
  const auto add = [&](const std::string& host, std::uint8_t attribute, std::uint32_t size) {
    std::string shown = host;
    for (char& c : shown) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    all.push_back({shown, host, attribute, size});
    if (attribute & kAttrDirectory) {
      fs::create_directory(host);
    } else {
      Write(host, std::string(size, 'x'));
    }
  };
  char name[16];
  for (int i = 0; i < 31; ++i) {
    std::snprintf(name, sizeof name, ".h%03d", i);
    add(name, kAttrHidden | kAttrArchive, 1);
  }
  for (int i = 0; i < 40; ++i) {
    std::snprintf(name, sizeof name, "d%03d", i);
    add(name, kAttrDirectory, 0);
  }
  // Files come after the entries above, "F054.ANS" before its twin "f054.ans" (host name order).
  const int before_files = 2 + 31 + 40;
  // File i sits at before_files + i until a twin pushes later ones back by one. The first pair
  // must start at index kSearchWindow - 1. With a window of 128 that is i = 127 - 73 = 54. The
  // second must start at 255, and one twin already lies before it, so i = 254 - 73 = 181. Both
  // must stay within 0 to 199.
  const std::set<int> twins = {static_cast<int>(kSearchWindow) - 1 - before_files,
                               2 * static_cast<int>(kSearchWindow) - 2 - before_files};
  for (int i = 0; i < 200; ++i) {
    std::snprintf(name, sizeof name, "f%03d.ans", i);
    // Ordinary files are 0 to 8 bytes long and the capital twins 100, so the size tells apart two
    // entries whose shown names are equal.
    add(name, kAttrArchive, static_cast<std::uint32_t>(i % 9));
    if (twins.count(i)) {
      std::snprintf(name, sizeof name, "F%03d.ANS", i);
      add(name, kAttrArchive, 100);
    }
  }
  // Puts the dot entries in front by rule rather than by how their names happen to compare.
  const auto rank = [](const Expected& e) { return e.host == "." ? 0 : e.host == ".." ? 1 : 2; };
  std::sort(all.begin(), all.end(), [&](const Expected& a, const Expected& b) {
    if (rank(a) != rank(b)) return rank(a) < rank(b);
    // Equal shown names fall back to the host name, where a capital F sorts before a small f.
    return a.name != b.name ? a.name < b.name : a.host < b.host;
  });
  // Guards the setup itself: should the window size or the entry counts change, the pairs might no
  // longer straddle a boundary, and the test would pass without trying that case.
  for (std::size_t end : {kSearchWindow, 2 * kSearchWindow}) {
    ASSERT_EQ(all[end - 1].name, all[end].name) << "a pair is parted by the window's end";
    ASSERT_EQ(all[end - 1].size, 100u);
  }

  const auto is_file = [](const Expected& e) { return e.attribute & kAttrArchive; };
  const auto not_hidden = [](const Expected& e) { return !(e.attribute & kAttrHidden); };
  // Each case pairs a search with a predicate that picks the same entries from the full list.
  // std::function lets predicates with and without captures share one field.
  struct Case {
    const char* mask;
    std::uint8_t attributes;
    std::function<bool(const Expected&)> listed;
  } cases[] = {
      {"*.*", kAttrAll, [](const Expected&) { return true; }},
      {"*.*", 0, [&](const Expected& e) { return is_file(e) && not_hidden(e); }},
      {"*.*", kAttrDirectory, not_hidden},
      {"*.*", kAttrHidden, is_file},
      {"f*.a?S", kAttrAll, [](const Expected& e) { return e.name.rfind("F", 0) == 0; }},
      {"*1.ANS", 0, [](const Expected& e) { return e.name.ends_with("1.ANS"); }},
  };
  for (const Case& c : cases) {
    std::vector<Expected> expected;
    // copy_if keeps the sorted order, so the comparison below checks order as well as content.
    std::copy_if(all.begin(), all.end(), std::back_inserter(expected), c.listed);
    const std::vector<Listed> listed = List(c.mask, c.attributes);
    ASSERT_EQ(listed.size(), expected.size()) << c.mask << " " << int{c.attributes};
    for (std::size_t i = 0; i < listed.size(); ++i) {
      EXPECT_EQ(listed[i].name, expected[i].name) << c.mask << " " << i;
      EXPECT_EQ(listed[i].attribute, expected[i].attribute) << expected[i].host;
      EXPECT_EQ(listed[i].size, expected[i].size) << expected[i].host;
    }
  }

  // A copy of the transfer area keeps its own place, even once the search has gone past its window.
  DirEntry entry;
  FindFirstEntry("*.*", kAttrAll, entry);
  for (int i = 0; i < 10; ++i) FindNextEntry(entry);
  DirEntry copy = entry;
  // After n calls of FindNextEntry the entry is all[n]. Counting on from 10 therefore stops at
  // index kSearchWindow + 20, well inside the second window.
  for (std::size_t i = 10; i < kSearchWindow + 20; ++i) FindNextEntry(entry);
  ASSERT_EQ(SearchStatus, 0);
  EXPECT_EQ(std::string(entry.name.data()), all[kSearchWindow + 20].name);
  // The copy was taken at index 10, so it must go on with 11, whose entry lies in a window the
  // original has already left.
  FindNextEntry(copy);
  ASSERT_EQ(SearchStatus, 0);
  EXPECT_EQ(std::string(copy.name.data()), all[11].name);
  // Going back for the copy must not disturb the original, which continues where it stood.
  FindNextEntry(entry);
  EXPECT_EQ(std::string(entry.name.data()), all[kSearchWindow + 21].name);
}

// A star runs across the dot, so PIC* finds names with extensions, and *.* also finds README,
// which has no dot. A question mark takes one character: ?.IDF finds P.IDF but not PICTURE.IDF.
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
  // The shown order is C, X, then A8h, so name bytes compare as unsigned; as signed values the
  // high bytes would come first.
  EXPECT_EQ(names[1], std::string(200, 'X') + ".ANS");
  EXPECT_EQ(names[2], "\xA8.ANS") << "the placeholder byte stands for what CP437 cannot show";
  EXPECT_EQ(names[3], "\xA8.ANS");
}

TEST_F(DosFilesTest, EntriesCarryReadOnlyBitAndDosPackedTimeStamps) {
  Write("old.ans", "");
  Write("new.ans", "");
  // Without write permission bits the file is shown with the read-only attribute.
  chmod("new.ans", 0444);
  std::tm local{};
  local.tm_year = 2001 - 1900;
  local.tm_mon = 1;
  local.tm_mday = 3;
  local.tm_hour = 4;
  local.tm_min = 5;
  local.tm_sec = 7;
  // A negative value lets mktime work out whether summer time applies, so the stamp stays at 04:05
  // local time in any zone.
  local.tm_isdst = -1;
  const utimbuf stamp{std::mktime(&local), std::mktime(&local)};
  utime("new.ans", &stamp);
  const utimbuf ancient{100, 100};  // 1970
  utime("old.ans", &ancient);

  DirEntry entry;
  FindFirstEntry("NEW.ANS", 0, entry);
  ASSERT_EQ(SearchStatus, 0);
  EXPECT_EQ(entry.attribute, kAttrArchive | kAttrReadOnly);
  // The high word holds the date: years since 1980 from bit 9, month from bit 5, then the day.
  // 2001 gives 21, and tm_mon 1 is February, stored as 2.
  EXPECT_EQ(entry.time >> 16, (21u << 9) | (2u << 5) | 3u);
  // The low word holds the time: hours from bit 11, minutes from bit 5, then seconds in units of
  // two, so 7 seconds become 3.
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
  // What the host's root contains is unknown here, so only the absence of the two names is
  // checked.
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
  // The whole path is put in capitals, temporary directory included, so every directory on the way
  // must be matched regardless of case, not just the file name.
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
  // Comparing the optional itself makes a refused file an ordinary failure, with no dereference of
  // an empty value.
  for (const Case& c : cases) EXPECT_EQ(ReadAll(c.typed), c.content) << c.typed;
}

TEST_F(DosFilesTest, LettersCodePage437HasInBothCasesMatchWhateverTheirCase) {
  Write("caf\xC3\xA9.ans", "cafe");     // café
  Write("\303\247a.ans", "ca");         // ça
  Write("\xC3\x84rger.ans", "aerger");  // Ärger
  Write("\xCF\x83.ans", "sigma");       // σ
  Write("\xC3\xA0.ans", "a grave");     // à, whose capital code page 437 lacks
  // Typed in CP437: 90h É, 82h é, 80h Ç (in octal, as a hex digit follows), 84h ä, E4h Σ, 85h à,
  // 83h â.
  struct Case {
    const char* typed;
    std::optional<std::string> content;
  } cases[] = {
      {"CAF\x90.ANS", "cafe"},    {"caf\x82.ans", "cafe"}, {"\200A.ANS", "ca"},
      {"\x84RGER.ANS", "aerger"}, {"\xE4.ANS", "sigma"},   {"\x85.ANS", "a grave"},
      {"CAFE.ANS", std::nullopt}, {"A.ANS", std::nullopt}, {"\x83.ANS", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(ReadAll(c.typed), c.content) << c.typed;
  EXPECT_EQ(Names("*\x90.ANS", 0), (std::vector<std::string>{"CAF\x82.ANS"}))
      << "masks too; the name is shown as it stands";
}

// Every byte above 7Fh against the glyph table: a letter whose capital the table holds (Unicode
// puts the capitals of the Latin-1 and Greek small letters 20h below them) is found by either.
TEST_F(DosFilesTest, EveryByteAbove7FhMatchesItselfAndItsOtherCaseOnly) {
  // Gives the byte of the capital, or the byte itself if it is no small letter or the table lacks
  // the capital. For 82h the glyph is U+00E9; less 20h that is U+00C9, found at 90h. The two
  // exclusions are the division sign, which is no letter, and final sigma, which has no capital
  // 20h below it.
  const auto capital = [](std::uint8_t b) {
    const char32_t g = Cp437ToUnicode(b);
    const bool small_letter = (g >= U'\u00E0' && g <= U'\u00FE' && g != U'\u00F7') ||
                              (g >= U'\u03B1' && g <= U'\u03C9' && g != U'\u03C2');
    if (!small_letter) return b;
    for (int u = 0x80; u < 0x100; ++u) {
      if (Cp437ToUnicode(static_cast<std::uint8_t>(u)) == g - 0x20)
        return static_cast<std::uint8_t>(u);
    }
    return b;
  };
  fs::create_directory("all");
  for (int b = 0x80; b < 0x100; ++b) {
    const std::string glyph = Cp437ToUtf8(std::string(1, static_cast<char>(b)));
    // The content is the byte itself, so reading an opened file tells which glyph was matched.
    Write("all/" + glyph + ".ans", std::string(1, static_cast<char>(b)));
  }
  int pairs = 0;
  for (int t = 0x80; t < 0x100; ++t) {
    const auto typed = static_cast<std::uint8_t>(t);
    std::set<std::uint8_t> expected;
    for (int b = 0x80; b < 0x100; ++b) {
      if (capital(static_cast<std::uint8_t>(b)) == capital(typed))
        expected.insert(static_cast<std::uint8_t>(b));
    }
    // Each pair is met twice, once from either of its bytes, hence the factor 2 in the final
    // check.
    pairs += expected.size() == 2;
    const std::string name = std::string(1, static_cast<char>(t)) + ".ANS";
    std::set<std::uint8_t> listed;
    for (const std::string& shown : Names("ALL\\" + name, 0))
      listed.insert(static_cast<std::uint8_t>(shown[0]));
    EXPECT_EQ(listed, expected) << "typed " << t;
    const auto content = ReadAll("ALL\\" + name);
    ASSERT_TRUE(content.has_value()) << "typed " << t;
    // Either file of a pair may open here; the listing above is what pins the full set.
    EXPECT_EQ(expected.count(static_cast<std::uint8_t>((*content)[0])), 1u) << "typed " << t;
  }
  EXPECT_EQ(pairs, 2 * 10) << "ten pairs: eight Latin letters, sigma and phi";
}

TEST_F(DosFilesTest, OfTwoNamesThatDifferOnlyInCaseTheFirstInNameOrderOpens) {
  Write("pic.idf", "lower");
  Write("PIC.idf", "mixed");
  // Capital P sorts before small p, so the same file opens even when the typed name equals the
  // other one exactly.
  EXPECT_EQ(ReadAll("PIC.IDF"), "mixed");
  EXPECT_EQ(ReadAll("pic.idf"), "mixed");
}

TEST_F(DosFilesTest, OnlyReadableRegularFilesOpen) {
  Write("pic.ans", "x");
  fs::create_directory("x.idf");
  // Opening a FIFO for reading normally waits for a writer. None exists here, so an open that
  // waits would hang the test.
  ASSERT_EQ(mkfifo("f.ans", 0644), 0);
  fs::create_symlink("/dev/zero", "z.ans");
  fs::create_symlink("/proc/self/mem", "m.ans");  // opens, but its first bytes cannot be read
  fs::create_symlink("nowhere", "d.ans");
  const int sock = socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::snprintf(address.sun_path, sizeof address.sun_path, "%s", (dir_ / "s.ans").c_str());
  ASSERT_EQ(bind(sock, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);

  // The explicit length keeps the NUL and the X after it. Cut at the NUL, the name would be that
  // of the existing pic.ans and would open.
  const std::string with_nul("PIC.ANS\0X", 9);
  for (const std::string& typed :
       {std::string("X.IDF"), std::string("F.ANS"), std::string("Z.ANS"), std::string("M.ANS"),
        std::string("D.ANS"), std::string("S.ANS"), std::string("NONE.ANS"),
        std::string("NOWHERE\\PIC.ANS"), with_nul, std::string("")}) {
    std::uint16_t error = 0;
    EXPECT_EQ(ReadAll(typed, &error), std::nullopt) << typed;
    // Only some error is demanded of these cases; the exact code is checked below for a plainly
    // missing file.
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
  // mkdtemp gives the directory to its owner alone. Without this the unprivileged child could not
  // reach either file, and the test would fail for the wrong reason.
  fs::permissions(dir_, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                            fs::perms::others_read | fs::perms::others_exec);
  const int result = RunUnprivileged([] {
    // Faults are gathered as bits because the result may have to travel through an exit status; 5,
    // for instance, would mean faults 1 and 4 together.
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
  // The pattern repeats only after 256 bytes, so content that is shifted by a few bytes shows up
  // as a mismatch.
  for (int i = 0; i < 10000; ++i) content.push_back(static_cast<char>(i * 7));
  Write("big.idf", content);
  EXPECT_EQ(ReadAll("BIG.IDF"), content);

  DosFile file;
  OpenExisting(file, "BIG.IDF");
  ASSERT_EQ(LastIoError(), 0);
  // Stops three bytes short of the buffer's size, so the six bytes read next lie three on each
  // side of the boundary.
  std::vector<std::uint8_t> block(kDosFileBufferSize - 3);
  ReadExact(file, block);
  std::array<std::uint8_t, 6> across{};
  ReadExact(file, across);
  EXPECT_EQ(LastIoError(), 0);
  for (std::size_t i = 0; i < across.size(); ++i) {
    EXPECT_EQ(across[i], static_cast<std::uint8_t>(content[block.size() + i]));
  }
  // Leaves exactly two bytes unread. The subtraction is unsigned, so the buffer size must stay at
  // or below 9995 for it not to wrap.
  std::vector<std::uint8_t> rest(10000 - block.size() - across.size() - 2);
  ReadExact(file, rest);
  EXPECT_FALSE(AtEndOfFile(file));
  // The nines make it visible that the missing part is filled with zero and not left alone.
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
  // A closed file counts as being at its end, so a loop on AtEndOfFile stops instead of running
  // on.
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
  // Each line is a name with its colon and a number. If the file cannot be opened, the first
  // extraction fails and the loop is skipped.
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
  // Allows two host reads per buffer, plus 50 for opening the file and for reading the counter
  // itself. One host read per byte would come to over a million.
  EXPECT_LT(ReadCalls() - before, 2 * (1 << 20) / static_cast<long>(kDosFileBufferSize) + 50);
}

}  // namespace

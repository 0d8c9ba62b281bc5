// The picture's host file over a temporary folder: what opening refuses, the atomic replacing
// (mode, owner, NAME~ once, links followed), another program's change moving the picture to
// NAME-N.EXT, failures and the keep after them, the recovery file, keeps nested in a signal
// handler, and a writer killed at random moments that never leaves a file half written.
#include "platform/host/picture_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/call_hooks.h"
#include "tests/support/processes.h"

namespace {

namespace fs = std::filesystem;

// A file that cannot be opened reads as an empty string, so a missing file and an empty one look
// the same here. Tests that care about the difference check the folder's names or fs::exists as
// well.
std::string ReadAll(const fs::path& path) {
  std::ifstream file(path, std::ios::binary);
  std::ostringstream text;
  text << file.rdbuf();
  return text.str();
}

void WriteAll(const fs::path& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

// Hands over a view of the string's own bytes without copying. The keep takes no handle: it goes
// to whichever picture was opened last in this process, and KeepErrno() tells why it returned
// false.
bool Keep(const std::string& bytes) {
  return KeepPictureFile({reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()});
}

std::string AsText(const std::vector<std::uint8_t>& bytes) {
  return {bytes.begin(), bytes.end()};
}

// Lists hidden names too, so comparing the whole set with an expected one also catches a temporary
// or a backup that should not be there.
std::set<std::string> Names(const fs::path& dir) {
  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir)) names.insert(entry.path().filename());
  return names;
}

// The temporaries a keep makes: hidden names ending in .tmp.
std::vector<fs::path> Temporaries(const fs::path& dir) {
  std::vector<fs::path> found;
  for (const auto& entry : fs::directory_iterator(dir)) {
    const std::string name = entry.path().filename();
    // The size check leaves out a file called just ".tmp", where the leading dot and the ending
    // would be the same four bytes.
    if (name.size() > 4 && name[0] == '.' && name.ends_with(".tmp")) found.push_back(entry.path());
  }
  return found;
}

// Uses lstat, so a symbolic link would give its own mode and not its target's. The mask keeps the
// setuid, setgid and sticky bits along with the nine permission bits. When lstat fails the test is
// marked as failed and the result is 0.
mode_t ModeOf(const fs::path& path) {
  struct stat st {};
  EXPECT_EQ(lstat(path.c_str(), &st), 0) << path;
  return st.st_mode & 07777;
}

// Runs fn in a forked child once become() has made it what the test needs (another user, a
// limit); fn's text comes back, or nullopt when become() fails or the child dies.
std::optional<std::string> RunInChild(const std::function<bool()>& become,
                                      const std::function<std::string()>& fn) {
  int pipe_fds[2];
  if (pipe(pipe_fds) != 0) return std::nullopt;
  const pid_t pid = fork();
  if (pid == 0) {
    close(pipe_fds[0]);
    // The child leaves by _exit on every path, so it never returns into the test runner and does
    // not flush output buffers copied from the parent. An expectation that failed in here would be
    // lost with the process, which is why fn reports by text.
    if (!become()) _exit(255);
    const std::string text = fn();
    if (write(pipe_fds[1], text.data(), text.size()) < 0) _exit(254);
    _exit(0);
  }
  // The parent's copy of the writing end must go first: while it is open, the read loop below
  // would never see the end of the pipe.
  close(pipe_fds[1]);
  std::string text;
  char block[512];
  // Reads to the end before waiting for the child. The other way round, a text larger than the
  // pipe holds would block the child in write while the parent waited for it to exit.
  for (ssize_t n; (n = read(pipe_fds[0], block, sizeof block)) > 0;) text.append(block, n);
  close(pipe_fds[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return std::nullopt;
  return text;
}

// Becomes uid with gid and exactly the supplementary groups given (as root).
bool Become(uid_t uid, gid_t gid, const std::vector<gid_t>& groups) {
  // The order matters: once setuid has given up root, the process may no longer set its groups, so
  // the user comes last. The chain stops at the first call that fails, and the caller then gives
  // up the child.
  return setgroups(groups.size(), groups.data()) == 0 && setgid(gid) == 0 && setuid(uid) == 0;
}

// Runs fn as the unprivileged user nobody when we are root (so that permissions count), else as
// ourselves; fn's text comes back, or nullopt when there is no user to become.
std::optional<std::string> RunUnprivileged(const std::function<std::string()>& fn) {
  // Without root, fn runs in this very process, so what it opens through the library stays open
  // after the call. Only the root path has a child whose exit drops it.
  if (geteuid() != 0) return fn();
  return RunInChild([] { return setgid(65534) == 0 && setuid(65534) == 0; }, fn);
}

// Sets an environment variable for one test and puts it back after.
class ScopedEnv {
 public:
  // A null value means that the variable is to be absent during the test, which is not the same as
  // empty.
  ScopedEnv(const char* name, const char* value) : name_(name) {
    // The old value is copied before the change, since the pointer getenv returns may not outlive
    // a setenv of the same name. old_ stays without a value when the variable was not set, and the
    // destructor then unsets it instead of leaving it empty.
    if (const char* old = std::getenv(name)) old_ = old;
    if (value != nullptr) {
      setenv(name, value, 1);
    } else {
      unsetenv(name);
    }
  }
  ~ScopedEnv() {
    if (old_) {
      setenv(name_.c_str(), old_->c_str(), 1);
    } else {
      unsetenv(name_.c_str());
    }
  }
  // A copy would put the old value back twice, the second time possibly over a later change.
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  std::string name_;
  std::optional<std::string> old_;
};

// Gives each test its own folder and keeps the results of the latest Open in opening_ and error_.
// The open picture itself is state of the whole process, not of the fixture, so one left open
// would be seen by the next test; TearDown closes it.
class PictureFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = scratch_.path();
    // Searchable by the unprivileged users of the permission tests.
    fs::permissions(dir_, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                              fs::perms::others_read | fs::perms::others_exec);
  }
  void TearDown() override {
    ClosePictureFile();
    // A plain unmount is refused while something in the file system is still in use. The lazy
    // detach then takes it out of the folder tree at once. This has to happen before scratch_ is
    // destroyed, which comes after TearDown.
    if (!mounted_.empty() && umount2(mounted_.c_str(), 0) != 0) {
      umount2(mounted_.c_str(), MNT_DETACH);
    }
  }

  fs::path At(const std::string& name) const { return dir_ / name; }

  // Clears both results first, so that what a test reads afterwards comes from this call and not
  // from an earlier one.
  bool Open(const fs::path& path, bool read_only = false) {
    error_.clear();
    opening_ = {};
    return OpenPictureFile(path.string(), read_only, opening_, error_);
  }

  // A tmpfs of its own (as root only): false when it cannot be mounted.
  bool MountTmpfs(const fs::path& where, const char* options) {
    // Returns before making the folder when not root, so a caller that falls back to a plain
    // folder has to create it itself.
    if (geteuid() != 0) return false;
    fs::create_directory(where);
    if (mount("tmpfs", where.c_str(), "tmpfs", 0, options) != 0) return false;
    // Set only once the mount has succeeded, because TearDown unmounts whatever is named here.
    // There is room for one mount per test.
    mounted_ = where;
    return true;
  }

  // A remount keeps the files and changes only the flags: MS_RDONLY makes the mounted tmpfs
  // read-only, and 0 makes it writable again.
  bool Remount(unsigned long flags) {
    return mount("tmpfs", mounted_.c_str(), "tmpfs", MS_REMOUNT | flags, nullptr) == 0;
  }

  // A file system made by mkfs (a command line, the image's path appended) in an image of its
  // own, mounted through a loop device at where (as root only), or else through a user-space
  // driver (fuse_driver, its options: a kernel without the file system's module): false when
  // every way is refused.
  bool MountImage(const fs::path& where, const std::string& mkfs, const std::string& type,
                  const std::string& fuse_driver = "") {
    if (geteuid() != 0) return false;
    const fs::path image = At(type + ".img");
    fs::create_directory(where);
    // Cutting to zero drops the contents of an earlier image; when there is no image yet truncate
    // fails, and WriteAll creates it. The next line grows it to 8 MiB (8 << 20) of zeros, which
    // take up no disk space on a file system with sparse files.
    if (truncate(image.c_str(), 0) != 0) WriteAll(image, "");
    if (truncate(image.c_str(), 8 << 20) != 0) return false;
    // The paths are quoted so that a space in the scratch folder's name stays inside one argument.
    // Output is discarded, so a missing tool shows only as a non-zero status, which makes the
    // function return false and the test skip.
    const std::string made = mkfs + " '" + image.string() + "' >/dev/null 2>&1";
    const std::string mounted = "mount -t " + type + " -o loop '" + image.string() + "' '" +
                                where.string() + "' >/dev/null 2>&1";
    if (std::system(made.c_str()) != 0) return false;
    if (std::system(mounted.c_str()) != 0) {
      const std::string driven =
          fuse_driver + " '" + image.string() + "' '" + where.string() + "' >/dev/null 2>&1";
      // The empty check comes first, so that without a driver no command line starting with a
      // blank program name is run.
      if (fuse_driver.empty() || std::system(driven.c_str()) != 0) return false;
    }
    mounted_ = where;
    return true;
  }

  ScratchFolder scratch_{"tesserae-keep"};
  fs::path dir_;
  // Empty means that nothing is mounted and TearDown has nothing to undo.
  fs::path mounted_;
  PictureOpening opening_;
  std::string error_;
};

TEST_F(PictureFileTest, OpeningReadsFilesChecksNewOnesAndRefusesEverythingElse) {
  WriteAll(At("art.ans"), "picture bytes");
  WriteAll(At("empty.ans"), "");
  fs::create_directory(At("sub"));
  // Opening a pipe that has no writer blocks a plain reading open, so this case would hang, not
  // merely fail, if the kind of file were looked at too late.
  ASSERT_EQ(mkfifo(At("pipe.ans").c_str(), 0644), 0);
  fs::create_symlink("loop-b.ans", At("loop-a.ans"));
  fs::create_symlink("loop-a.ans", At("loop-b.ans"));
  fs::create_symlink("sub/not-yet.ans", At("dangling.ans"));
  // Exactly the limit must still open, while big.ans below is one byte over, so the two files pin
  // down the boundary from both sides.
  std::string at_limit(kMostPictureFileBytes, 'x');
  WriteAll(At("limit.ans"), at_limit);
  {
    std::ofstream big(At("big.ans"), std::ios::binary);
    // Seeking to the limit and writing one byte gives a size of the limit plus one without writing
    // the bytes in between.
    big.seekp(static_cast<std::streamoff>(kMostPictureFileBytes));
    big.put('x');
  }
  const int sock = socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // The structure was zeroed and at most its size less one is copied, so the path keeps its
  // terminating zero.
  std::strncpy(address.sun_path, At("sock.ans").c_str(), sizeof address.sun_path - 1);
  ASSERT_EQ(bind(sock, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  std::string long_path = dir_.string() + "/";
  while (long_path.size() <= kMostPicturePathBytes) long_path += "./";
  // Each "./" adds two bytes and changes nothing about where the path leads, so this still names
  // the existing art.ans. Only its length can be the reason for refusing it.
  long_path += "art.ans";

  // The exists field is compared only for paths that open. For the others, bytes_or_reason holds
  // the reason.
  struct Case {
    std::string path;
    bool opens;
    bool exists;
    std::string bytes_or_reason;  // the bytes read, or what follows "PATH: "
  };
  // The cases run in one process with no close between them, and the first refusal follows
  // pictures that opened. The empty KeptPath() expected after a refusal therefore also shows that
  // the earlier picture was let go.
  const Case cases[] = {
      {At("art.ans"), true, true, "picture bytes"},
      {At("empty.ans"), true, true, ""},
      {At("limit.ans"), true, true, at_limit},
      {At("new.ans"), true, false, ""},
      {At("dangling.ans"), true, false, ""},
      {At("nowhere/new.ans"), false, false, "No such file or directory"},
      {At("art.ans/new.ans"), false, false, "Not a directory"},
      {At("sub"), false, false, "Is a directory"},
      {At("pipe.ans"), false, false, "a named pipe, not a picture file"},
      {At("sock.ans"), false, false, "a socket, not a picture file"},
      {"/dev/null", false, false, "a device, not a picture file"},
      {At("big.ans"), false, false, "larger than 16 MiB, more than a picture holds"},
      {At("loop-a.ans"), false, false, "Too many levels of symbolic links"},
      {long_path, false, false, "the path is longer than 4096 bytes"},
      {"", false, false, "No such file or directory"},
  };
  for (const Case& c : cases) {
    // Keeps a path of over 4096 bytes out of the failure messages; the comparisons use the full
    // path.
    const std::string shown = c.path.size() > 80 ? c.path.substr(0, 80) + "..." : c.path;
    const bool opened = Open(c.path);
    EXPECT_EQ(opened, c.opens) << shown << ": " << error_;
    if (c.opens) {
      EXPECT_EQ(opening_.exists, c.exists) << shown;
      EXPECT_EQ(AsText(opening_.bytes), c.bytes_or_reason) << shown;
      EXPECT_STREQ(KeptPath(), c.path.c_str());
      // Right after opening there is nothing to save yet, so the state counts as kept even for a
      // file that does not exist.
      EXPECT_TRUE(PictureFileKept()) << shown;
    } else {
      EXPECT_EQ(error_, c.path + ": " + c.bytes_or_reason);
      EXPECT_TRUE(opening_.bytes.empty()) << shown;
      EXPECT_FALSE(PictureFileKept()) << shown;
      EXPECT_STREQ(KeptPath(), "");
    }
  }
  close(sock);
  // The length has to be given: built from the literal alone, the string would end at the zero
  // byte and name "art.ans". The 9 bytes are the seven of "art.ans", the zero and the "x".
  EXPECT_FALSE(Open(std::string("art.ans\0x", 9)));
  EXPECT_NE(error_.find("NUL"), std::string::npos) << error_;
  // Nothing refused stays remembered: keeping after it fails.
  EXPECT_FALSE(Keep("x"));
  // With no picture open, the keep reports a bad descriptor rather than an error from any file.
  EXPECT_EQ(KeepErrno(), EBADF);
}

TEST_F(PictureFileTest, PermissionsAreThoseOfTheUserEvenWhenTheTestsRunAsRoot) {
  WriteAll(At("secret.ans"), "secret");
  WriteAll(At("ro.ans"), "readable");
  WriteAll(At("locked-file.ans"), "in a locked folder");
  fs::create_directory(At("locked"));
  WriteAll(At("locked/old.ans"), "old");
  chmod(At("secret.ans").c_str(), 0000);
  chmod(At("ro.ans").c_str(), 0444);
  // The file itself may be written by anyone, so only its folder can be the reason for the refusal
  // expected below. A keep puts a new file in place of the old one and so needs to write in the
  // folder, whatever the file's own mode says.
  chmod(At("locked/old.ans").c_str(), 0666);
  chmod(At("locked").c_str(), 0555);
  // A local copy lets the lambda capture the path by value instead of capturing the fixture.
  const fs::path dir = dir_;
  const auto result = RunUnprivileged([dir] {
    struct Case {
      std::string name;
      bool read_only;
      std::string reason;  // "" when it opens
    };
    const Case cases[] = {
        {"secret.ans", false, "Permission denied"},
        {"secret.ans", true, "Permission denied"},
        {"ro.ans", false, "Permission denied (open it with -R to look at it)"},
        {"ro.ans", true, ""},
        {"locked/new.ans", false, "the folder cannot be written in"},
        {"locked/new.ans", true, ""},
        {"locked/old.ans", false,
         "the folder cannot be written in (open it with -R to look at it)"},
        {"locked/old.ans", true, ""},
    };
    // Mismatches are gathered as text because this may run in a forked child, where a failed
    // expectation would not reach the parent's results. An empty text means that every case
    // matched.
    std::string faults;
    for (const Case& c : cases) {
      PictureOpening opening;
      std::string error;
      const std::string path = (dir / c.name).string();
      const bool opened = OpenPictureFile(path, c.read_only, opening, error);
      const std::string expected = c.reason.empty() ? "" : path + ": " + c.reason;
      // The first comparison catches a wrong outcome and the second a wrong message. For a case
      // that should open, the expected error is the empty string, so a message left behind by a
      // success counts too.
      if (opened != c.reason.empty() || error != expected) {
        faults += c.name + (c.read_only ? " -R" : "") + ": got '" + error + "'\n";
      }
    }
    return faults;
  });
  chmod(At("locked").c_str(), 0755);  // for the folder's removal, when we are not root
  if (!result) GTEST_SKIP() << "no unprivileged user to run as";
  EXPECT_EQ(*result, "");
}

TEST_F(PictureFileTest, KeepingReplacesTheFileWithItsModeAndOwnerAndBacksUpTheOriginalOnce) {
  const fs::path art = At("art.ans");
  WriteAll(art, "the original");
  chmod(art.c_str(), 0640);
  const bool root = geteuid() == 0;
  if (root) {
    // Only root can give a file away. Without root the owner is the user running the tests, and
    // the owner checks further down are skipped.
    ASSERT_EQ(chown(art.c_str(), 65534, 65534), 0);
  }
  ASSERT_TRUE(Open(art)) << error_;
  struct stat opened {};
  stat(art.c_str(), &opened);

  ASSERT_TRUE(Keep("first keep")) << std::strerror(KeepErrno());
  struct stat kept {};
  ASSERT_EQ(stat(art.c_str(), &kept), 0);
  EXPECT_NE(kept.st_ino, opened.st_ino) << "replaced by a new file, not written in place";
  EXPECT_EQ(ReadAll(art), "first keep");
  EXPECT_EQ(ReadAll(At("art.ans~")), "the original");
  ASSERT_TRUE(Keep("second keep, longer")) << std::strerror(KeepErrno());
  EXPECT_EQ(ReadAll(art), "second keep, longer");
  // The second keep must leave NAME~ alone. Had it backed up the file it replaced, "first keep"
  // would be here and the picture as it was opened would be lost.
  EXPECT_EQ(ReadAll(At("art.ans~")), "the original");

  ASSERT_EQ(stat(art.c_str(), &kept), 0);
  EXPECT_EQ(ModeOf(art), 0640u);
  EXPECT_EQ(ModeOf(At("art.ans~")), 0640u);
  if (root) {
    EXPECT_EQ(kept.st_uid, 65534u);
    EXPECT_EQ(kept.st_gid, 65534u);
  }
  // The exact set of names also shows that two keeps left no temporary behind.
  EXPECT_EQ(Names(dir_), (std::set<std::string>{"art.ans", "art.ans~"}));
  EXPECT_TRUE(PictureFileKept());
  EXPECT_EQ(KeepErrno(), 0);
  EXPECT_STREQ(KeptPath(), art.c_str());

  // A chmod between keeps is the file's mode from then on (it changes no content or time).
  chmod(art.c_str(), 0604);
  ASSERT_TRUE(Keep("third"));
  EXPECT_EQ(ModeOf(art), 0604u);
  EXPECT_EQ(ReadAll(art), "third");
}

TEST_F(PictureFileTest, NewFileTakesTheUmaskModeAndHasNoBackup) {
  // The mask is in force only while the picture is opened and is back before the first keep. The
  // mode must therefore be worked out at opening: 0666 without the bits of 027 gives 0640, which
  // is checked after both keeps.
  const mode_t old_mask = umask(027);
  const bool opened = Open(At("new.ans"));
  // Put back before the assertion, which would otherwise leave the test with the changed mask in
  // force for the tests after it.
  umask(old_mask);
  ASSERT_TRUE(opened) << error_;
  EXPECT_FALSE(opening_.exists);
  EXPECT_TRUE(Names(dir_).empty()) << "opening makes nothing";
  ASSERT_TRUE(Keep("made"));
  ASSERT_TRUE(Keep("made again"));
  EXPECT_EQ(ReadAll(At("new.ans")), "made again");
  EXPECT_EQ(ModeOf(At("new.ans")), 0640u);
  // The second keep does replace an existing file, but that is the first keep's own. Nothing
  // existed at opening, so there is no original to back up.
  EXPECT_EQ(Names(dir_), std::set<std::string>{"new.ans"});
}

TEST_F(PictureFileTest, SymbolicLinkIsFollowedAndStaysALink) {
  fs::create_directory(At("real"));
  WriteAll(At("real/art.ans"), "original");
  fs::create_symlink("real/art.ans", At("link.ans"));
  // Two links in a row, so following only the first would replace link.ans instead of the real
  // file.
  fs::create_symlink("link.ans", At("link2.ans"));
  ASSERT_TRUE(Open(At("link2.ans"))) << error_;
  EXPECT_EQ(AsText(opening_.bytes), "original");
  ASSERT_TRUE(Keep("through the link"));
  EXPECT_TRUE(fs::is_symlink(At("link.ans")));
  EXPECT_TRUE(fs::is_symlink(At("link2.ans")));
  EXPECT_EQ(fs::read_symlink(At("link.ans")), "real/art.ans");
  EXPECT_EQ(ReadAll(At("real/art.ans")), "through the link");
  EXPECT_EQ(ReadAll(At("real/art.ans~")), "original");
  // The title's path stays the one the user gave, although the bytes went to real/art.ans and its
  // backup lies beside that file. Only a move to a numbered name changes it, as below.
  EXPECT_STREQ(KeptPath(), At("link2.ans").c_str());
  EXPECT_EQ(Names(dir_), (std::set<std::string>{"real", "link.ans", "link2.ans"}));

  // Another program's change: the numbered file goes beside the file the link points at.
  WriteAll(At("real/art.ans"), "changed elsewhere");
  ASSERT_TRUE(Keep("ours"));
  EXPECT_EQ(ReadAll(At("real/art.ans")), "changed elsewhere");
  EXPECT_EQ(ReadAll(At("real/art-1.ans")), "ours");
  EXPECT_STREQ(KeptPath(), At("real/art-1.ans").c_str());

  // A dangling link: the picture is made where it points.
  ClosePictureFile();
  fs::create_symlink("real/later.ans", At("dangling.ans"));
  ASSERT_TRUE(Open(At("dangling.ans"))) << error_;
  // The link's target did not exist at opening, but its folder did. The keep must create
  // real/later.ans and leave the link as it is.
  ASSERT_TRUE(Keep("made through a dangling link"));
  EXPECT_TRUE(fs::is_symlink(At("dangling.ans")));
  EXPECT_EQ(ReadAll(At("dangling.ans")), "made through a dangling link");
  EXPECT_TRUE(Temporaries(At("real")).empty());
}

TEST_F(PictureFileTest, AnotherProgramsChangeSendsThePictureToTheFirstFreeNumberedName) {
  struct Case {
    std::string name, first, second;
    bool first_taken;
  };
  // The number goes before the last dot, so v1.2.ans becomes v1.2-1.ans. A leading dot does not
  // begin an extension, so .hidden becomes .hidden-1. In the last case -1 belongs to someone else,
  // so the search goes on to -2.
  const Case cases[] = {
      {"art.ans", "art-1.ans", "art-2.ans", false},
      {"art", "art-1", "art-2", false},
      {"v1.2.ans", "v1.2-1.ans", "v1.2-2.ans", false},
      {".hidden", ".hidden-1", ".hidden-2", false},
      {"taken.ans", "taken-2.ans", "taken-3.ans", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WriteAll(At(c.name), "opened");
    if (c.first_taken) WriteAll(At("taken-1.ans"), "someone's");
    ASSERT_TRUE(Open(At(c.name))) << error_;
    ASSERT_TRUE(Keep("keep 1"));
    // Written in place by another program: the size changes.
    WriteAll(At(c.name), "another program's version");
    // A conflict is not a failure: the keep succeeds under another name, and KeptPath() is how the
    // caller learns of it.
    ASSERT_TRUE(Keep("keep 2"));
    EXPECT_EQ(ReadAll(At(c.name)), "another program's version");
    EXPECT_EQ(ReadAll(At(c.first)), "keep 2");
    EXPECT_STREQ(KeptPath(), At(c.first).c_str());
    ASSERT_TRUE(Keep("keep 3"));
    EXPECT_EQ(ReadAll(At(c.first)), "keep 3");
    // Once moved, the picture stays at the numbered name; later keeps do not go back to the first
    // one.
    EXPECT_EQ(ReadAll(At(c.name)), "another program's version");
    // Replaced by another program the way this one does it (a new file, the same size).
    WriteAll(At("other"), "keep 4");
    // The text "keep 4" is as long as the "keep 3" it replaces, so the size says nothing here. The
    // file under the name is a different one, and that must be noticed.
    fs::rename(At("other"), At(c.first));
    ASSERT_TRUE(Keep("keep 5"));
    EXPECT_EQ(ReadAll(At(c.first)), "keep 4");
    // The number counts on from the name that was opened: a conflict on art-1.ans leads to
    // art-2.ans, not to art-1-1.ans.
    EXPECT_EQ(ReadAll(At(c.second)), "keep 5");
    EXPECT_STREQ(KeptPath(), At(c.second).c_str());
    EXPECT_EQ(ReadAll(At(c.name + "~")), "opened");
    EXPECT_TRUE(Temporaries(dir_).empty());
    ClosePictureFile();
  }
}

TEST_F(PictureFileTest, RewriteInPlaceOfTheSameSizeIsSeenByItsTime) {
  WriteAll(At("art.ans"), "opened");
  ASSERT_TRUE(Open(At("art.ans")));
  ASSERT_TRUE(Keep("kept 1"));
  WriteAll(At("art.ans"), "theirs");
  const timespec times[2] = {{1'000'000'000, 0}, {1'000'000'000, 0}};
  // The texts "kept 1" and "theirs" are both six bytes long, and the rewrite keeps the same inode.
  // Setting a time far in the past makes the modification time differ for certain, even if both
  // writes fell within one tick of the file system's clock.
  ASSERT_EQ(utimensat(AT_FDCWD, At("art.ans").c_str(), times, 0), 0);
  ASSERT_TRUE(Keep("kept 2"));
  EXPECT_EQ(ReadAll(At("art.ans")), "theirs");
  EXPECT_EQ(ReadAll(At("art-1.ans")), "kept 2");
}

TEST_F(PictureFileTest, NewPictureMadeMeanwhileByAnotherProgramIsLeftAlone) {
  ASSERT_TRUE(Open(At("new.ans"))) << error_;
  WriteAll(At("new.ans"), "theirs");
  // The picture was opened as not existing, so any file found under the name now is somebody
  // else's, however it came to be there.
  ASSERT_TRUE(Keep("ours"));
  EXPECT_EQ(ReadAll(At("new.ans")), "theirs");
  EXPECT_EQ(ReadAll(At("new-1.ans")), "ours");
  EXPECT_EQ(Names(dir_), (std::set<std::string>{"new.ans", "new-1.ans"}));
}

TEST_F(PictureFileTest, DeletedFileIsMadeAgainUnderItsName) {
  WriteAll(At("art.ans"), "original");
  ASSERT_TRUE(Open(At("art.ans")));
  fs::remove(At("art.ans"));
  // A missing file is not taken for another program's version: the name is free, so there is
  // nothing to protect and no reason to move to a number.
  ASSERT_TRUE(Keep("made again"));
  EXPECT_EQ(ReadAll(At("art.ans")), "made again");
  // The first write to the opened name still saves what was opened.
  EXPECT_EQ(ReadAll(At("art.ans~")), "original");
  fs::remove(At("art.ans"));
  fs::remove(At("art.ans~"));
  ASSERT_TRUE(Keep("and again"));
  EXPECT_EQ(ReadAll(At("art.ans")), "and again");
  EXPECT_STREQ(KeptPath(), At("art.ans").c_str());
  EXPECT_EQ(Names(dir_), std::set<std::string>{"art.ans"}) << "NAME~ is made once a session";
}

TEST_F(PictureFileTest, FolderRemovedAfterOpeningFailsUntilItIsBack) {
  fs::create_directory(At("sub"));
  ASSERT_TRUE(Open(At("sub/new.ans")));
  fs::remove(At("sub"));
  EXPECT_FALSE(Keep("lost"));
  EXPECT_EQ(KeepErrno(), ENOENT);
  EXPECT_FALSE(PictureFileKept());
  EXPECT_FALSE(Keep("lost again"));
  // This is a new folder that merely has the old name, so the keep has to find it again by its
  // path; holding on to the removed one would go on failing.
  fs::create_directory(At("sub"));
  ASSERT_TRUE(Keep("found"));
  EXPECT_EQ(KeepErrno(), 0);
  EXPECT_TRUE(PictureFileKept());
  EXPECT_EQ(ReadAll(At("sub/new.ans")), "found");
  EXPECT_EQ(Names(At("sub")), std::set<std::string>{"new.ans"});
}

TEST_F(PictureFileTest, FolderMadeReadOnlyAfterOpeningFailsAndLeavesTheFileUntilWritable) {
  fs::path folder = At("fs");
  const bool tmpfs = MountTmpfs(folder, "size=256k");
  if (!tmpfs) {
    // Root may write in a folder whatever its mode, so chmod cannot bring about the failure. Only
    // a read-only mount can, and without one there is nothing to test.
    if (geteuid() == 0) GTEST_SKIP() << "root, and no tmpfs can be mounted to make read-only";
    fs::create_directory(folder);
  }
  WriteAll(folder / "art.ans", "original");
  ASSERT_TRUE(Open(folder / "art.ans")) << error_;
  if (tmpfs) {
    ASSERT_TRUE(Remount(MS_RDONLY));
  } else {
    chmod(folder.c_str(), 0555);
  }
  EXPECT_FALSE(Keep("refused"));
  // The two ways of locking the folder fail differently: a read-only mount gives EROFS, missing
  // write permission EACCES.
  EXPECT_EQ(KeepErrno(), tmpfs ? EROFS : EACCES);
  EXPECT_FALSE(PictureFileKept());
  EXPECT_EQ(ReadAll(folder / "art.ans"), "original");
  // The failed keep must not leave a backup or a temporary either. The backup is still owed, and
  // the successful keep below makes it.
  EXPECT_EQ(Names(folder), std::set<std::string>{"art.ans"});
  if (tmpfs) {
    ASSERT_TRUE(Remount(0));
  } else {
    chmod(folder.c_str(), 0755);
  }
  ASSERT_TRUE(Keep("kept"));
  EXPECT_TRUE(PictureFileKept());
  EXPECT_EQ(ReadAll(folder / "art.ans"), "kept");
  EXPECT_EQ(ReadAll(folder / "art.ans~"), "original");
  EXPECT_EQ(Names(folder), (std::set<std::string>{"art.ans", "art.ans~"}));
}

TEST_F(PictureFileTest, FullFileSystemFailsWithNoSpaceAndLeavesNoTemporary) {
  const fs::path folder = At("small");
  if (!MountTmpfs(folder, "size=64k")) GTEST_SKIP() << "no tmpfs can be mounted (needs root)";
  WriteAll(folder / "art.ans", "original");
  ASSERT_TRUE(Open(folder / "art.ans")) << error_;
  // 200 KiB cannot fit in a file system of 64 KiB, so the write of the new version runs out of
  // space before it could replace anything.
  EXPECT_FALSE(Keep(std::string(200 * 1024, 'x')));
  EXPECT_EQ(KeepErrno(), ENOSPC);
  EXPECT_FALSE(PictureFileKept());
  EXPECT_EQ(ReadAll(folder / "art.ans"), "original");
  EXPECT_TRUE(Temporaries(folder).empty());
  // A temporary left from the failed attempt would take up the room that this keep needs.
  ASSERT_TRUE(Keep("fits"));
  EXPECT_EQ(ReadAll(folder / "art.ans"), "fits");
  EXPECT_EQ(ReadAll(folder / "art.ans~"), "original");
  EXPECT_EQ(Names(folder), (std::set<std::string>{"art.ans", "art.ans~"}));
}

TEST_F(PictureFileTest, OpeningAndClosingTouchNothingNotEvenTheTimes) {
  const fs::path art = At("art.ans");
  WriteAll(art, "untouched");
  // Times a day and more back, so that a read would move the access time even under relatime.
  const timespec times[2] = {{1'000'000'000, 0}, {1'000'000'500, 0}};
  ASSERT_EQ(utimensat(AT_FDCWD, art.c_str(), times, 0), 0);
  // The folder's times are set last, because creating the file in it has just changed them.
  ASSERT_EQ(utimensat(AT_FDCWD, dir_.c_str(), times, 0), 0);
  ASSERT_TRUE(Open(art)) << error_;
  ClosePictureFile();
  // A name that does not exist yet is opened too: trying out whether it can be made by creating
  // and removing a file would move the folder's modification time.
  ASSERT_TRUE(Open(At("new.ans"))) << error_;
  ClosePictureFile();
  struct stat file {
  }, folder{};
  ASSERT_EQ(stat(art.c_str(), &file), 0);
  ASSERT_EQ(stat(dir_.c_str(), &folder), 0);
  EXPECT_EQ(file.st_atim.tv_sec, times[0].tv_sec);
  EXPECT_EQ(file.st_mtim.tv_sec, times[1].tv_sec);
  EXPECT_EQ(folder.st_mtim.tv_sec, times[1].tv_sec);
  // Read only after the times were taken, since reading the file here may move its access time.
  EXPECT_EQ(ReadAll(art), "untouched");
  EXPECT_EQ(Names(dir_), std::set<std::string>{"art.ans"});
}

// The name a recovery file must have at the time of t: NAME-YYYYMMDD-HHMMSS.
std::string StampedName(const std::string& stem, time_t t) {
  tm local{};
  localtime_r(&t, &local);
  char stamp[32];
  // The stamp is 16 characters long: a dash, eight digits, a dash and six digits. With the
  // terminating zero it fits well within the 32 bytes.
  std::strftime(stamp, sizeof stamp, "-%Y%m%d-%H%M%S", &local);
  return stem + stamp;
}

TEST_F(PictureFileTest, RecoveryFileGoesToTheStateFolderNamedWithTheLocalTime) {
  const std::string bytes = "rescued picture";
  const std::span<const std::uint8_t> span(reinterpret_cast<const std::uint8_t*>(bytes.data()),
                                           bytes.size());
  fs::create_directory(At("home"));
  // Used as HOME further down: no folder can be made inside a plain file, which forces the
  // fallback to TMPDIR.
  WriteAll(At("not-a-folder"), "");
  fs::create_directory(At("tmp"));
  struct Case {
    const char* state_home;  // XDG_STATE_HOME, or nullptr
    std::string home;
    std::string expected_folder;
  };
  // The word STATE stands for an absolute path known only at run time. A relative XDG_STATE_HOME
  // counts as not set, so the third case ends in the same place as the second.
  const Case cases[] = {
      {"STATE", "", "state/deep/tesserae"},
      {nullptr, "home", "home/.local/state/tesserae"},
      {"relative/ignored", "home", "home/.local/state/tesserae"},
      {nullptr, "not-a-folder", "tmp"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.expected_folder);
    const std::string state = At("state/deep").string();
    ScopedEnv state_env("XDG_STATE_HOME", c.state_home == nullptr                ? nullptr
                                          : std::string(c.state_home) == "STATE" ? state.c_str()
                                                                                 : c.state_home);
    ScopedEnv home_env("HOME", At(c.home).c_str());
    ScopedEnv tmp_env("TMPDIR", At("tmp").c_str());
    WriteAll(At("pic.ans"), "opened");
    ASSERT_TRUE(Open(At("pic.ans")));
    const fs::path folder = At(c.expected_folder);
    // The stamps of the next few seconds are taken, so the name must get a -1.
    const time_t now = time(nullptr);
    fs::create_directories(folder);
    // Three seconds are covered because the clock may tick between here and the write. Whichever
    // of them the write falls in, its plain name is taken and it must add -1.
    for (time_t t = now; t < now + 3; ++t) WriteAll(folder / (StampedName("pic", t) + ".ans"), "");
    const char* path = nullptr;
    ASSERT_TRUE(WriteRecoveryFile(span, path)) << std::strerror(KeepErrno());
    ASSERT_NE(path, nullptr);
    EXPECT_EQ(KeepErrno(), 0);
    EXPECT_EQ(fs::path(path).parent_path(), folder);
    const std::string name = fs::path(path).filename();
    bool stamped = false;
    for (time_t t = now; t < now + 3; ++t) stamped |= name == StampedName("pic", t) + "-1.ans";
    EXPECT_TRUE(stamped) << name;
    EXPECT_EQ(ReadAll(path), bytes);
    EXPECT_EQ(ModeOf(path), 0600u);
    ClosePictureFile();
    // The folders go after each case, so the next one cannot profit from what this one made. It
    // also means that the part after the loop starts without home/.local and sees the modes of
    // folders that WriteRecoveryFile created.
    fs::remove_all(At("state"));
    fs::remove_all(At("home/.local"));
    for (const auto& entry : fs::directory_iterator(At("tmp"))) fs::remove(entry.path());
  }
  // Folders it makes are private.
  ScopedEnv home_env("HOME", At("home").c_str());
  ScopedEnv state_env("XDG_STATE_HOME", nullptr);
  ASSERT_TRUE(Open(At("pic")));
  const char* path = nullptr;
  const time_t before = time(nullptr);
  ASSERT_TRUE(WriteRecoveryFile(span, path));
  const std::string name = fs::path(path).filename();
  // The second may change during the write, so the stamp from just before and the one from just
  // after are both right.
  EXPECT_TRUE(name == StampedName("pic", before) || name == StampedName("pic", time(nullptr)))
      << name << ": a name without extension gets none";
  EXPECT_EQ(ModeOf(At("home/.local/state/tesserae")), 0700u);
  EXPECT_EQ(ModeOf(At("home/.local")), 0700u);
}

// A keep in a signal handler, interrupting the program's own keeps wherever the timer falls.
const std::string* g_handler_bytes = nullptr;
// Written by the program and read by the handler that interrupts it. This type is read and written
// in one piece, and volatile keeps the compiler from moving or dropping the assignments around the
// keep.
volatile sig_atomic_t g_in_program_keep = 0;
int g_handler_keeps = 0;
int g_handler_failures = 0;

void keep_from_handler(int) {
  // Only inside a keep of the program's, so that the program's last keep is the last word.
  if (!g_in_program_keep) return;
  // The interrupted keep may be between a failed system call and its look at errno. Without saving
  // and restoring, it would see the value left by the handler's calls.
  const int saved = errno;
  ++g_handler_keeps;
  if (!KeepPictureFile({reinterpret_cast<const std::uint8_t*>(g_handler_bytes->data()),
                        g_handler_bytes->size()})) {
    ++g_handler_failures;
  }
  errno = saved;
}

TEST_F(PictureFileTest, KeepInASignalHandlerInterruptingAKeepLeavesOneFileAndNoTemporaries) {
  // Each version is one letter repeated, and the handler's differs from both of the program's, so
  // a mixture or the wrong version at the end cannot pass for the right one.
  const std::string a(64 * 1024, 'a'), b(64 * 1024, 'b');
  const std::string from_handler(64 * 1024, 'h');
  WriteAll(At("art.ans"), a);
  ASSERT_TRUE(Open(At("art.ans")));
  g_handler_bytes = &from_handler;
  g_handler_keeps = g_handler_failures = 0;
  struct sigaction action {};
  // No flags are set, so SA_RESTART is off and a system call of the interrupted keep may return
  // early with EINTR. The keep has to get past that for the failure count to stay 0. SIGALRM is
  // blocked while its handler runs, so handlers do not nest.
  action.sa_handler = keep_from_handler;
  sigemptyset(&action.sa_mask);
  struct sigaction old_action {};
  ASSERT_EQ(sigaction(SIGALRM, &action, &old_action), 0);
  // The timer is drawn over the time the last keep took, so that it falls anywhere inside one
  // however long a flush takes now (on a busy disk a keep takes ten times as long as on an idle
  // one); and the keeps go on until enough were interrupted.
  using Clock = std::chrono::steady_clock;
  // A fixed seed gives the same sequence of draws in each run; where the signals land still
  // depends on the machine's timing.
  std::mt19937 random(7);
  long keep_us = 1000;
  int keeps = 0, failures = 0;
  const std::string* last = nullptr;
  for (; keeps < 4000 && g_handler_keeps < 60; ++keeps) {
    last = keeps % 2 == 0 ? &b : &a;
    // The zero interval makes the timer fire once. If the last keep took 1000 us, the delay is
    // drawn from 1 to 1250 us, so most signals fall inside the next keep and some after it. Those
    // are ignored by the handler.
    itimerval timer{{0, 0},
                    {0, std::uniform_int_distribution<long>(1, keep_us + keep_us / 4)(random)}};
    const auto start = Clock::now();
    setitimer(ITIMER_REAL, &timer, nullptr);
    g_in_program_keep = 1;
    if (!Keep(*last)) ++failures;
    g_in_program_keep = 0;
    // At least 1, since a length of 0 would make the upper bound of the next draw smaller than its
    // lower bound.
    keep_us = std::max<long>(
        1, std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - start).count());
  }
  itimerval off{};
  // The timer is stopped before the old handler comes back: a late SIGALRM that met the default
  // action would end the test program.
  setitimer(ITIMER_REAL, &off, nullptr);
  sigaction(SIGALRM, &old_action, nullptr);
  EXPECT_EQ(failures, 0) << std::strerror(KeepErrno());
  EXPECT_EQ(g_handler_failures, 0);
  EXPECT_GE(g_handler_keeps, 60) << "the timer rarely fell inside a keep: " << keeps << " keeps";
  // The program's last keep is the last word (a handler's keep inside it is overwritten).
  EXPECT_TRUE(ReadAll(At("art.ans")) == *last) << "the file is not the last keep's bytes";
  EXPECT_EQ(Names(dir_), (std::set<std::string>{"art.ans", "art.ans~"}))
      << "no temporary left, and no keep took the other's file for another program's";
  EXPECT_TRUE(ReadAll(At("art.ans~")) == a) << "the backup is not the original";
  // Still the same file: a keep from the program goes to it.
  ASSERT_TRUE(Keep("last"));
  EXPECT_EQ(ReadAll(At("art.ans")), "last");
  std::printf("keeps from a handler inside one of the program's: %d of %d\n", g_handler_keeps,
              keeps);
}

// Never returns to the keep it interrupted, so that one gets no chance to clean up after itself.
// The exit status carries the result of the handler's own keep: 0 when it worked, 1 when it did
// not.
void keep_and_exit(int) {
  _exit(KeepPictureFile({reinterpret_cast<const std::uint8_t*>(g_handler_bytes->data()),
                         g_handler_bytes->size()})
            ? 0
            : 1);
}

TEST_F(PictureFileTest, HandlerThatKeepsAndExitsRemovesTheTemporaryOfTheKeepItInterrupted) {
  const std::string a(64 * 1024, 'a');
  const std::string from_handler(64 * 1024, 'h');
  const fs::path art = At("art.ans");
  std::mt19937 random(11);
  std::uniform_int_distribution<long> delay_us(1, 3000);
  for (int run = 0; run < 20; ++run) {
    // Each run starts from the same original, so finding the handler's bytes afterwards cannot be
    // left over from the run before.
    WriteAll(art, a);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      PictureOpening opening;
      std::string error;
      // Opened after the fork, so that the open picture belongs to the child alone. The exit codes
      // tell the endings apart: 2 for the opening, 3 for a keep in the loop, 1 for the handler's
      // keep.
      if (!OpenPictureFile(art.string(), false, opening, error)) _exit(2);
      g_handler_bytes = &from_handler;
      struct sigaction action {};
      action.sa_handler = keep_and_exit;
      sigemptyset(&action.sa_mask);
      sigaction(SIGALRM, &action, nullptr);
      itimerval timer{{0, 0}, {0, delay_us(random)}};
      setitimer(ITIMER_REAL, &timer, nullptr);
      // Has no end of its own: the child leaves through the signal handler, or with 3 if a keep
      // fails.
      for (;;) {
        if (!KeepPictureFile({reinterpret_cast<const std::uint8_t*>(a.data()), a.size()})) {
          _exit(3);
        }
      }
    }
    delay_us(random);  // the draw the child made, so that the next child's differs
    int status = 0;
    waitpid(child, &status, 0);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "run " << run << ": " << status;
    EXPECT_TRUE(ReadAll(art) == from_handler) << "run " << run << ": not the handler's bytes";
    // The backup is expected wherever the timer fell. If no keep of the loop had made it yet, the
    // handler's keep is the first and owes it.
    EXPECT_EQ(Names(dir_), (std::set<std::string>{"art.ans", "art.ans~"})) << "run " << run;
    fs::remove(At("art.ans~"));
  }
}

TEST_F(PictureFileTest, WriterKilledAtRandomMomentsLeavesOneWholeVersion) {
  const std::string a(200 * 1024, 'A');
  std::string b(200 * 1024, 'B');
  b[0] = 'b';
  const fs::path art = At("art.ans");
  WriteAll(art, a);
  std::mt19937 random(20240607);
  std::uniform_int_distribution<int> delay_us(0, 8000);
  int left_in_flight = 0;
  for (int kill_number = 0; kill_number < 30; ++kill_number) {
    // The pipe tells the parent that the picture is open, so the random delay is spent on the
    // writer's keeps and not on its start.
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      close(ready[0]);
      PictureOpening opening;
      std::string error;
      if (!OpenPictureFile(art.string(), false, opening, error)) _exit(1);
      if (write(ready[1], "r", 1) != 1) _exit(2);
      for (unsigned i = 0;; ++i) {
        const std::string& bytes = i % 2 == 0 ? b : a;
        if (!KeepPictureFile({reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()})) {
          _exit(3);
        }
      }
    }
    // With the parent's writing end closed, a child that dies early ends the read below with 0
    // bytes, and the test fails instead of hanging.
    close(ready[1]);
    char byte = 0;
    ASSERT_EQ(read(ready[0], &byte, 1), 1) << "the writer did not start";
    close(ready[0]);
    std::this_thread::sleep_for(std::chrono::microseconds(delay_us(random)));
    // SIGKILL cannot be caught, so no code of the writer runs after it. Whatever is on disk at
    // that moment is what remains.
    kill(child, SIGKILL);
    int status = 0;
    waitpid(child, &status, 0);
    // A writer that exited by itself had failed to open or keep, and the check of the file below
    // would then prove nothing about being killed.
    ASSERT_TRUE(WIFSIGNALED(status)) << "the writer ended by itself: " << WEXITSTATUS(status);
    const std::string kept = ReadAll(art);
    ASSERT_TRUE(kept == a || kept == b)
        << "kill " << kill_number << ": " << kept.size() << " bytes";
    const std::string backup = ReadAll(At("art.ans~"));
    // Each writer opens what the one before it left, so its original may be either version. An
    // empty text stands for no backup yet, when the kill came before the first one was made.
    EXPECT_TRUE(backup.empty() || backup == a || backup == b) << backup.size();
    const std::vector<fs::path> temporaries = Temporaries(dir_);
    ASSERT_LE(temporaries.size(), 1u) << "kill " << kill_number;
    // Removed after every kill, so that the limit of one and the running total count what this
    // writer left and not an earlier one.
    for (const fs::path& temporary : temporaries) fs::remove(temporary);
    left_in_flight += static_cast<int>(temporaries.size());
    EXPECT_FALSE(fs::exists(At("art-1.ans"))) << "a writer took its own file for another's";
  }
  RecordProperty("kills_with_a_temporary_in_flight", left_in_flight);
  std::printf("kills that left the temporary in flight: %d of 30\n", left_in_flight);
}

// The last part of the path an open descriptor names.
std::string NameOfDescriptor(int fd) {
  std::error_code error;
  // Each entry under /proc/self/fd is a link to the path of the open file. With an error code
  // instead of an exception, a descriptor that cannot be looked up gives an empty name, which
  // matches no prefix.
  return fs::read_symlink("/proc/self/fd/" + std::to_string(fd), error).filename();
}

// Another writer at the moment our new version is being flushed (a slow disk's long fsync): what
// it leaves is never overwritten, however it wrote, and ours goes to the numbered name.
TEST_F(PictureFileTest, AnotherWriterDuringASlowFlushKeepsItsFileAndOursGoesToANumberedName) {
  const fs::path art = At("art.ans");
  enum class Writer { kRename, kInPlaceSameSizeAndTimes, kSecondTesserae };
  const std::pair<Writer, const char*> writers[] = {
      {Writer::kRename, "renames its own file onto it"},
      {Writer::kInPlaceSameSizeAndTimes, "rewrites it in place, same size, times put back"},
      {Writer::kSecondTesserae, "a second Tesserae keeps it"},
  };
  for (const auto& [writer, what] : writers) {
    SCOPED_TRACE(what);
    // As many bytes as "theirs!", so in no case does the size give the other writer away.
    WriteAll(art, "opened!");
    // The second Tesserae opens the picture as we do, and keeps when told to.
    int go[2] = {-1, -1}, done[2] = {-1, -1};
    pid_t second = -1;
    if (writer == Writer::kSecondTesserae) {
      ASSERT_EQ(pipe(go), 0);
      ASSERT_EQ(pipe(done), 0);
      // Forked before this process opens the picture and before the hook exists, so the second one
      // has its own open picture and its flushes do not run the lambda below.
      second = fork();
      ASSERT_GE(second, 0);
      if (second == 0) {
        PictureOpening opening;
        std::string error;
        char byte = OpenPictureFile(art.string(), false, opening, error) ? 'o' : 'x';
        // Reports the opening and then blocks until it is told to go. The answer to its keep
        // travels back through the same pipe, 'k' for kept and 'f' for failed.
        if (write(done[1], &byte, 1) != 1 || byte != 'o' || read(go[0], &byte, 1) != 1) _exit(1);
        byte = Keep("theirs!") ? 'k' : 'f';
        _exit(write(done[1], &byte, 1) == 1 ? 0 : 1);
      }
      char byte = 0;
      // Waiting here makes sure both sides have opened the same original before either keeps.
      ASSERT_EQ(read(done[0], &byte, 1), 1);
      ASSERT_EQ(byte, 'o') << "the second Tesserae could not open the picture";
    }
    ASSERT_TRUE(Open(art)) << error_;
    char second_result = 0;
    int flushes_of_ours = 0;
    {
      FsyncHook slow_disk([&](int fd) {
        // Only temporaries of the picture itself count, by the start of their hidden name; other
        // flushes pass by without being counted. The other writer acts at the first one, when our
        // new version is written but does not have the picture's name yet.
        if (!NameOfDescriptor(fd).starts_with(".art.ans.") || flushes_of_ours++ != 0) return;
        struct stat before {};
        stat(art.c_str(), &before);
        switch (writer) {
          case Writer::kRename:
            WriteAll(At("theirs"), "theirs!");
            rename(At("theirs").c_str(), art.c_str());
            break;
          case Writer::kInPlaceSameSizeAndTimes: {
            WriteAll(art, "theirs!");
            // With the times put back and the size and inode unchanged, neither size, inode nor
            // modification time differs from what was opened.
            const timespec times[2] = {before.st_atim, before.st_mtim};
            utimensat(AT_FDCWD, art.c_str(), times, 0);
            break;
          }
          case Writer::kSecondTesserae:
            // Our flush is held until the second one has finished, so its whole keep falls inside
            // ours.
            if (write(go[1], "g", 1) != 1 || read(done[0], &second_result, 1) != 1) {
              second_result = '?';
            }
            break;
        }
      });
      ASSERT_TRUE(Keep("our keep")) << std::strerror(KeepErrno());
    }
    // One flush for the whole keep, the move to the numbered name included.
    EXPECT_EQ(flushes_of_ours, 1);
    if (writer == Writer::kSecondTesserae) {
      int status = 0;
      waitpid(second, &status, 0);
      EXPECT_EQ(second_result, 'k') << "the second Tesserae's keep failed";
      for (const int fd : {go[0], go[1], done[0], done[1]}) close(fd);
    }
    EXPECT_EQ(ReadAll(art), "theirs!");
    EXPECT_EQ(ReadAll(At("art-1.ans")), "our keep");
    EXPECT_STREQ(KeptPath(), At("art-1.ans").c_str());
    EXPECT_TRUE(PictureFileKept());
    ASSERT_TRUE(Keep("our next keep"));
    EXPECT_EQ(ReadAll(At("art-1.ans")), "our next keep");
    EXPECT_EQ(ReadAll(art), "theirs!");
    EXPECT_EQ(ReadAll(At("art.ans~")), "opened!");
    EXPECT_EQ(Names(dir_), (std::set<std::string>{"art.ans", "art.ans~", "art-1.ans"}));
    ClosePictureFile();
    // Empties the folder so that the next writer starts without art-1.ans; otherwise its numbered
    // name would be art-2.ans.
    for (const std::string& name : Names(dir_)) fs::remove(At(name));
  }
}

// Another writer between the last look at the file and the rename over it: the file we displaced
// is not the one we looked at, so it is put back and ours goes to the numbered name; a file
// system without the exchange (renameat2's flags refused) is looked at again just before the
// plain rename.
TEST_F(PictureFileTest, AnotherWriterJustBeforeTheRenameIsPutBackOrSeenByTheLastLook) {
  const fs::path art = At("art.ans");
  // The number is the error given to renames that carry flags; 0 lets them through. EINVAL is the
  // usual answer of a file system that does not know a flag.
  const std::pair<int, const char*> file_systems[] = {
      {0, "the exchange"},
      {EINVAL, "renameat2's flags refused"},
  };
  for (const auto& [refusal, what] : file_systems) {
    SCOPED_TRACE(what);
    WriteAll(art, "opened");
    ASSERT_TRUE(Open(art)) << error_;
    // Made before the hook is in place, so NAME~ already exists and the file being replaced below
    // is one of our own keeps.
    ASSERT_TRUE(Keep("first keep"));
    int renames_onto_it = 0;
    {
      RenameHook hook([&, refusal = refusal](const RenameCall& call) {
        // The hook runs ahead of the rename, and the counter lets the other writer in only at the
        // first one aimed at the picture. In the refused case that call then fails, and the look
        // before the plain rename must find the changed file.
        if (fs::path(call.to).filename() == "art.ans" && renames_onto_it++ == 0) {
          WriteAll(At("theirs"), "their version");
          rename(At("theirs").c_str(), art.c_str());
        }
        // Only calls with flags are refused, so the plain rename that replaces them still works.
        return call.flags != 0 ? refusal : 0;
      });
      ASSERT_TRUE(Keep("second keep")) << std::strerror(KeepErrno());
    }
    EXPECT_GE(renames_onto_it, 1) << "no renameat2 onto the picture";
    EXPECT_EQ(ReadAll(art), "their version");
    EXPECT_EQ(ReadAll(At("art-1.ans")), "second keep");
    EXPECT_STREQ(KeptPath(), At("art-1.ans").c_str());
    // The exact set shows that undoing the exchange left nothing of ours under a temporary name.
    EXPECT_EQ(Names(dir_), (std::set<std::string>{"art.ans", "art.ans~", "art-1.ans"}));
    ClosePictureFile();
    for (const std::string& name : Names(dir_)) fs::remove(At(name));
  }
}

// Another program's rewrite of the same size right after a keep, as on a file system whose times
// are too coarse to tell it apart (the times put back make it so on any): seen by its bytes.
void SameSizeRewriteIsSeenByContent(const fs::path& art) {
  WriteAll(art, "opened");
  PictureOpening opening;
  std::string error;
  ASSERT_TRUE(OpenPictureFile(art.string(), false, opening, error)) << error;
  ASSERT_TRUE(Keep("ours 1")) << std::strerror(KeepErrno());
  struct stat ours {};
  ASSERT_EQ(stat(art.c_str(), &ours), 0);
  WriteAll(art, "them 1");
  // The same size (six bytes each), the same inode, since WriteAll writes in place, and now the
  // same times as our own keep. A comparison of these would call the file ours and overwrite it.
  const timespec times[2] = {ours.st_atim, ours.st_mtim};
  ASSERT_EQ(utimensat(AT_FDCWD, art.c_str(), times, 0), 0);
  ASSERT_TRUE(Keep("ours 2")) << std::strerror(KeepErrno());
  EXPECT_EQ(ReadAll(art), "them 1");
  const fs::path numbered = art.parent_path() / "art-1.ans";
  EXPECT_EQ(ReadAll(numbered), "ours 2");
  EXPECT_STREQ(KeptPath(), numbered.c_str());
  EXPECT_EQ(ReadAll(art.parent_path() / "art.ans~"), "opened");
  EXPECT_TRUE(Temporaries(art.parent_path()).empty());
  EXPECT_STREQ(PictureFileNotice(), "") << "what these file systems have is kept";
  ClosePictureFile();
}

TEST_F(PictureFileTest, SameSizeRewriteIsSeenByContentOnAnyFileSystem) {
  SameSizeRewriteIsSeenByContent(At("art.ans"));
}

TEST_F(PictureFileTest, SameSizeRewriteIsSeenByContentOnExt2WithOneSecondTimes) {
  // Inodes of 128 bytes have no room for fractions of a second, so two writes in the same second
  // get equal times without any help.
  if (!MountImage(At("ext2"), "mkfs.ext2 -q -F -I 128", "ext2")) {
    GTEST_SKIP() << "no ext2 image can be mounted (needs root and a loop device)";
  }
  SameSizeRewriteIsSeenByContent(At("ext2/art.ans"));
}

TEST_F(PictureFileTest, SameSizeRewriteIsSeenByContentOnFat) {
  // The kernel's own vfat is tried first and the user-space driver only if that mount is refused.
  if (!MountImage(At("fat"), "mkfs.vfat", "vfat", "fusefat -o rw+")) {
    GTEST_SKIP() << "no FAT image can be mounted (needs root, and a loop device with vfat or "
                    "fusefat)";
  }
  SameSizeRewriteIsSeenByContent(At("fat/art.ans"));
}

// Whether bytes are whole UTF-8 characters (no sequence cut short).
bool WholeUtf8(const std::string& bytes) {
  for (std::size_t i = 0; i < bytes.size();) {
    const auto lead = static_cast<unsigned char>(bytes[i]);
    // The first byte's high bits give the length: 110 means two bytes, 1110 three. For example
    // 0xc3 >> 5 is 6, so 0xc3 0xa9 is one character of two bytes. Anything else of 0x80 and above
    // is taken as four.
    const std::size_t length = lead < 0x80 ? 1 : lead >> 5 == 6 ? 2 : lead >> 4 == 14 ? 3 : 4;
    if (i + length > bytes.size()) return false;
    for (std::size_t k = 1; k < length; ++k) {
      // Bytes after the first have to begin with the bits 10. A character that was cut and then
      // followed by "-1" or ".ans" fails here.
      if ((static_cast<unsigned char>(bytes[i + k]) & 0xc0) != 0x80) return false;
    }
    i += length;
  }
  return true;
}

// Names up to the folder's limit: the backup, the numbered name and the recovery file are
// shortened to fit (the extension kept, whole characters), never a reason to lose the picture.
TEST_F(PictureFileTest, LongNamesGetBackupNumberedAndRecoveryNamesThatFit) {
  ScopedEnv state("XDG_STATE_HOME", At("state").c_str());
  const fs::path picture_folder = At("pictures");
  const fs::path recovery_folder = At("state/tesserae");
  std::vector<std::string> stems;
  for (std::size_t length = 239; length <= 255; ++length)
    stems.push_back(std::string(length - 4, 'n'));
  // 255 bytes, where cutting one byte from the end would split a character.
  std::string wide = "x";
  while (wide.size() + 2 + 4 <= 255) wide += "\xc3\xa9";
  stems.push_back(wide);
  for (const std::string& stem : stems) {
    const std::string name = stem + ".ans";
    SCOPED_TRACE(std::to_string(name.size()) + " bytes" +
                 (stem == wide ? ", two-byte characters" : ""));
    // A new folder for each length, so the names found afterwards come from this round alone.
    fs::create_directory(picture_folder);
    const fs::path art = picture_folder / name;
    WriteAll(art, "opened");
    ASSERT_TRUE(Open(art)) << error_;
    ASSERT_TRUE(Keep("kept")) << std::strerror(KeepErrno());
    EXPECT_EQ(ReadAll(art), "kept");
    WriteAll(art, "another program's");
    ASSERT_TRUE(Keep("kept after theirs")) << std::strerror(KeepErrno());
    EXPECT_EQ(ReadAll(art), "another program's");
    const char* recovery = nullptr;
    const std::string bytes = "recovered";
    ASSERT_TRUE(WriteRecoveryFile(
        {reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()}, recovery))
        << std::strerror(KeepErrno());

    std::string backup, numbered;
    for (const std::string& found : Names(picture_folder)) {
      EXPECT_LE(found.size(), 255u);
      EXPECT_TRUE(WholeUtf8(found)) << found;
      if (found == name) continue;
      if (found.ends_with(".ans~")) {
        backup = found;
      } else if (found.ends_with("-1.ans")) {
        numbered = found;
      } else {
        ADD_FAILURE() << "unexpected " << found;
      }
    }
    // Even the shortest stem here has 235 bytes, so this demands that shortening takes off no more
    // than it needs and leaves the name recognizable.
    const std::string short_stem = stem.substr(0, 230);
    // A name of 254 bytes still has room for the "~", so up to there the backup must have its
    // plain name. At 255 it is compared with itself, which passes, and the other checks decide.
    EXPECT_EQ(backup, name.size() < 255 ? name + "~" : backup);
    EXPECT_TRUE(backup.starts_with(short_stem)) << backup;
    EXPECT_EQ(ReadAll(picture_folder / backup), "opened");
    // The "-1" needs two bytes, so the plain numbered name fits up to 253. Longer names only have
    // to pass the checks on their start, end and size.
    EXPECT_EQ(numbered, name.size() < 254 ? stem + "-1.ans" : numbered);
    EXPECT_TRUE(numbered.starts_with(short_stem)) << numbered;
    EXPECT_EQ(ReadAll(picture_folder / numbered), "kept after theirs");
    EXPECT_EQ(KeptPath(), (picture_folder / numbered).string());
    ASSERT_NE(recovery, nullptr);
    const fs::path recovered = recovery;
    EXPECT_EQ(recovered.parent_path(), recovery_folder);
    EXPECT_LE(recovered.filename().string().size(), 255u);
    EXPECT_TRUE(WholeUtf8(recovered.filename())) << recovered;
    // The time stamp takes 16 bytes and the extension 4, which leaves 235 of 255 for the stem, or
    // less when a number is added. 200 leaves some margin.
    EXPECT_TRUE(recovered.filename().string().starts_with(stem.substr(0, 200))) << recovered;
    EXPECT_EQ(recovered.extension(), ".ans");
    EXPECT_EQ(ReadAll(recovered), "recovered");
    ClosePictureFile();
    fs::remove_all(picture_folder);
    fs::remove_all(recovery_folder);
  }
}

// A file in a folder opened relative to parent, or -1.
int OpenFolderAt(int parent, const std::string& name) {
  return openat(parent, name.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
}

std::string ReadAt(int folder, const std::string& name) {
  const int fd = openat(folder, name.c_str(), O_RDONLY | O_CLOEXEC);
  std::string bytes;
  char block[512];
  // A file that cannot be opened gives an empty string, as ReadAll does, because the loop ends at
  // once when there is no descriptor.
  for (ssize_t n; fd >= 0 && (n = read(fd, block, sizeof block)) > 0;) bytes.append(block, n);
  if (fd >= 0) close(fd);
  return bytes;
}

void WriteAt(int folder, const std::string& name, const std::string& bytes) {
  const int fd = openat(folder, name.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  ASSERT_GE(fd, 0) << std::strerror(errno);
  ASSERT_EQ(write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  close(fd);
}

std::set<std::string> NamesAt(int folder) {
  std::set<std::string> names;
  // A descriptor of its own: a dup would share the reading position.
  DIR* dir = fdopendir(OpenFolderAt(folder, "."));
  while (dirent* entry = dir != nullptr ? readdir(dir) : nullptr) {
    const std::string name = entry->d_name;
    if (name != "." && name != "..") names.insert(name);
  }
  // Closes the descriptor as well, since fdopendir took it over.
  if (dir != nullptr) closedir(dir);
  return names;
}

// Removes name in parent with everything in it, relative all the way (the paths pass PATH_MAX).
void RemoveTreeAt(int parent, const std::string& name) {
  // Opening as a folder fails for a plain file, and that is how the two are told apart. The
  // contents go first, because a folder can be removed only when it is empty.
  if (const int folder = OpenFolderAt(parent, name); folder >= 0) {
    for (const std::string& inside : NamesAt(folder)) RemoveTreeAt(folder, inside);
    close(folder);
    unlinkat(parent, name.c_str(), AT_REMOVEDIR);
  } else {
    unlinkat(parent, name.c_str(), 0);
  }
}

// Paths up to the longest the kernel takes: the backup, the temporaries and the numbered name
// pass PATH_MAX, so they are reached through the folder.
TEST_F(PictureFileTest, PathsUpToTheLimitKeepWithTheirBackupAndNumberedName) {
  const int top = OpenFolderAt(AT_FDCWD, dir_.string());
  ASSERT_GE(top, 0);
  // Folders of long names, made relative to each other, to a folder path of 3,990 bytes.
  constexpr std::size_t kFolderBytes = 3990;
  std::string folder_path = dir_.string();
  // A second descriptor, because the loop closes each folder once it has entered the next; top has
  // to stay open for the removal at the end.
  int folder = dup(top);
  std::string first;
  while (folder_path.size() < kFolderBytes) {
    // One byte is set aside for the slash. From a path of 3,800 bytes, for example, 190 are
    // missing, so the last name gets 189 and the path ends at exactly 3,990.
    const std::string name(std::min<std::size_t>(250, kFolderBytes - folder_path.size() - 1), 'd');
    if (first.empty()) first = name;
    ASSERT_EQ(mkdirat(folder, name.c_str(), 0755), 0) << std::strerror(errno);
    const int inner = OpenFolderAt(folder, name);
    ASSERT_GE(inner, 0);
    close(folder);
    folder = inner;
    folder_path += "/" + name;
  }
  ASSERT_EQ(folder_path.size(), kFolderBytes);
  // PATH_MAX is 4096 with the terminating zero, so 4095 is the longest path that can be opened.
  // From there the "~" adds one byte and the "-1" two.
  for (std::size_t length = 4090; length <= 4095; ++length) {
    SCOPED_TRACE(length);
    // What remains after the folder, the slash and ".ans": 95 bytes for a path of 4090. The name
    // itself stays far below the 255 bytes a folder allows.
    const std::string stem(length - kFolderBytes - 1 - 4, 'p');
    const std::string name = stem + ".ans";
    const std::string path = folder_path + "/" + name;
    ASSERT_EQ(path.size(), length);
    WriteAt(folder, name, "opened");
    // Shows only the end of the message, as the path in front of the reason is thousands of bytes
    // long.
    ASSERT_TRUE(Open(path)) << error_.substr(error_.size() > 60 ? error_.size() - 60 : 0);
    ASSERT_TRUE(Keep("kept")) << std::strerror(KeepErrno());
    EXPECT_EQ(ReadAt(folder, name), "kept");
    EXPECT_EQ(ReadAt(folder, name + "~"), "opened");
    WriteAt(folder, name, "another program's");
    ASSERT_TRUE(Keep("kept after theirs")) << std::strerror(KeepErrno());
    EXPECT_EQ(ReadAt(folder, name), "another program's");
    EXPECT_EQ(ReadAt(folder, stem + "-1.ans"), "kept after theirs");
    EXPECT_EQ(KeptPath(), folder_path + "/" + stem + "-1.ans");
    EXPECT_EQ(NamesAt(folder), (std::set<std::string>{name, name + "~", stem + "-1.ans"}));
    ClosePictureFile();
    for (const std::string& inside : NamesAt(folder)) unlinkat(folder, inside.c_str(), 0);
  }
  close(folder);
  RemoveTreeAt(top, first);
  close(top);
}

// Bob's picture in a folder his group shares: Alice, in his group, keeps it; the group and mode
// stay, so that Bob can still write his own picture (the owner cannot stay: only root could).
TEST_F(PictureFileTest, AGroupMembersKeepLeavesTheGroupAndModeSoTheOwnerStillWrites) {
  if (geteuid() != 0) GTEST_SKIP() << "becoming two users needs root";
  constexpr uid_t kBob = 60001, kAlice = 60002;
  const fs::path shared = At("shared");
  fs::create_directory(shared);
  // The user numbers serve as group numbers too, so this gives the folder to Bob's group, which
  // mode 0775 allows to create and replace files in it.
  ASSERT_EQ(chown(shared.c_str(), 0, kBob), 0);
  ASSERT_EQ(chmod(shared.c_str(), 0775), 0);
  const fs::path art = shared / "art.ans";
  WriteAll(art, "bob's picture");
  ASSERT_EQ(chown(art.c_str(), kBob, kBob), 0);
  ASSERT_EQ(chmod(art.c_str(), 0664), 0);

  const auto keep_as = [&](uid_t uid, std::vector<gid_t> groups, const std::string& bytes) {
    return RunInChild([&] { return Become(uid, uid, groups); },
                      [&] {
                        PictureOpening opening;
                        std::string error;
                        if (!OpenPictureFile(art.string(), false, opening, error)) return error;
                        // Taken before the keep, so that the answer shows both what opening
                        // foretold and what the keep then found.
                        const std::string before = PictureFileNotice();
                        if (!Keep(bytes)) return std::string(std::strerror(KeepErrno()));
                        return "kept (" + before + "; " + PictureFileNotice() + ")";
                      });
  };
  // Alice's own group is a different one, and a file she creates would normally get that. Being a
  // member of Bob's group as well, she may give her new file to it.
  const auto alice = keep_as(kAlice, {kAlice, kBob}, "alice's picture");
  ASSERT_TRUE(alice.has_value()) << "could not become alice";
  EXPECT_EQ(*alice, "kept (owner not kept; owner not kept)");
  struct stat st {};
  ASSERT_EQ(stat(art.c_str(), &st), 0);
  EXPECT_EQ(st.st_gid, kBob);
  EXPECT_EQ(st.st_mode & 07777, 0664u);
  EXPECT_EQ(ReadAll(art), "alice's picture");

  // The file is now Alice's, so Bob writes it by the group's right, and this time her ownership is
  // what gets lost.
  const auto bob = keep_as(kBob, {kBob}, "bob's again");
  ASSERT_TRUE(bob.has_value()) << "could not become bob";
  EXPECT_EQ(*bob, "kept (owner not kept; owner not kept)") << "alice's version was alice's";
  EXPECT_EQ(ReadAll(art), "bob's again");
}

// Extended attributes (user ones here; ACLs are ones too) go with the new version.
TEST_F(PictureFileTest, ExtendedAttributesGoWithTheNewVersion) {
  const fs::path art = At("art.ans");
  WriteAll(art, "opened");
  const std::string big(3000, 'v');
  if (setxattr(art.c_str(), "user.tesserae.note", "a note", 6, 0) != 0) {
    GTEST_SKIP() << "no user attributes here: " << std::strerror(errno);
  }
  ASSERT_EQ(setxattr(art.c_str(), "user.tesserae.big", big.data(), big.size(), 0), 0);
  ASSERT_TRUE(Open(art)) << error_;
  ASSERT_TRUE(Keep("kept"));
  // The second keep replaces a file that the first one made, so the attributes must have arrived
  // there to be passed on again.
  ASSERT_TRUE(Keep("kept again"));
  const auto attribute = [](const fs::path& path, const char* name) {
    char value[4096];
    const ssize_t n = getxattr(path.c_str(), name, value, sizeof value);
    return n < 0 ? std::string("(none)") : std::string(value, static_cast<std::size_t>(n));
  };
  // The backup stands for the file as it was opened, so it needs the attributes just as much.
  for (const fs::path& path : {art, At("art.ans~")}) {
    SCOPED_TRACE(path.filename());
    EXPECT_EQ(attribute(path, "user.tesserae.note"), "a note");
    EXPECT_EQ(attribute(path, "user.tesserae.big"), big);
  }
  EXPECT_EQ(ReadAll(art), "kept again");
  EXPECT_STREQ(PictureFileNotice(), "");
}

// NAME~ taken by something that cannot be replaced (a folder): the backup goes to the recovery
// folder, and the picture is kept.
TEST_F(PictureFileTest, BackupNameTakenByAFolderSendsTheBackupToTheRecoveryFolder) {
  ScopedEnv state("XDG_STATE_HOME", At("state").c_str());
  const fs::path art = At("art.ans");
  WriteAll(art, "opened");
  fs::create_directory(At("art.ans~"));
  // With something inside, the folder can be neither replaced by a rename nor removed as empty.
  WriteAll(At("art.ans~/inside"), "someone's");
  ASSERT_TRUE(Open(art)) << error_;
  ASSERT_TRUE(Keep("kept")) << std::strerror(KeepErrno());
  ASSERT_TRUE(Keep("kept again")) << std::strerror(KeepErrno());
  EXPECT_EQ(ReadAll(art), "kept again");
  EXPECT_EQ(ReadAll(At("art.ans~/inside")), "someone's");
  const std::set<std::string> backups = Names(At("state/tesserae"));
  // Exactly one after two keeps: a backup placed elsewhere still counts as made, so the second
  // keep does not add another.
  ASSERT_EQ(backups.size(), 1u);
  EXPECT_TRUE(backups.begin()->starts_with("art-")) << *backups.begin();
  EXPECT_TRUE(backups.begin()->ends_with(".ans~")) << *backups.begin();
  EXPECT_EQ(ReadAll(At("state/tesserae") / *backups.begin()), "opened");
  EXPECT_EQ(Names(dir_), (std::set<std::string>{"art.ans", "art.ans~", "state"}));
  EXPECT_STREQ(PictureFileNotice(), "backup in the recovery folder");
}

// A file limit (ulimit -f) with SIGXFSZ ignored, as the programs run: the write fails with EFBIG,
// and neither --write's writer nor the keep leaves its temporary.
TEST_F(PictureFileTest, FileSizeLimitFailsWithFileTooLargeAndLeavesNoTemporary) {
  WriteAll(At("art.ans"), "opened");
  const fs::path dir = dir_;
  // Done in a child because the limit and the ignored signal hold for the whole process and would
  // otherwise stay for the tests that follow.
  const auto result = RunInChild(
      [] {
        const rlimit limit{64 * 1024, 64 * 1024};
        // With its default action SIGXFSZ would end the process at the limit; ignored, it lets the
        // write return EFBIG, which the code can report.
        return signal(SIGXFSZ, SIG_IGN) != SIG_ERR && setrlimit(RLIMIT_FSIZE, &limit) == 0;
      },
      [&] {
        std::string faults;
        const std::string big(200 * 1024, 'x');
        std::string error;
        const std::string out = (dir / "out.ans").string();
        if (WriteWholeFile(out, {reinterpret_cast<const std::uint8_t*>(big.data()), big.size()},
                           error)) {
          faults += "--write wrote past the limit; ";
        } else if (error != out + ": " + std::strerror(EFBIG)) {
          faults += "--write said '" + error + "'; ";
        }
        PictureOpening opening;
        if (!OpenPictureFile((dir / "art.ans").string(), false, opening, error)) return error;
        if (Keep(big)) faults += "the keep wrote past the limit; ";
        if (KeepErrno() != EFBIG)
          faults += std::string("the keep said ") + std::strerror(KeepErrno());
        return faults;
      });
  ASSERT_TRUE(result.has_value()) << "the child could not set the limit";
  EXPECT_EQ(*result, "");
  EXPECT_EQ(ReadAll(At("art.ans")), "opened");
  EXPECT_TRUE(Temporaries(dir_).empty());
  EXPECT_FALSE(fs::exists(At("out.ans")));
}

// What the title says about the file: from opening, before any keep, and after the keeps.
TEST_F(PictureFileTest, NoticeSaysWhatTheKeepsCannotKeepFromOpeningOn) {
  const bool root = geteuid() == 0;
  struct Case {
    std::string what;
    std::function<void(const fs::path&)> make;  // the file as opened
    bool read_only;
    std::string notice;
    // Without root a file with no write bit could not be opened for keeping at all, so these cases
    // are passed over.
    bool needs_root;
  };
  const Case cases[] = {
      {"our own file", [](const fs::path&) {}, false, "", false},
      {"a file with another name",
       [this](const fs::path& art) { fs::create_hard_link(art, At("other name.ans")); }, false,
       "its other hard links keep the old picture", false},
      {"no write bit, as root", [](const fs::path& art) { chmod(art.c_str(), 0444); }, false,
       "read-only file, kept as root", true},
      {"no write bit, as root, opened read-only",
       [](const fs::path& art) { chmod(art.c_str(), 0444); }, true, "", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.needs_root && !root) continue;
    const fs::path art = At("art.ans");
    WriteAll(art, "opened");
    c.make(art);
    // Taken after make has done its work, so it is the mode that the keep has to reproduce, 0444
    // included.
    const mode_t mode = ModeOf(art);
    ASSERT_TRUE(Open(art, c.read_only)) << error_;
    EXPECT_EQ(PictureFileNotice(), c.notice);
    // The read-only case stops at opening: nothing will be written, so the same file gives no
    // notice there.
    if (!c.read_only) {
      ASSERT_TRUE(Keep("kept")) << std::strerror(KeepErrno());
      EXPECT_EQ(PictureFileNotice(), c.notice) << "after a keep";
      EXPECT_EQ(ModeOf(art), mode);
      EXPECT_EQ(ReadAll(art), "kept");
    }
    if (fs::exists(At("other name.ans"))) {
      EXPECT_EQ(ReadAll(At("other name.ans")), "opened") << "the other name keeps the old picture";
    }
    ClosePictureFile();
    EXPECT_STREQ(PictureFileNotice(), "") << "closed";
    for (const std::string& name : Names(dir_)) fs::remove(At(name));
  }
}

// A file system that refuses the mode (fchmod failing) leaves the new version at the temporary's
// 0600: said, and the file's own mode given again at the next keep that can.
TEST_F(PictureFileTest, ModeThatCannotBeGivenIsSaidUntilAKeepGivesIt) {
  const fs::path art = At("art.ans");
  WriteAll(art, "opened");
  chmod(art.c_str(), 0640);
  ASSERT_TRUE(Open(art)) << error_;
  {
    // In force until the end of this block, so each attempt of the first keep to set a mode fails,
    // and the second keep meets the real call again.
    const FchmodHook refused([](int, unsigned) { return EPERM; });
    ASSERT_TRUE(Keep("kept")) << std::strerror(KeepErrno());
  }
  EXPECT_EQ(ModeOf(art), 0600u);
  EXPECT_STREQ(PictureFileNotice(), "mode not kept");
  ASSERT_TRUE(Keep("kept again"));
  // The file on disk had 0600 by then, so taking the mode from it would have made the loss
  // permanent. The 0640 has to be remembered apart from what the file shows after a refusal.
  EXPECT_EQ(ModeOf(art), 0640u);
  EXPECT_STREQ(PictureFileNotice(), "");
}

}  // namespace

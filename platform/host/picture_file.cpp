// The named picture's file on the host. Opening may allocate and ask the C library; past opening,
// the keeping calls run in signal handlers too, so they use only fixed buffers, plain system calls
// and the async-signal-safe memory and string functions.
//
// Every keep works in the picture's folder through a descriptor of it, so that names are limited
// only by the folder's NAME_MAX (the longest path plus NAME~ or a temporary would pass PATH_MAX).
// What the file is (device, inode, size, modification time and a hash of its bytes, the bytes
// being what tells a same-size rewrite apart on a file system whose times are coarse) is compared
// when the keep starts, and again just before the new version goes in; that last look, the
// rename and the check of the file it displaced run with signals held, so that a keep in a signal
// handler sees a keep of the program's either not yet begun or done.
#include "platform/host/picture_file.h"

#include <fcntl.h>
#include <limits.h>
#include <stdio.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "platform/pc/decimal.h"

namespace {

#if !defined(RENAME_EXCHANGE)
// The page's C library has no renameat2: every exchange falls back to the look just before a
// plain rename, as on a file system without the flags.
constexpr unsigned RENAME_NOREPLACE = 1, RENAME_EXCHANGE = 2;
int renameat2(int, const char*, int, const char*, unsigned) {
  errno = ENOSYS;
  return -1;
}
#endif

// A name in a folder, with its NUL (NAME_MAX is 255 on every file system Linux has).
constexpr std::size_t kNameBytes = NAME_MAX + 1;
// Room for a kept path: the longest path opened, or its folder with a name of NAME_MAX.
constexpr std::size_t kPathBytes = kMostPicturePathBytes + kNameBytes + 64;
// Links followed before the path counts as a loop (the kernel's own limit).
constexpr int kMostLinks = 40;
// NAME-1.EXT .. NAME-9999.EXT; past that the keep fails with EEXIST.
constexpr unsigned kMostNumberedNames = 9999;
// Times a keep starts again when keeps in signal handlers keep interrupting it.
constexpr int kMostAttempts = 8;
// The kernel's largest attribute list and value (XATTR_LIST_MAX, XATTR_SIZE_MAX).
constexpr std::size_t kAttributeBytes = 65536;

static_assert(std::atomic<int>::is_always_lock_free && std::atomic<unsigned>::is_always_lock_free,
              "the keeping state is shared with signal handlers");

// --- what the title says about the file ---------------------------------------------------------

// One bit a phrase, in the order they are said.
enum NoticeBit : unsigned {
  kReadOnlyAsRoot = 1u << 0,
  kLinksKeepOld = 1u << 1,
  kOwnerNotKept = 1u << 2,
  kGroupNotKept = 1u << 3,
  kModeNotKept = 1u << 4,
  kAttributesNotKept = 1u << 5,
  kBackupInRecovery = 1u << 6,
  kNoBackup = 1u << 7,
};
constexpr unsigned kNoticeBits = 8;
// What each keep finds again; the others stay once said.
constexpr unsigned kPerKeepNotices =
    kOwnerNotKept | kGroupNotKept | kModeNotKept | kAttributesNotKept;
constexpr const char* kNoticePhrases[kNoticeBits] = {
    "read-only file, kept as root",
    "its other hard links keep the old picture",
    "owner not kept",
    "group not kept",
    "mode not kept",
    "extended attributes not kept",
    "backup in the recovery folder",
    "no backup of the original",
};
constexpr std::size_t kNoticeBytes = 232;

// Every combination of the phrases, made by the compiler: reading a notice is one load and an
// index, whatever a signal handler's keep changes meanwhile.
struct NoticeTable {
  char text[1u << kNoticeBits][kNoticeBytes];
};

constexpr NoticeTable make_notices() {
  NoticeTable table{};
  for (unsigned bits = 0; bits < (1u << kNoticeBits); ++bits) {
    std::size_t len = 0;
    for (unsigned bit = 0; bit < kNoticeBits; ++bit) {
      if ((bits & (1u << bit)) == 0) continue;
      if (len != 0) {
        table.text[bits][len++] = ',';
        table.text[bits][len++] = ' ';
      }
      for (const char* c = kNoticePhrases[bit]; *c != '\0'; ++c) table.text[bits][len++] = *c;
    }
    table.text[bits][len] = '\0';
  }
  return table;
}

constexpr NoticeTable kNotices = make_notices();
std::atomic<unsigned> g_notice{0};

void set_notices(unsigned mask, unsigned bits) {
  g_notice.fetch_and(~(mask & ~bits));
  g_notice.fetch_or(bits & mask);
}

// --- the state -----------------------------------------------------------------------------------

// What a file is, as last read or written.
struct Identity {
  bool exists;
  dev_t dev;
  ino_t ino;
  off_t size;
  timespec mtime;
  std::uint64_t hash;  // of its bytes
};

// What the file the picture goes to is, and looked like when last read or written.
struct Kept {
  char path[kPathBytes];   // the file replaced: the opened path, a link followed, or NAME-N.EXT
  char shown[kPathBytes];  // KeptPath: the path given at opening, or NAME-N.EXT
  Identity id;             // exists false: not there when opened or last looked at
  mode_t mode;             // the permission bits a new version gets
  uid_t uid;               // the owner a new version gets when we are root,
  gid_t gid;               // with this group (when we may give it),
  bool has_owner;          // when the file had one (a new file keeps ours)
  mode_t made_mode;        // what the file had when last read or written: a change from these is
  uid_t made_uid;          // a chmod or chown since, the file's from then on; these themselves
  gid_t made_gid;          // may be only what a keep could give
};

// The scratch of one keep in progress, by nesting level, so that a keep in a signal handler uses
// its own buffers and can remove the temporary of the keep it interrupted.
struct Scratch {
  char temporary[kNameBytes];  // the temporary's name in the folder
  char name[kNameBytes];       // a backup's or numbered name being tried
  volatile int dir;            // the folder's descriptor, while live
  volatile sig_atomic_t live;  // temporary may exist (set before its open, cleared once renamed)
  std::uint8_t block[16384];   // files read for their hash
  char attributes[kAttributeBytes];
  char value[kAttributeBytes];
  char recovery[kPathBytes];  // a backup's path in the recovery folder
};

// Slots 0 and 1 take turns for keeps from the program; slot 2 is a keep inside one (a signal
// handler's). The current slot is never written, so a nested keep always reads a whole record.
Kept g_kept[3];
std::atomic<int> g_current{0};
std::atomic<int> g_depth{0};         // keeps in progress, nested
std::atomic<unsigned> g_nested{0};   // keeps made inside another, ever
std::atomic<unsigned> g_counter{0};  // the temporaries' numbers
Scratch g_scratch[2];

bool g_open = false;
char g_origin[kPathBytes];             // the opened file, a link followed: NAME~ and NAME-N.EXT
char g_folder[kPathBytes];             // its folder, where every name the keeps make goes
std::size_t g_name_max = NAME_MAX;     // the longest name there (pathconf, at most NAME_MAX)
bool g_existed = false;                // the file was there at opening
std::vector<std::uint8_t> g_original;  // its bytes then, for NAME~
mode_t g_origin_mode = 0;              // its permission bits and owner then, for NAME~
uid_t g_origin_uid = 0;
gid_t g_origin_gid = 0;
volatile sig_atomic_t g_backed_up = 0;  // NAME~ is written (or could not be, and that is said)
bool g_root = false;                    // fchown of the owner is worth trying
volatile sig_atomic_t g_errno = 0;
volatile sig_atomic_t g_kept_ok = 0;

// The recovery file's facts, read at opening: getenv and localtime_r are not async-signal-safe.
char g_state_dir[kPathBytes];     // $XDG_STATE_HOME/tesserae or ~/.local/state/tesserae, or ""
char g_temp_dir[kPathBytes];      // $TMPDIR, or ""
char g_picture_name[kNameBytes];  // the last part of the path given ("picture" unopened)
std::size_t g_recovery_name_max[3] = {NAME_MAX, NAME_MAX, NAME_MAX};
long g_utc_offset_s = 0;
std::atomic<int> g_recovery_depth{0};
char g_recovery_path[2][kPathBytes];

// --- string code over fixed buffers --------------------------------------------------------------

// Appends n bytes of s to out (of size bytes), which holds len bytes; false (out unchanged) when
// they do not fit.
bool append(char* out, std::size_t size, std::size_t& len, const char* s, std::size_t n) {
  if (len >= size || n >= size - len) return false;
  std::memcpy(out + len, s, n);
  len += n;
  out[len] = '\0';
  return true;
}

bool append(char* out, std::size_t& len, const char* s, std::size_t n) {
  return append(out, kPathBytes, len, s, n);
}

bool append(char* out, std::size_t& len, const char* s) {
  return append(out, len, s, std::strlen(s));
}

// The decimal digits of value, at least min_digits of them, into digits (24 bytes).
void decimal(char* digits, unsigned long long value, int min_digits = 1) {
  const DecimalDigits text = Decimal(static_cast<long long>(value), min_digits);
  std::memcpy(digits, text.text, static_cast<std::size_t>(text.size) + 1);
}

// Where the last part of path starts.
std::size_t name_start(const char* path) {
  const char* slash = std::strrchr(path, '/');
  return slash == nullptr ? 0 : static_cast<std::size_t>(slash - path) + 1;
}

const char* name_of(const char* path) {
  return path + name_start(path);
}

// Where the extension of a name starts (its last '.' after the first byte), or its end.
std::size_t extension_start(const char* name) {
  const char* dot = std::strrchr(name, '.');
  return dot == nullptr || dot == name ? std::strlen(name) : static_cast<std::size_t>(dot - name);
}

// The folder path is in: "." for a bare name, "/" for one at the root.
void folder_of(const char* path, char* out) {
  const std::size_t name = name_start(path);
  std::size_t len = 0;
  out[0] = '\0';
  if (name == 0) {
    append(out, len, ".");
  } else {
    append(out, len, path, name == 1 ? 1 : name - 1);
  }
}

void copy_path(char* out, const char* path) {
  std::size_t len = 0;
  out[0] = '\0';
  append(out, len, path);
}

// prefix, name's stem, insert, name's extension and tail into out (kNameBytes), the stem cut to
// whole UTF-8 characters so that all fits in limit bytes; an extension that leaves no room for
// the stem is cut with it. False when not one byte of the name fits.
bool fit_name(const char* name, const char* prefix, const char* insert, const char* tail,
              std::size_t limit, char* out) {
  if (limit >= kNameBytes) limit = kNameBytes - 1;
  const std::size_t name_len = std::strlen(name);
  const std::size_t added = std::strlen(prefix) + std::strlen(insert) + std::strlen(tail);
  std::size_t stem = extension_start(name);
  if (added + (name_len - stem) + 1 > limit) stem = name_len;  // the extension goes with the stem
  if (added + (name_len - stem) + 1 > limit) return false;
  std::size_t keep = stem;
  if (added + (name_len - stem) + keep > limit) {
    keep = limit - added - (name_len - stem);
    while (keep > 0 && (static_cast<unsigned char>(name[keep]) & 0xc0) == 0x80) --keep;
    if (keep == 0) return false;
  }
  std::size_t len = 0;
  out[0] = '\0';
  return append(out, kNameBytes, len, prefix, std::strlen(prefix)) &&
         append(out, kNameBytes, len, name, keep) &&
         append(out, kNameBytes, len, insert, std::strlen(insert)) &&
         append(out, kNameBytes, len, name + stem, name_len - stem) &&
         append(out, kNameBytes, len, tail, std::strlen(tail));
}

// NAME-n.EXT of the opened file's name into out (kNameBytes), shortened to fit the folder.
bool numbered_name(unsigned n, char* out) {
  char insert[32] = "-";
  decimal(insert + 1, n);
  return fit_name(name_of(g_origin), "", insert, "", g_name_max, out);
}

// The opened file's folder as given (nothing for a bare name) followed by name.
bool beside_origin(const char* name, char* out) {
  std::size_t len = 0;
  out[0] = '\0';
  return append(out, len, g_origin, name_start(g_origin)) && append(out, len, name);
}

// --- looking at files ----------------------------------------------------------------------------

struct Hash {
  std::uint64_t value = 14695981039346656037ull;  // FNV-1a
  void add(const std::uint8_t* bytes, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i) value = (value ^ bytes[i]) * 1099511628211ull;
  }
};

std::uint64_t hash_of(std::span<const std::uint8_t> bytes) {
  Hash hash;
  hash.add(bytes.data(), bytes.size());
  return hash.value;
}

Identity identity_of(const struct stat& st, std::uint64_t hash) {
  return {true, st.st_dev, st.st_ino, st.st_size, st.st_mtim, hash};
}

bool same_stat(const struct stat& st, const Identity& id) {
  return id.exists && S_ISREG(st.st_mode) && st.st_dev == id.dev && st.st_ino == id.ino &&
         st.st_size == id.size && st.st_mtim.tv_sec == id.mtime.tv_sec &&
         st.st_mtim.tv_nsec == id.mtime.tv_nsec;
}

int open_to_read(int dir, const char* name) {
  constexpr int kFlags = O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
  int fd = openat(dir, name, kFlags | O_NOATIME);
  // Not the owner: the access time may move.
  if (fd < 0 && errno == EPERM) fd = openat(dir, name, kFlags);
  return fd;
}

// The hash of what fd holds from its start, read in blocks; 0, or the errno.
int hash_file(int fd, std::uint8_t* block, std::size_t block_bytes, std::uint64_t& out) {
  Hash hash;
  for (off_t at = 0;;) {
    const ssize_t n = pread(fd, block, block_bytes, at);
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    if (n == 0) break;
    hash.add(block, static_cast<std::size_t>(n));
    at += n;
  }
  out = hash.value;
  return 0;
}

enum class Seen { kAbsent, kSame, kOther };

// What is at name in dir, against expected: its stat first, then (when that matches) its bytes,
// through a descriptor whose stat must match too. A file we may not read counts by its stat
// alone. 0, or the errno; st is what was found.
int look_at(int dir, const char* name, const Identity& expected, Scratch& scratch, Seen& seen,
            struct stat& st) {
  seen = Seen::kOther;
  if (fstatat(dir, name, &st, AT_SYMLINK_NOFOLLOW) != 0) {
    if (errno != ENOENT) return errno;
    seen = Seen::kAbsent;
    return 0;
  }
  if (!same_stat(st, expected)) return 0;
  const int fd = open_to_read(dir, name);
  if (fd < 0) {
    if (errno == EACCES) seen = Seen::kSame;
    if (errno == ENOENT) seen = Seen::kAbsent;
    return errno == EACCES || errno == ENOENT || errno == ELOOP ? 0 : errno;
  }
  std::uint64_t hash = 0;
  int error = fstat(fd, &st) != 0 ? errno : 0;
  if (error == 0 && same_stat(st, expected)) {
    error = hash_file(fd, scratch.block, sizeof scratch.block, hash);
    if (error == 0 && hash == expected.hash) seen = Seen::kSame;
  }
  close(fd);
  return error;
}

// --- writing files -------------------------------------------------------------------------------

// Writes all of bytes to fd; 0, or the errno.
int write_all(int fd, std::span<const std::uint8_t> bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    if (n == 0) return EIO;
    done += static_cast<std::size_t>(n);
  }
  return 0;
}

// A folder's descriptor for the *at calls and its flush; one we may only search is opened as a
// path, which cannot be flushed.
int open_folder(const char* path) {
  int fd = open(path, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0 && errno == EACCES) fd = open(path, O_PATH | O_DIRECTORY | O_CLOEXEC);
  return fd;
}

// Flushes a folder's entries; 0, or the errno of a flush that failed. A folder opened only as a
// path, or a file system that cannot flush folders, has nothing more to offer.
int flush_folder(int dir) {
  if (fsync(dir) == 0 || errno == EINVAL || errno == EROFS || errno == EBADF) return 0;
  return errno;
}

bool rename_flags_unsupported(int error) {
  return error == EINVAL || error == ENOSYS || error == EOPNOTSUPP;
}

// Renames from to a name that must not exist (RENAME_NOREPLACE, or a look just before a plain
// rename where the file system has no flags); 0, or the errno (EEXIST when taken).
int rename_to_free_name(int dir, const char* from, const char* to) {
  if (renameat2(dir, from, dir, to, RENAME_NOREPLACE) == 0) return 0;
  if (!rename_flags_unsupported(errno)) return errno;
  struct stat st {};
  if (fstatat(dir, to, &st, AT_SYMLINK_NOFOLLOW) == 0) return EEXIST;
  if (errno != ENOENT) return errno;
  return renameat(dir, from, dir, to) == 0 ? 0 : errno;
}

// Copies from's extended attributes (ACLs among them) to fd; false when one could not be given,
// unless fd has it already (a label every new file gets).
#if defined(__EMSCRIPTEN__)
bool copy_attributes(int, int, Scratch&) {
  return true;  // the page's file system has none
}
#else
bool copy_attributes(int from, int to, Scratch& scratch) {
  const ssize_t listed = flistxattr(from, scratch.attributes, sizeof scratch.attributes);
  if (listed < 0) return errno == ENOTSUP || errno == ENOSYS;
  bool all = true;
  for (ssize_t at = 0; at < listed;) {
    const char* name = scratch.attributes + at;
    at += static_cast<ssize_t>(std::strlen(name)) + 1;
    const ssize_t n = fgetxattr(from, name, scratch.value, sizeof scratch.value);
    if (n < 0) {
      if (errno != ENODATA) all = false;
      continue;
    }
    if (fsetxattr(to, name, scratch.value, static_cast<std::size_t>(n), 0) == 0) continue;
    const std::uint64_t wanted =
        hash_of({reinterpret_cast<std::uint8_t*>(scratch.value), static_cast<std::size_t>(n)});
    const ssize_t has = fgetxattr(to, name, scratch.value, sizeof scratch.value);
    if (has != n || hash_of({reinterpret_cast<std::uint8_t*>(scratch.value),
                             static_cast<std::size_t>(has)}) != wanted) {
      all = false;
    }
  }
  return all;
}
#endif

// The mode and owner a new version is to get.
struct Wanted {
  mode_t mode;
  bool has_owner;  // false: a new file, ours
  uid_t uid;
  gid_t gid;
};

struct Written {
  int error = 0;
  struct stat st {};  // the temporary as written
  unsigned lost = 0;  // the notices of what it could not be given
};

// Writes bytes to a new hidden sibling of target in dir (level's scratch names it: .NAME.PID.N.tmp,
// NAME shortened to fit), flushed, with attributes copied from attributes_from (a descriptor, or
// -1), the owner and group where we may give them, and the mode; names fit name_max. On failure
// it is removed.
Written write_temporary(int level, int dir, const char* target, std::span<const std::uint8_t> bytes,
                        const Wanted& wanted, int attributes_from, std::size_t name_max) {
  Scratch& scratch = g_scratch[level];
  Written result;
  int fd = -1;
  for (int attempt = 0; fd < 0; ++attempt) {
    char tail[64] = ".";
    decimal(tail + 1, static_cast<unsigned long long>(getpid()));
    std::size_t len = std::strlen(tail);
    append(tail, sizeof tail, len, ".", 1);
    decimal(tail + len, g_counter.fetch_add(1));
    len = std::strlen(tail);
    append(tail, sizeof tail, len, ".tmp", 4);
    if (!fit_name(target, ".", "", tail, name_max, scratch.temporary)) {
      result.error = ENAMETOOLONG;
      return result;
    }
    scratch.dir = dir;
    std::atomic_signal_fence(std::memory_order_seq_cst);
    scratch.live = 1;
    fd = openat(dir, scratch.temporary, O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC, 0600);
    if (fd < 0) {
      result.error = errno;
      scratch.live = 0;
      if (result.error != EEXIST || attempt == 100) return result;
    }
  }
  int error = write_all(fd, bytes);
  if (error == 0 && fsync(fd) != 0) error = errno;
  struct stat& st = result.st;
  if (error == 0 && fstat(fd, &st) != 0) error = errno;
  if (error == 0 && wanted.has_owner) {
    // The owner first: a chown clears set-id bits and file capabilities, which come after.
    if (g_root && (st.st_uid != wanted.uid || st.st_gid != wanted.gid)) {
      (void)fchown(fd, wanted.uid, wanted.gid);
    } else if (!g_root && st.st_gid != wanted.gid) {
      (void)fchown(fd, static_cast<uid_t>(-1), wanted.gid);  // a member of the group may
    }
  }
  if (error == 0 && attributes_from >= 0 && !copy_attributes(attributes_from, fd, scratch)) {
    result.lost |= kAttributesNotKept;
  }
  // A file system without modes refuses; what it shows is then compared with what was wanted.
  if (error == 0) (void)fchmod(fd, wanted.mode & 07777);
  if (error == 0 && fstat(fd, &st) != 0) error = errno;
  if (error == 0 && wanted.has_owner) {
    if (st.st_uid != wanted.uid) result.lost |= kOwnerNotKept;
    if (st.st_gid != wanted.gid) result.lost |= kGroupNotKept;
    if ((st.st_mode & 07777) != (wanted.mode & 07777)) result.lost |= kModeNotKept;
  }
  // Some file systems report a failed write only at the close.
  if (close(fd) != 0 && error == 0 && errno != EINTR) error = errno;
  if (error != 0) {
    unlinkat(dir, scratch.temporary, 0);
    scratch.live = 0;
    result.error = error;
  }
  return result;
}

// Holds every signal that can be held while the new version goes in, so that a keep in a handler
// never sees a half-made exchange.
class SignalsHeld {
 public:
  SignalsHeld() {
    sigset_t all;
    sigfillset(&all);
    sigprocmask(SIG_BLOCK, &all, &old_);
  }
  ~SignalsHeld() { sigprocmask(SIG_SETMASK, &old_, nullptr); }
  SignalsHeld(const SignalsHeld&) = delete;
  SignalsHeld& operator=(const SignalsHeld&) = delete;

 private:
  sigset_t old_;
};

class Folder {
 public:
  explicit Folder(const char* path) : fd_(open_folder(path)), error_(fd_ < 0 ? errno : 0) {}
  ~Folder() {
    if (fd_ >= 0) close(fd_);
  }
  Folder(const Folder&) = delete;
  Folder& operator=(const Folder&) = delete;
  int fd() const { return fd_; }
  int error() const { return error_; }

 private:
  int fd_;
  int error_;
};

class Descriptor {
 public:
  explicit Descriptor(int fd) : fd_(fd) {}
  ~Descriptor() {
    if (fd_ >= 0) close(fd_);
  }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  int fd() const { return fd_; }

 private:
  int fd_;
};

bool keep_failed(int error) {
  g_errno = error;
  g_kept_ok = 0;
  return false;
}

bool keep_succeeded() {
  g_errno = 0;
  g_kept_ok = 1;
  return true;
}

// --- the recovery file ---------------------------------------------------------------------------

// Makes each missing folder of dir (mode 0700), building the prefixes in scratch; 0, or the errno
// of the first that cannot be made.
int make_folders(const char* dir, char* scratch) {
  const std::size_t end = std::strlen(dir);
  for (std::size_t i = 1; i <= end; ++i) {
    if (i != end && dir[i] != '/') continue;
    std::memcpy(scratch, dir, i);
    scratch[i] = '\0';
    if (mkdir(scratch, 0700) == 0) continue;
    const int error = errno;
    struct stat st {};
    if (stat(scratch, &st) != 0) return error;
    if (!S_ISDIR(st.st_mode)) return ENOTDIR;
  }
  return 0;
}

// The local civil time of `now`, from the UTC offset found at opening.
struct CivilTime {
  long long year;
  unsigned month, day, hour, minute, second;
};

CivilTime civil_time(time_t now) {
  const long long local = static_cast<long long>(now) + g_utc_offset_s;
  long long days = local / 86400;
  long long seconds = local % 86400;
  if (seconds < 0) {
    seconds += 86400;
    --days;
  }
  // Days since 1970-01-01 to the proleptic Gregorian date, by 400-year eras from 0000-03-01.
  const long long z = days + 719468;
  const long long era = (z >= 0 ? z : z - 146096) / 146097;
  const long long doe = z - era * 146097;
  const long long yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const long long doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const long long mp = (5 * doy + 2) / 153;
  const long long day = doy - (153 * mp + 2) / 5 + 1;
  const long long month = mp < 10 ? mp + 3 : mp - 9;
  return {yoe + era * 400 + (month <= 2 ? 1 : 0),
          static_cast<unsigned>(month),
          static_cast<unsigned>(day),
          static_cast<unsigned>(seconds / 3600),
          static_cast<unsigned>(seconds / 60 % 60),
          static_cast<unsigned>(seconds % 60)};
}

// Writes bytes to a new NAME-YYYYMMDD-HHMMSS[-N].EXT (then tail) in dir, the picture's name
// shortened to fit name_max, its path in out; 0, or the errno.
int write_recovery_in(const char* dir, std::size_t name_max, std::span<const std::uint8_t> bytes,
                      const char* tail, char* out) {
  const Folder folder(dir);
  if (folder.fd() < 0) return folder.error();
  const CivilTime t = civil_time(time(nullptr));
  char stamp[48];
  std::size_t stamp_len = 0;
  const auto add = [&](char separator, unsigned long long value, int digits) {
    if (separator != '\0') stamp[stamp_len++] = separator;
    decimal(stamp + stamp_len, value, digits);
    stamp_len = std::strlen(stamp);
  };
  add('-', static_cast<unsigned long long>(t.year), 4);
  add('\0', t.month, 2);
  add('\0', t.day, 2);
  add('-', t.hour, 2);
  add('\0', t.minute, 2);
  add('\0', t.second, 2);
  for (unsigned n = 0; n <= kMostNumberedNames; ++n) {
    if (n != 0) {
      stamp[stamp_len] = '-';
      decimal(stamp + stamp_len + 1, n);
    }
    char name[kNameBytes];
    std::size_t len = 0;
    out[0] = '\0';
    if (!fit_name(g_picture_name, "", stamp, tail, name_max, name) || !append(out, len, dir) ||
        !append(out, len, "/") || !append(out, len, name)) {
      return ENAMETOOLONG;
    }
    const int fd = openat(folder.fd(), name, O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC, 0600);
    if (fd < 0) {
      if (errno == EEXIST) continue;
      return errno;
    }
    int error = write_all(fd, bytes);
    if (error == 0 && fsync(fd) != 0) error = errno;
    if (close(fd) != 0 && error == 0 && errno != EINTR) error = errno;
    if (error != 0) {
      unlinkat(folder.fd(), name, 0);
      return error;
    }
    return flush_folder(folder.fd());
  }
  return EEXIST;
}

// Writes bytes to the first recovery folder that takes them; 0, or the last folder's errno.
int write_recovery(std::span<const std::uint8_t> bytes, const char* tail, char* out) {
  if (g_picture_name[0] == '\0') copy_path(g_picture_name, "picture");
  const char* folders[] = {g_state_dir, g_temp_dir, "/tmp"};
  int error = ENOENT;
  for (std::size_t i = 0; i < 3; ++i) {
    const char* dir = folders[i];
    if (dir[0] == '\0' || (i == 2 && std::strcmp(g_temp_dir, "/tmp") == 0)) continue;
    if (i == 0 && (error = make_folders(dir, out)) != 0) continue;
    error = write_recovery_in(dir, g_recovery_name_max[i], bytes, tail, out);
    if (error == 0) return 0;
  }
  return error;
}

// --- keeping -------------------------------------------------------------------------------------

// Chooses where the picture goes in record (a copy of the current one): the same file when it is
// still ours (its bytes too) or gone, else the first free NAME-N.EXT beside the opened file. 0, or
// the errno.
int choose_file(int dir, Kept& record, Scratch& scratch) {
  Seen seen = Seen::kOther;
  struct stat st {};
  if (const int error = look_at(dir, name_of(record.path), record.id, scratch, seen, st)) {
    return error;
  }
  if (seen == Seen::kSame) {
    // A chmod or chown since is the file's from then on (it changes no bytes or time); a mode or
    // owner that a keep could not give is given again.
    if ((st.st_mode & 07777) != record.made_mode) record.mode = st.st_mode & 07777;
    if (st.st_uid != record.made_uid) record.uid = st.st_uid;
    if (st.st_gid != record.made_gid) record.gid = st.st_gid;
    record.has_owner = true;
    if (st.st_nlink > 1) g_notice.fetch_or(kLinksKeepOld);
    return 0;
  }
  record.id.exists = false;
  if (seen == Seen::kAbsent) return 0;
  for (unsigned n = 1; n <= kMostNumberedNames; ++n) {
    if (!numbered_name(n, scratch.name)) return ENAMETOOLONG;
    if (fstatat(dir, scratch.name, &st, AT_SYMLINK_NOFOLLOW) == 0) continue;
    if (errno != ENOENT) return errno;
    if (!beside_origin(scratch.name, record.path)) return ENAMETOOLONG;
    copy_path(record.shown, record.path);
    return 0;
  }
  return EEXIST;
}

// Moves the file at the temporary's name to the first free NAME-N.EXT, which record takes. 0, or
// the errno.
int divert(int dir, Scratch& scratch, Kept& record) {
  for (unsigned n = 1; n <= kMostNumberedNames; ++n) {
    if (!numbered_name(n, scratch.name)) return ENAMETOOLONG;
    const int error = rename_to_free_name(dir, scratch.temporary, scratch.name);
    if (error == EEXIST) continue;
    if (error != 0) return error;
    scratch.live = 0;
    beside_origin(scratch.name, record.path);
    copy_path(record.shown, record.path);
    return 0;
  }
  return EEXIST;
}

// Puts the temporary (ours, as ours_st) in at record's name when what is there is still what
// record says (its file, or none), else at the first free NAME-N.EXT: another writer's file is
// never overwritten. Where the kernel can exchange the two names, the file displaced is checked
// to be exactly the one looked at, and put back if it is not; elsewhere the last look is just
// before a plain rename. 0, or the errno.
int put_in_place(int dir, Scratch& scratch, Kept& record, const struct stat& ours_st) {
  char target[kNameBytes];
  copy_path(target, name_of(record.path));
  Seen seen = Seen::kOther;
  struct stat st {};
  if (const int error = look_at(dir, target, record.id, scratch, seen, st)) return error;
  if (seen == Seen::kSame) {
    if (renameat2(dir, scratch.temporary, dir, target, RENAME_EXCHANGE) == 0) {
      Seen displaced = Seen::kOther;
      if (look_at(dir, scratch.temporary, record.id, scratch, displaced, st) == 0 &&
          displaced == Seen::kSame) {
        unlinkat(dir, scratch.temporary, 0);
        scratch.live = 0;
        return 0;
      }
      // Another writer's file came in between: back it goes.
      if (renameat2(dir, scratch.temporary, dir, target, RENAME_EXCHANGE) != 0) {
        scratch.live = 0;  // theirs stays under the hidden name rather than be removed
        return errno;
      }
      if (fstatat(dir, scratch.temporary, &st, AT_SYMLINK_NOFOLLOW) != 0 ||
          st.st_dev != ours_st.st_dev || st.st_ino != ours_st.st_ino) {
        // A third writer between the two exchanges: what came back out is its file, which keeps a
        // numbered name (or, failing that, the hidden one); ours was replaced, and the keep fails
        // so that it is recovered.
        scratch.live = 0;
        const int error = divert(dir, scratch, record);
        return error != 0 ? error : EBUSY;
      }
    } else if (!rename_flags_unsupported(errno)) {
      return errno;
    } else {
      if (const int error = look_at(dir, target, record.id, scratch, seen, st)) return error;
      if (seen == Seen::kSame) {
        if (renameat(dir, scratch.temporary, dir, target) != 0) return errno;
        scratch.live = 0;
        return 0;
      }
    }
  }
  if (seen == Seen::kAbsent) {
    const int error = rename_to_free_name(dir, scratch.temporary, target);
    if (error == 0) scratch.live = 0;
    if (error != EEXIST) return error;
  }
  return divert(dir, scratch, record);
}

// NAME~ (shortened to fit) beside the picture, made as the picture is. A name that cannot take it
// (a folder there, or too long) sends it to the recovery folder, and where that fails too the
// keep goes on without it, which the notice says: the edits matter more than a copy of the
// original. A folder that refuses the temporary fails the keep (it would refuse the picture too).
// 0, or the errno.
int back_up(int level, int dir, int attributes_from) {
  Scratch& scratch = g_scratch[level];
  const Wanted wanted{g_origin_mode, true, g_origin_uid, g_origin_gid};
  if (fit_name(name_of(g_origin), "", "", "~", g_name_max, scratch.name)) {
    const Written written =
        write_temporary(level, dir, scratch.name, g_original, wanted, attributes_from, g_name_max);
    if (written.error != 0) return written.error;
    const int error = renameat(dir, scratch.temporary, dir, scratch.name) == 0 ? 0 : errno;
    if (error != 0) unlinkat(dir, scratch.temporary, 0);
    scratch.live = 0;
    // Gone: a keep in a handler took over, or the folder went.
    if (error == ENOENT) return error;
    if (error == 0) {
      g_backed_up = 1;
      return 0;
    }
  }
  g_notice.fetch_or(write_recovery(g_original, "~", scratch.recovery) == 0 ? kBackupInRecovery
                                                                           : kNoBackup);
  g_backed_up = 1;
  return 0;
}

struct Attempt {
  int error = 0;           // 0, or why it failed
  bool committed = false;  // the new file is in place and remembered
};

// One keep into g_kept[slot], a copy of the current record. At level 0, nested_before is g_nested
// at the start: a nested keep since then may have changed the file and the records, so the
// attempt stops before its next decision, and before its commit.
Attempt keep_into(int level, int slot, std::span<const std::uint8_t> bytes,
                  unsigned nested_before) {
  Scratch& scratch = g_scratch[level];
  Kept& record = g_kept[slot];
  const auto interrupted = [&] { return level == 0 && g_nested.load() != nested_before; };
  const Folder folder(g_folder);
  if (folder.fd() < 0) return {folder.error(), false};
  const int dir = folder.fd();

  if (const int error = choose_file(dir, record, scratch); error != 0 || interrupted()) {
    return {error != 0 ? error : EINTR, false};
  }
  // The file as chosen, whose attributes the backup and the new version get.
  const Descriptor current(record.id.exists ? open_to_read(dir, name_of(record.path)) : -1);

  if (g_existed && !g_backed_up && std::strcmp(record.path, g_origin) == 0) {
    const int error = back_up(level, dir, current.fd());
    if (interrupted()) return {EINTR, false};
    if (error != 0) return {error, false};
  }

  const Wanted wanted{record.mode, record.has_owner, record.uid, record.gid};
  const Written written =
      write_temporary(level, dir, name_of(record.path), bytes, wanted, current.fd(), g_name_max);
  if (written.error != 0) return {written.error, false};
  {
    const SignalsHeld held;
    int error = interrupted() ? EINTR : put_in_place(dir, scratch, record, written.st);
    if (error != 0) {
      if (scratch.live) unlinkat(dir, scratch.temporary, 0);
      scratch.live = 0;
      return {error, false};
    }
    record.id = identity_of(written.st, hash_of(bytes));
    record.made_mode = written.st.st_mode & 07777;
    record.made_uid = written.st.st_uid;
    record.made_gid = written.st.st_gid;
    set_notices(kPerKeepNotices, written.lost);
    g_current.store(slot);
  }
  return {flush_folder(dir), true};
}

bool keep_at(int level, std::span<const std::uint8_t> bytes) {
  if (!g_open) return keep_failed(EBADF);
  if (level >= 2) return keep_failed(EBUSY);
  if (level == 1) {
    // Inside another keep (a signal handler's): its temporary goes, and it starts again after.
    g_nested.fetch_add(1);
    Scratch& outer = g_scratch[0];
    if (outer.live) {
      unlinkat(outer.dir, outer.temporary, 0);
      outer.live = 0;
    }
    const int base = g_current.load();
    if (base != 2) g_kept[2] = g_kept[base];
    const Attempt attempt = keep_into(1, 2, bytes, 0);
    return attempt.error == 0 ? keep_succeeded() : keep_failed(attempt.error);
  }
  // A keep interrupted by a nested one starts again from what that one left, so that the
  // program's own bytes are what it keeps.
  for (int attempts = 1;; ++attempts) {
    const unsigned nested_before = g_nested.load();
    const int base = g_current.load();
    const int slot = base == 0 ? 1 : 0;
    g_kept[slot] = g_kept[base];
    const Attempt attempt = keep_into(0, slot, bytes, nested_before);
    if (g_nested.load() == nested_before || attempts == kMostAttempts) {
      return attempt.error == 0 ? keep_succeeded() : keep_failed(attempt.error);
    }
  }
}

// --- opening -------------------------------------------------------------------------------------

// Follows symbolic links from path to the file they end at (which may not exist); 0, or the errno.
int follow_links(const std::string& path, std::string& target) {
  target = path;
  for (int hops = 0;; ++hops) {
    struct stat st {};
    if (lstat(target.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return 0;
    if (hops == kMostLinks) return ELOOP;
    char link[PATH_MAX];
    const ssize_t n = readlink(target.c_str(), link, sizeof link);
    if (n < 0) return errno;
    if (n == 0 || static_cast<std::size_t>(n) == sizeof link) return ENAMETOOLONG;
    std::string next(link, static_cast<std::size_t>(n));
    const std::size_t slash = target.rfind('/');
    if (next[0] != '/' && slash != std::string::npos) next = target.substr(0, slash + 1) + next;
    if (next.size() > kMostPicturePathBytes) return ENAMETOOLONG;
    target = std::move(next);
  }
}

// Why a file of this type is no picture file, or nullptr for a regular file.
const char* not_a_file(const struct stat& st) {
  if (S_ISREG(st.st_mode)) return nullptr;
  if (S_ISDIR(st.st_mode)) return std::strerror(EISDIR);
  if (S_ISFIFO(st.st_mode)) return "a named pipe, not a picture file";
  if (S_ISSOCK(st.st_mode)) return "a socket, not a picture file";
  if (S_ISCHR(st.st_mode) || S_ISBLK(st.st_mode)) return "a device, not a picture file";
  return "not a regular file";
}

std::string size_limit_reason() {
  return "larger than " + std::to_string(kMostPictureFileBytes >> 20) +
         " MiB, more than a picture holds";
}

// Reads fd whole, at most kMostPictureFileBytes; 0, EFBIG when larger, or the errno.
int read_whole(int fd, std::vector<std::uint8_t>& bytes) {
  bytes.clear();
  std::uint8_t block[65536];
  for (;;) {
    const ssize_t n = read(fd, block, sizeof block);
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    if (n == 0) return 0;
    if (bytes.size() + static_cast<std::size_t>(n) > kMostPictureFileBytes) return EFBIG;
    bytes.insert(bytes.end(), block, block + n);
  }
}

// The longest name in dir, or in the nearest folder above it that exists (a folder the recovery
// makes later is on the same file system, as a rule): at most NAME_MAX.
std::size_t name_max_of(const char* dir) {
  std::string path = dir[0] == '\0' ? "/" : dir;
  for (;;) {
    errno = 0;
    const long limit = pathconf(path.c_str(), _PC_NAME_MAX);
    if (limit > 0) return limit < NAME_MAX ? static_cast<std::size_t>(limit) : NAME_MAX;
    const std::size_t slash = path.rfind('/');
    if (errno != ENOENT || slash == std::string::npos || path == "/") return NAME_MAX;
    path = slash == 0 ? "/" : path.substr(0, slash);
  }
}

bool in_group(gid_t gid) {
  if (gid == getegid()) return true;
  const int count = getgroups(0, nullptr);
  if (count <= 0) return false;
  std::vector<gid_t> groups(static_cast<std::size_t>(count));
  const int got = getgroups(count, groups.data());
  for (int i = 0; i < got; ++i) {
    if (groups[static_cast<std::size_t>(i)] == gid) return true;
  }
  return false;
}

void remember_environment(const std::string& shown) {
  const mode_t mask = umask(0);
  umask(mask);
  g_kept[0].mode = 0666 & ~mask;
  g_root = geteuid() == 0;

  const time_t now = time(nullptr);
  tm local{};
  g_utc_offset_s = localtime_r(&now, &local) != nullptr ? local.tm_gmtoff : 0;

  g_state_dir[0] = g_temp_dir[0] = '\0';
  std::size_t len = 0;
  const char* state = std::getenv("XDG_STATE_HOME");
  const char* home = std::getenv("HOME");
  // Folders short enough that a recovery file's path always fits.
  constexpr std::size_t kMostFolderBytes = kMostPicturePathBytes - 16;
  if (state != nullptr && state[0] == '/') {
    if (std::strlen(state) > kMostFolderBytes || !append(g_state_dir, len, state) ||
        !append(g_state_dir, len, "/tesserae")) {
      g_state_dir[0] = '\0';
    }
  } else if (home != nullptr && home[0] == '/') {
    if (std::strlen(home) > kMostFolderBytes || !append(g_state_dir, len, home) ||
        !append(g_state_dir, len, "/.local/state/tesserae")) {
      g_state_dir[0] = '\0';
    }
  }
  len = 0;
  const char* tmpdir = std::getenv("TMPDIR");
  if (tmpdir != nullptr && tmpdir[0] == '/' &&
      (std::strlen(tmpdir) > kMostFolderBytes || !append(g_temp_dir, len, tmpdir))) {
    g_temp_dir[0] = '\0';
  }
  g_recovery_name_max[0] = name_max_of(g_state_dir);
  g_recovery_name_max[1] = name_max_of(g_temp_dir);
  g_recovery_name_max[2] = name_max_of("/tmp");
  const char* name = shown.c_str() + name_start(shown.c_str());
  len = 0;
  g_picture_name[0] = '\0';
  if (name[0] == '\0' || !append(g_picture_name, kNameBytes, len, name, std::strlen(name))) {
    copy_path(g_picture_name, "picture");
  }
}

}  // namespace

bool OpenPictureFile(std::string_view path, bool read_only, PictureOpening& opening,
                     std::string& error) {
  ClosePictureFile();
  opening = {};
  const std::string shown(path);
  const auto refuse = [&](const std::string& reason) {
    error = shown + ": " + reason;
    opening = {};
    return false;
  };
  const std::string read_only_hint = " (open it with -R to look at it)";
  if (path.empty()) return refuse(std::strerror(ENOENT));
  if (path.size() > kMostPicturePathBytes) {
    return refuse("the path is longer than " + std::to_string(kMostPicturePathBytes) + " bytes");
  }
  if (shown.find('\0') != std::string::npos) return refuse("the name holds a NUL byte");

  std::string target;
  if (const int e = follow_links(shown, target); e != 0) return refuse(std::strerror(e));
  char dir[kPathBytes];
  folder_of(target.c_str(), dir);

  struct stat st {};
  if (stat(target.c_str(), &st) != 0) {
    if (errno != ENOENT) return refuse(std::strerror(errno));
    // A new picture: made at the first keeping, in a folder that must be there.
    struct stat folder {};
    if (stat(dir, &folder) != 0) return refuse(std::strerror(errno));
    if (!S_ISDIR(folder.st_mode)) return refuse(std::strerror(ENOTDIR));
    if (!read_only && faccessat(AT_FDCWD, dir, W_OK | X_OK, AT_EACCESS) != 0) {
      return refuse("the folder cannot be written in");
    }
  } else {
    // Looked at before the open too, so that no device or FIFO is opened at all.
    if (const char* reason = not_a_file(st)) return refuse(reason);
    int fd = open(target.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC | O_NOATIME);
    if (fd < 0 && errno == EPERM) {
      // Not the owner: the access time may move.
      fd = open(target.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    }
    if (fd < 0) return refuse(std::strerror(errno));
    int e = fstat(fd, &st) != 0 ? errno : 0;
    const char* reason = e == 0 ? not_a_file(st) : nullptr;
    if (e == 0 && reason == nullptr) {
      e = static_cast<std::uint64_t>(st.st_size) > kMostPictureFileBytes
              ? EFBIG
              : read_whole(fd, opening.bytes);
    }
    // What was read is what the file is from now on (a writer during the read changes its time).
    if (e == 0 && fstat(fd, &st) != 0) e = errno;
    close(fd);
    if (reason != nullptr) return refuse(reason);
    if (e == EFBIG) return refuse(size_limit_reason());
    if (e != 0) return refuse(std::strerror(e));
    if (!read_only) {
      if (faccessat(AT_FDCWD, target.c_str(), W_OK, AT_EACCESS) != 0) {
        return refuse(std::strerror(errno) + read_only_hint);
      }
      if (faccessat(AT_FDCWD, dir, W_OK | X_OK, AT_EACCESS) != 0) {
        return refuse("the folder cannot be written in" + read_only_hint);
      }
    }
    opening.exists = true;
  }

  Kept& kept = g_kept[0];
  copy_path(kept.path, target.c_str());
  copy_path(kept.shown, shown.c_str());
  copy_path(g_origin, target.c_str());
  copy_path(g_folder, dir);
  g_name_max = name_max_of(dir);
  remember_environment(shown);
  kept.id = {};
  kept.has_owner = false;
  unsigned notice = 0;
  if (opening.exists) {
    kept.id = identity_of(st, hash_of(opening.bytes));
    kept.mode = st.st_mode & 07777;
    kept.uid = st.st_uid;
    kept.gid = st.st_gid;
    kept.has_owner = true;
    kept.made_mode = kept.mode;
    kept.made_uid = kept.uid;
    kept.made_gid = kept.gid;
    g_origin_mode = kept.mode;
    g_origin_uid = kept.uid;
    g_origin_gid = kept.gid;
    g_original = opening.bytes;
    // What the keeps will not keep, said before the first of them.
    if (g_root && (st.st_mode & 0222) == 0) notice |= kReadOnlyAsRoot;
    if (st.st_nlink > 1) notice |= kLinksKeepOld;
    if (!g_root && st.st_uid != geteuid()) notice |= kOwnerNotKept;
    if (!g_root && !in_group(st.st_gid)) notice |= kGroupNotKept;
  }
  g_notice.store(read_only ? 0 : notice);
  g_existed = opening.exists;
  g_backed_up = 0;
  g_current.store(0);
  g_errno = 0;
  g_kept_ok = 1;
  g_open = true;
  return true;
}

bool KeepPictureFile(std::span<const std::uint8_t> bytes) {
  const int level = g_depth.fetch_add(1);
  const bool kept = keep_at(level, bytes);
  g_depth.fetch_sub(1);
  return kept;
}

int KeepErrno() {
  return g_errno;
}

const char* KeptPath() {
  return g_open ? g_kept[g_current.load()].shown : "";
}

bool PictureFileKept() {
  return g_open && g_kept_ok != 0;
}

const char* PictureFileNotice() {
  return g_open ? kNotices.text[g_notice.load() & ((1u << kNoticeBits) - 1)] : "";
}

bool WriteRecoveryFile(std::span<const std::uint8_t> bytes, const char*& path) {
  const int level = g_recovery_depth.fetch_add(1);
  int error = EBUSY;
  if (level < 2) {
    error = write_recovery(bytes, "", g_recovery_path[level]);
    if (error == 0) path = g_recovery_path[level];
  }
  g_recovery_depth.fetch_sub(1);
  g_errno = error;
  return error == 0;
}

void ClosePictureFile() {
  g_open = false;
  for (Kept& kept : g_kept) kept = Kept{};
  g_current.store(0);
  g_origin[0] = '\0';
  g_folder[0] = '\0';
  g_name_max = NAME_MAX;
  g_existed = false;
  g_original.clear();
  g_original.shrink_to_fit();
  g_backed_up = 0;
  g_errno = 0;
  g_kept_ok = 0;
  g_notice.store(0);
  g_picture_name[0] = '\0';
}

bool WriteWholeFile(std::string_view path, std::span<const std::uint8_t> bytes,
                    std::string& error) {
  const std::string given(path);
  std::string target;
  int failure = given.size() > kMostPicturePathBytes ? ENAMETOOLONG : follow_links(given, target);
  if (failure == 0) {
    struct stat st {};
    Wanted wanted{0, false, 0, 0};
    if (stat(target.c_str(), &st) == 0) {
      if (!S_ISREG(st.st_mode)) {
        const char* why = not_a_file(st);
        error = given + ": " + (why ? why : "not a regular file");
        return false;
      }
      wanted = {st.st_mode, true, st.st_uid, st.st_gid};
    } else {
      const mode_t mask = umask(0);
      umask(mask);
      wanted.mode = 0666 & ~mask;
    }
    g_root = geteuid() == 0;
    char dir[kPathBytes];
    folder_of(target.c_str(), dir);
    const Folder folder(dir);
    failure = folder.error();
    if (folder.fd() >= 0) {
      const char* name = name_of(target.c_str());
      const Descriptor current(wanted.has_owner ? open_to_read(folder.fd(), name) : -1);
      const Written written =
          write_temporary(0, folder.fd(), name, bytes, wanted, current.fd(), name_max_of(dir));
      failure = written.error;
      Scratch& scratch = g_scratch[0];
      if (failure == 0 && renameat(folder.fd(), scratch.temporary, folder.fd(), name) != 0) {
        failure = errno;
        unlinkat(folder.fd(), scratch.temporary, 0);
      }
      scratch.live = 0;
      if (failure == 0) failure = flush_folder(folder.fd());
    }
  }
  if (failure != 0) error = given + ": " + std::strerror(failure);
  return failure == 0;
}

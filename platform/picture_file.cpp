// The named picture's file on the host. Opening may allocate and ask the C library; past opening,
// the keeping calls run in signal handlers too, so they use only fixed buffers, plain system calls
// and the async-signal-safe memory and string functions.
#include "platform/picture_file.h"

#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <ctime>

namespace {

// Room for a kept path with a -N, a ~ or a temporary's name added to it.
constexpr std::size_t kPathBytes = kMostPicturePathBytes + 80;
// Links followed before the path counts as a loop (the kernel's own limit).
constexpr int kMostLinks = 40;
// NAME-1.EXT .. NAME-9999.EXT; past that the keep fails with EEXIST.
constexpr unsigned kMostNumberedNames = 9999;
// Times a keep starts again when keeps in signal handlers keep interrupting it.
constexpr int kMostAttempts = 8;
// The longest part of the picture's name that goes into a temporary's name (NAME_MAX is 255).
constexpr std::size_t kMostNameInTemporary = 160;

static_assert(std::atomic<int>::is_always_lock_free && std::atomic<unsigned>::is_always_lock_free,
              "the keeping state is shared with signal handlers");

// What the file the picture goes to is, and looked like when last read or written.
struct Kept {
  char path[kPathBytes];   // the file replaced: the opened path, a link followed, or NAME-N.EXT
  char shown[kPathBytes];  // KeptPath: the path given at opening, or NAME-N.EXT
  bool exists;             // false: not there when opened and not written since
  dev_t dev;
  ino_t ino;
  off_t size;
  timespec mtime;
  mode_t mode;     // the permission bits a new version gets
  uid_t uid;       // the owner a new version gets when we are root,
  gid_t gid;       // with this group,
  bool has_owner;  // when the file had one (a new file keeps ours)
};

// A temporary sibling of one keep in progress, by nesting level, so that a keep in a signal handler
// can remove the temporary of the keep it interrupted.
struct Temporary {
  char path[kPathBytes];
  char dir[kPathBytes];        // the folder it is in, flushed after the rename
  char backup[kPathBytes];     // NAME~, built here
  volatile sig_atomic_t live;  // path may exist (set before the open, cleared after the rename)
};

// Slots 0 and 1 take turns for keeps from the program; slot 2 is a keep inside one (a signal
// handler's). The current slot is never written, so a nested keep always reads a whole record.
Kept g_kept[3];
std::atomic<int> g_current{0};
// The slot of a keep whose new file is about to be renamed (or just was) over its path, -1 when
// none: a nested keep takes the file there for ours, not for another program's.
std::atomic<int> g_pending{-1};
std::atomic<int> g_depth{0};         // keeps in progress, nested
std::atomic<unsigned> g_nested{0};   // keeps made inside another, ever
std::atomic<unsigned> g_counter{0};  // the temporaries' numbers
Temporary g_temporary[2];

bool g_open = false;
char g_origin[kPathBytes];             // the opened file, a link followed: NAME~ and NAME-N.EXT
bool g_existed = false;                // the file was there at opening
std::vector<std::uint8_t> g_original;  // its bytes then, for NAME~
mode_t g_origin_mode = 0;              // its permission bits and owner then, for NAME~
uid_t g_origin_uid = 0;
gid_t g_origin_gid = 0;
volatile sig_atomic_t g_backed_up = 0;  // NAME~ is written
bool g_root = false;                    // fchown is worth trying
volatile sig_atomic_t g_errno = 0;
volatile sig_atomic_t g_kept_ok = 0;

// The recovery file's facts, read at opening: getenv and localtime_r are not async-signal-safe.
char g_state_dir[kPathBytes];     // $XDG_STATE_HOME/tesserae or ~/.local/state/tesserae, or ""
char g_temp_dir[kPathBytes];      // $TMPDIR, or ""
char g_picture_name[kPathBytes];  // the last part of the path given ("picture" unopened)
long g_utc_offset_s = 0;
std::atomic<int> g_recovery_depth{0};
char g_recovery_path[2][kPathBytes];

// --- string code over fixed buffers, kPathBytes each -------------------------------------------

// Appends n bytes of s to out, which holds len bytes; false (out unchanged) when they do not fit.
bool append(char* out, std::size_t& len, const char* s, std::size_t n) {
  if (len >= kPathBytes || n >= kPathBytes - len) return false;
  std::memcpy(out + len, s, n);
  len += n;
  out[len] = '\0';
  return true;
}

bool append(char* out, std::size_t& len, const char* s) {
  return append(out, len, s, std::strlen(s));
}

bool append_number(char* out, std::size_t& len, unsigned long long value, int min_digits = 1) {
  char digits[24];
  int n = 0;
  while (value != 0 || n < min_digits) {
    digits[sizeof digits - 1 - n] = static_cast<char>('0' + value % 10);
    value /= 10;
    ++n;
  }
  return append(out, len, digits + sizeof digits - n, static_cast<std::size_t>(n));
}

// Where the last part of path starts.
std::size_t name_start(const char* path) {
  const char* slash = std::strrchr(path, '/');
  return slash == nullptr ? 0 : static_cast<std::size_t>(slash - path) + 1;
}

// Where the extension of path starts (its last '.' after the first byte of the name), or its end.
std::size_t extension_start(const char* path) {
  const std::size_t name = name_start(path);
  const char* dot = std::strrchr(path + name, '.');
  return dot == nullptr || dot == path + name ? std::strlen(path)
                                              : static_cast<std::size_t>(dot - path);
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

// NAME-n.EXT of path into out.
bool numbered_name(const char* path, unsigned n, char* out) {
  const std::size_t ext = extension_start(path);
  std::size_t len = 0;
  out[0] = '\0';
  return append(out, len, path, ext) && append(out, len, "-") && append_number(out, len, n) &&
         append(out, len, path + ext);
}

void copy_path(char* out, const char* path) {
  std::size_t len = 0;
  out[0] = '\0';
  append(out, len, path);
}

bool same_file(const struct stat& st, const Kept& kept) {
  return kept.exists && st.st_dev == kept.dev && st.st_ino == kept.ino && st.st_size == kept.size &&
         st.st_mtim.tv_sec == kept.mtime.tv_sec && st.st_mtim.tv_nsec == kept.mtime.tv_nsec;
}

// --- writing files -----------------------------------------------------------------------------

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

// Flushes a folder's entries; 0, or the errno of a flush that failed. A folder that cannot be
// opened for reading, or a file system that cannot flush folders, has nothing more to offer.
int flush_folder(const char* dir) {
  const int fd = open(dir, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return 0;
  int error = 0;
  if (fsync(fd) != 0 && errno != EINVAL && errno != EROFS) error = errno;
  close(fd);
  return error;
}

struct Replaced {
  int error = 0;         // 0, or why the replacing failed
  bool renamed = false;  // the new file is in place (error may still say the folder's flush failed)
};

// Replaces target whole with bytes through a temporary sibling (the slot of nesting level `level`):
// written, flushed, given mode (and the owner, as root), renamed over target, the folder flushed.
// With record, its identity fields get the new file's before the rename, and when publish, the
// record's slot is announced in g_pending for a keep that interrupts this one. With nested_before,
// the rename is left undone (EINTR) when a nested keep ran since: the caller starts again.
Replaced replace_file(int level, const char* target, std::span<const std::uint8_t> bytes,
                      mode_t mode, bool has_owner, uid_t uid, gid_t gid, Kept* record, int publish,
                      const unsigned* nested_before) {
  Temporary& temp = g_temporary[level];
  folder_of(target, temp.dir);
  const char* name = target + name_start(target);
  const std::size_t name_len = std::strlen(name);
  int fd = -1;
  for (int attempt = 0; fd < 0; ++attempt) {
    std::size_t len = 0;
    temp.path[0] = '\0';
    if (!append(temp.path, len, temp.dir) || !append(temp.path, len, "/.") ||
        !append(temp.path, len, name,
                name_len < kMostNameInTemporary ? name_len : kMostNameInTemporary) ||
        !append(temp.path, len, ".") ||
        !append_number(temp.path, len, static_cast<unsigned long long>(getpid())) ||
        !append(temp.path, len, ".") || !append_number(temp.path, len, g_counter.fetch_add(1)) ||
        !append(temp.path, len, ".tmp")) {
      return {ENAMETOOLONG, false};
    }
    temp.live = 1;
    fd = open(temp.path, O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC, 0600);
    if (fd < 0) {
      const int error = errno;
      temp.live = 0;
      if (error != EEXIST || attempt == 100) return {error, false};
    }
  }
  int error = write_all(fd, bytes);
  if (error == 0 && fsync(fd) != 0) error = errno;
  struct stat st {};
  if (error == 0) {
    // A file system without modes leaves the temporary's 0600, the careful side.
    (void)fchmod(fd, mode & 07777);
    if (has_owner && g_root) (void)fchown(fd, uid, gid);
    if (fstat(fd, &st) != 0) error = errno;
  }
  // Some file systems report a failed write only at the close.
  if (close(fd) != 0 && error == 0 && errno != EINTR) error = errno;
  if (error == 0 && record != nullptr) {
    record->exists = true;
    record->dev = st.st_dev;
    record->ino = st.st_ino;
    record->size = st.st_size;
    record->mtime = st.st_mtim;
    if (publish >= 0) g_pending.store(publish);
  }
  if (error == 0 && nested_before != nullptr && g_nested.load() != *nested_before) error = EINTR;
  if (error == 0 && rename(temp.path, target) != 0) error = errno;
  if (error != 0) {
    unlink(temp.path);
    temp.live = 0;
    return {error, false};
  }
  temp.live = 0;
  return {flush_folder(temp.dir), true};
}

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

// Chooses where the picture goes in record (a copy of the current one): the same file when it is
// still ours or gone, else the first free NAME-N.EXT beside the opened file. 0, or the errno.
int choose_file(Kept& record) {
  struct stat st {};
  if (lstat(record.path, &st) != 0) return errno == ENOENT ? 0 : errno;
  if (same_file(st, record)) {
    record.mode = st.st_mode & 07777;
    record.uid = st.st_uid;
    record.gid = st.st_gid;
    record.has_owner = true;
    return 0;
  }
  for (unsigned n = 1; n <= kMostNumberedNames; ++n) {
    if (!numbered_name(g_origin, n, record.path)) return ENAMETOOLONG;
    if (lstat(record.path, &st) == 0) continue;
    if (errno != ENOENT) return errno;
    copy_path(record.shown, record.path);
    record.exists = false;
    return 0;
  }
  return EEXIST;
}

struct Attempt {
  int error = 0;           // 0, or why it failed
  bool committed = false;  // the new file is in place and remembered
};

// One keep into g_kept[slot], a copy of g_kept[base] (level 0) or of the record found (level 1).
// At level 0, nested_before is g_nested at the start: a nested keep since then may have changed
// the file and the records, so the attempt stops before its next decision and commits only if
// the current record is still base.
Attempt keep_into(int level, int base, int slot, std::span<const std::uint8_t> bytes,
                  unsigned nested_before) {
  Kept& record = g_kept[slot];
  const auto interrupted = [&] { return level == 0 && g_nested.load() != nested_before; };

  if (const int error = choose_file(record); error != 0 || interrupted()) {
    return {error != 0 ? error : EINTR, false};
  }

  if (g_existed && !g_backed_up && std::strcmp(record.path, g_origin) == 0) {
    Temporary& temp = g_temporary[level];
    std::size_t len = 0;
    temp.backup[0] = '\0';
    if (!append(temp.backup, len, g_origin) || !append(temp.backup, len, "~")) {
      return {ENAMETOOLONG, false};
    }
    const Replaced backup = replace_file(level, temp.backup, g_original, g_origin_mode, true,
                                         g_origin_uid, g_origin_gid, nullptr, -1, nullptr);
    if (!backup.renamed) return {backup.error, false};
    g_backed_up = 1;
    if (interrupted()) return {EINTR, false};
  }

  const Replaced replaced =
      replace_file(level, record.path, bytes, record.mode, record.has_owner, record.uid, record.gid,
                   &record, level == 0 ? slot : -1, level == 0 ? &nested_before : nullptr);
  if (!replaced.renamed) return {replaced.error, false};
  if (level == 1) {
    g_current.store(slot);
    return {replaced.error, true};
  }
  int expected = base;
  return {replaced.error, g_current.compare_exchange_strong(expected, slot)};
}

bool keep_at(int level, std::span<const std::uint8_t> bytes) {
  if (!g_open) return keep_failed(EBADF);
  if (level >= 2) return keep_failed(EBUSY);
  if (level == 1) {
    // Inside another keep: its temporary goes, and the file is ours if it is the one that keep
    // was renaming.
    g_nested.fetch_add(1);
    if (g_temporary[0].live) {
      unlink(g_temporary[0].path);
      g_temporary[0].live = 0;
    }
    const int base = g_current.load();
    int from = base;
    const int pending = g_pending.load();
    struct stat st {};
    if (pending >= 0 && pending != base && lstat(g_kept[pending].path, &st) == 0 &&
        same_file(st, g_kept[pending])) {
      from = pending;
    }
    if (from != 2) g_kept[2] = g_kept[from];
    const Attempt attempt = keep_into(1, from, 2, bytes, 0);
    return attempt.error == 0 ? keep_succeeded() : keep_failed(attempt.error);
  }
  // A keep interrupted by a nested one before it committed starts again from what that one left,
  // so that its own bytes are what it keeps.
  for (int attempts = 1;; ++attempts) {
    const unsigned nested_before = g_nested.load();
    const int base = g_current.load();
    const int slot = base == 0 ? 1 : 0;
    g_kept[slot] = g_kept[base];
    const Attempt attempt = keep_into(0, base, slot, bytes, nested_before);
    g_pending.store(-1);
    if (attempt.committed || g_nested.load() == nested_before || attempts == kMostAttempts) {
      return attempt.error == 0 ? keep_succeeded() : keep_failed(attempt.error);
    }
  }
}

// --- the recovery file -------------------------------------------------------------------------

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

// Writes bytes to a new NAME-YYYYMMDD-HHMMSS[-N].EXT in dir, its path in out; 0, or the errno.
int write_recovery_in(const char* dir, std::span<const std::uint8_t> bytes, char* out) {
  const CivilTime t = civil_time(time(nullptr));
  const char* name = g_picture_name;
  const std::size_t ext = extension_start(name);
  for (unsigned n = 0; n <= kMostNumberedNames; ++n) {
    std::size_t len = 0;
    out[0] = '\0';
    const bool fits = append(out, len, dir) && append(out, len, "/") &&
                      append(out, len, name, ext) && append(out, len, "-") &&
                      append_number(out, len, static_cast<unsigned long long>(t.year), 4) &&
                      append_number(out, len, t.month, 2) && append_number(out, len, t.day, 2) &&
                      append(out, len, "-") && append_number(out, len, t.hour, 2) &&
                      append_number(out, len, t.minute, 2) &&
                      append_number(out, len, t.second, 2) &&
                      (n == 0 || (append(out, len, "-") && append_number(out, len, n))) &&
                      append(out, len, name + ext);
    if (!fits) return ENAMETOOLONG;
    const int fd = open(out, O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC, 0600);
    if (fd < 0) {
      if (errno == EEXIST) continue;
      return errno;
    }
    int error = write_all(fd, bytes);
    if (error == 0 && fsync(fd) != 0) error = errno;
    if (close(fd) != 0 && error == 0 && errno != EINTR) error = errno;
    if (error != 0) {
      unlink(out);
      return error;
    }
    return flush_folder(dir);
  }
  return EEXIST;
}

// --- opening -----------------------------------------------------------------------------------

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
  if (state != nullptr && state[0] == '/') {
    if (!append(g_state_dir, len, state) || !append(g_state_dir, len, "/tesserae")) {
      g_state_dir[0] = '\0';
    }
  } else if (home != nullptr && home[0] == '/') {
    if (!append(g_state_dir, len, home) || !append(g_state_dir, len, "/.local/state/tesserae")) {
      g_state_dir[0] = '\0';
    }
  }
  len = 0;
  const char* tmpdir = std::getenv("TMPDIR");
  if (tmpdir != nullptr && tmpdir[0] == '/' && !append(g_temp_dir, len, tmpdir)) {
    g_temp_dir[0] = '\0';
  }
  copy_path(g_picture_name, shown.c_str() + name_start(shown.c_str()));
  if (g_picture_name[0] == '\0') copy_path(g_picture_name, "picture");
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
  remember_environment(shown);
  kept.exists = opening.exists;
  kept.has_owner = false;
  if (opening.exists) {
    kept.dev = st.st_dev;
    kept.ino = st.st_ino;
    kept.size = st.st_size;
    kept.mtime = st.st_mtim;
    kept.mode = st.st_mode & 07777;
    kept.uid = st.st_uid;
    kept.gid = st.st_gid;
    kept.has_owner = true;
    g_origin_mode = kept.mode;
    g_origin_uid = kept.uid;
    g_origin_gid = kept.gid;
    g_original = opening.bytes;
  }
  g_existed = opening.exists;
  g_backed_up = 0;
  g_current.store(0);
  g_pending.store(-1);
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

bool WriteRecoveryFile(std::span<const std::uint8_t> bytes, const char*& path) {
  const int level = g_recovery_depth.fetch_add(1);
  int error = EBUSY;
  if (level < 2) {
    if (g_picture_name[0] == '\0') copy_path(g_picture_name, "picture");
    char* out = g_recovery_path[level];
    const char* folders[] = {g_state_dir, g_temp_dir, "/tmp"};
    for (std::size_t i = 0; i < 3; ++i) {
      const char* dir = folders[i];
      if (dir[0] == '\0' || (i == 2 && std::strcmp(g_temp_dir, "/tmp") == 0)) continue;
      if (i == 0 && (error = make_folders(dir, out)) != 0) continue;
      error = write_recovery_in(dir, bytes, out);
      if (error == 0) {
        path = out;
        break;
      }
    }
  }
  g_recovery_depth.fetch_sub(1);
  g_errno = error;
  return error == 0;
}

void ClosePictureFile() {
  g_open = false;
  for (Kept& kept : g_kept) kept = Kept{};
  g_current.store(0);
  g_pending.store(-1);
  g_origin[0] = '\0';
  g_existed = false;
  g_original.clear();
  g_original.shrink_to_fit();
  g_backed_up = 0;
  g_errno = 0;
  g_kept_ok = 0;
  g_picture_name[0] = '\0';
}

bool WriteWholeFile(std::string_view path, std::span<const std::uint8_t> bytes,
                    std::string& error) {
  const std::string given(path);
  std::string target;
  int failure = given.size() > kMostPicturePathBytes ? ENAMETOOLONG : follow_links(given, target);
  if (failure == 0) {
    struct stat st {};
    mode_t mode;
    bool has_owner = false;
    if (stat(target.c_str(), &st) == 0) {
      mode = st.st_mode;
      has_owner = true;
    } else {
      const mode_t mask = umask(0);
      umask(mask);
      mode = 0666 & ~mask;
    }
    if (has_owner && !S_ISREG(st.st_mode)) {
      const char* why = not_a_file(st);
      error = given + ": " + (why ? why : "not a regular file");
      return false;
    } else {
      failure = replace_file(0, target.c_str(), bytes, mode, has_owner, st.st_uid, st.st_gid,
                             nullptr, -1, nullptr)
                    .error;
    }
  }
  if (failure != 0) error = given + ": " + std::strerror(failure);
  return failure == 0;
}

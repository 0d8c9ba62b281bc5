// The named picture's file on the host: opening it (or checking that a new one can be made), and
// keeping the picture in it. What is promised:
// - Every write replaces the file whole (a sibling written, flushed, put in its place, the folder
//   flushed), so the file is always the old picture or the new one; the sibling is a hidden
//   .NAME.PID.N.tmp, removed on every failure (a write refused with EFBIG included).
// - The original is kept once as NAME~ before the first write (shortened to fit the folder's
//   longest name; where that name cannot be made, in the recovery folder instead).
// - Another writer's file is never overwritten, nor one of ours reported kept while lost: the file
//   is known by its device, inode, size, modification time and the hash of its bytes (so a
//   same-size rewrite counts on a file system with coarse times), looked at as a keep starts and
//   again just before the new version goes in; where the kernel exchanges two names, the file
//   displaced is checked to be that one and put back if not. Another's file sends the picture to
//   NAME-1.EXT, NAME-2.EXT ... from then on. Without the exchange (FAT, for one) a writer in the
//   instant between the last look and the rename can still be overwritten.
// - The mode, the group (where this user is in it) and the owner (as root) go with each new
//   version, and its extended attributes; what cannot go is said by PictureFileNotice. Other hard
//   links keep the old picture (said too).
// - A picture that cannot be kept where it belongs goes to a recovery file, whose name always fits.
// The keeping calls allocate nothing and use only async-signal-safe system calls, so a signal
// handler may keep the picture too, inside a keep of the program's.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

// No picture file is larger than this (an .ans past it is not read further in any case).
inline constexpr std::uint64_t kMostPictureFileBytes = std::uint64_t{16} << 20;

// The longest path kept; a longer one is refused at opening.
inline constexpr std::size_t kMostPicturePathBytes = 4096;

struct PictureOpening {
  bool exists = false;              // false: a new picture, made at the first keeping
  std::vector<std::uint8_t> bytes;  // the file's bytes, when it exists
};

// Opens the named picture for the session: reads it whole when it exists (a regular file that can
// be read, of at most kMostPictureFileBytes; a symbolic link is followed), or checks that its
// directory exists and can be written in when it does not. Unless read_only, an existing file must
// be one this user may write. Remembers the file (the link's target) and what it looked like, for
// the keeping calls. On failure, error is one sentence for standard error, naming the path and the
// reason ("art.ans: Permission denied"), and nothing is remembered.
bool OpenPictureFile(std::string_view path, bool read_only, PictureOpening& opening,
                     std::string& error);

// Keeps bytes as the picture: replaces the file whole as described above. Before the first write
// over a file that existed at opening, its original bytes (as opened) are written once to NAME~
// (the same way). If the file is no longer what was last read or written (another program wrote
// it, before or during this keep), it is left alone and the picture goes to the first free
// NAME-N.EXT (shortened to fit), which is then the file from then on. A file that was deleted is
// made again. False on failure, with KeepErrno() saying why; nothing else changes then, and the
// next call tries again. Async-signal-safe.
bool KeepPictureFile(std::span<const std::uint8_t> bytes);

// The errno of the last failed KeepPictureFile or WriteRecoveryFile, 0 after a success.
int KeepErrno();

// The file the picture goes to now: the path given at opening, or the NAME-N.EXT it moved to
// (for a symbolic link, the link's own path while the picture goes through it). NUL-terminated.
const char* KeptPath();

// Whether KeptPath holds the bytes of the last successful KeepPictureFile and none of its keeping
// failed since (true from opening until a write fails; an unopened file counts as not kept).
bool PictureFileKept();

// Writes bytes to a new file in $XDG_STATE_HOME/tesserae/ (default ~/.local/state/tesserae/,
// made when missing; the temporary directory, $TMPDIR or /tmp, as the last resort), named after
// the picture with the time: NAME-YYYYMMDD-HHMMSS.EXT (a -N added if taken; NAME shortened so that
// the name fits). On success path
// points at the file's path (a fixed buffer, NUL-terminated). Async-signal-safe.
bool WriteRecoveryFile(std::span<const std::uint8_t> bytes, const char*& path);

// Writes bytes to path whole, the same way the picture is kept (a sibling flushed and renamed
// over it; an existing file's mode, group and attributes kept, a link followed), outside any
// session: for --write. On failure (EFBIG under a file size limit, with SIGXFSZ ignored, among
// them) no sibling is left and error is one sentence naming the path.
bool WriteWholeFile(std::string_view path, std::span<const std::uint8_t> bytes, std::string& error);

// What the user should know about the file, for the title after the picture's name: "" or short
// phrases joined by ", " ("read-only file, kept as root", "its other hard links keep the old
// picture", "owner not kept", "group not kept", "mode not kept", "extended attributes not kept",
// "backup in the recovery folder", "no backup of the original"). Said from opening (what the keeps
// will not keep) and brought up to date by each keep. NUL-terminated text that never changes
// under the reader. Async-signal-safe.
const char* PictureFileNotice();

// Forgets the opened file (for tests).
void ClosePictureFile();

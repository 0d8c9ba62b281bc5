// Hooks into three system calls of the unit tests' own process, so that a test can act at the
// moment the code under test flushes a file (a slow disk's long fsync, with another program busy
// meanwhile), renames one or sets its mode. This file's object defines fsync, renameat2 and fchmod
// over the C library's,
// so it is linked only into a program that uses a hook (the unit tests); without a hook set, and in
// any other process (a forked child inherits the hook, not its owner's pid), each call goes
// straight to the kernel.
#pragma once

#include <functional>

// Runs fn(fd) before each fsync this process makes while it lives (not inside fn itself).
class FsyncHook {
 public:
  explicit FsyncHook(std::function<void(int fd)> fn);
  ~FsyncHook();
  FsyncHook(const FsyncHook&) = delete;
  FsyncHook& operator=(const FsyncHook&) = delete;

 private:
  std::function<void(int)> fn_;
};

struct RenameCall {
  int from_dir;
  const char* from;
  int to_dir;
  const char* to;
  unsigned flags;
};

// Runs fn before each renameat2 this process makes while it lives: fn returns 0 for the call to go
// on, or an errno it fails with instead (a file system without the flags).
class RenameHook {
 public:
  explicit RenameHook(std::function<int(const RenameCall&)> fn);
  ~RenameHook();
  RenameHook(const RenameHook&) = delete;
  RenameHook& operator=(const RenameHook&) = delete;

 private:
  std::function<int(const RenameCall&)> fn_;
};

// Runs fn before each fchmod this process makes while it lives: fn returns 0 for the call to go
// on, or an errno it fails with instead (a file system that keeps no modes).
class FchmodHook {
 public:
  explicit FchmodHook(std::function<int(int fd, unsigned mode)> fn);
  ~FchmodHook();
  FchmodHook(const FchmodHook&) = delete;
  FchmodHook& operator=(const FchmodHook&) = delete;

 private:
  std::function<int(int, unsigned)> fn_;
};

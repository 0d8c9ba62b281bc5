/*
 * Each hook object publishes a pointer to its own function, and the pid that set it, in globals
 * that the replaced calls consult before going to the kernel. There is one slot for each call, so
 * only one hook of a kind can be active at a time.
 */
#include "tests/support/call_hooks.h"

#include <stdio.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>

namespace {

// Set and cleared by the hooks' owners between calls; read inside the calls, which may be made
// from a signal handler: no locks, and the real call through syscall(), which needs no lookup
// (dlsym may allocate) and is async-signal-safe.
std::function<void(int)>* g_fsync_hook = nullptr;
pid_t g_fsync_owner = 0;
std::function<int(const RenameCall&)>* g_rename_hook = nullptr;
pid_t g_rename_owner = 0;
std::function<int(int, unsigned)>* g_fchmod_hook = nullptr;
pid_t g_fchmod_owner = 0;
// Shared by all three calls: an fsync made inside a rename hook also skips its hook.
volatile bool g_in_hook = false;

}  // namespace

FsyncHook::FsyncHook(std::function<void(int fd)> fn) : fn_(std::move(fn)) {
  g_fsync_owner = getpid();
  g_fsync_hook = &fn_;
}

FsyncHook::~FsyncHook() {
  // The destructor body runs before fn_ is destroyed, so the pointer is gone before its target.
  g_fsync_hook = nullptr;
}

RenameHook::RenameHook(std::function<int(const RenameCall&)> fn) : fn_(std::move(fn)) {
  g_rename_owner = getpid();
  g_rename_hook = &fn_;
}

RenameHook::~RenameHook() {
  g_rename_hook = nullptr;
}

FchmodHook::FchmodHook(std::function<int(int fd, unsigned mode)> fn) : fn_(std::move(fn)) {
  g_fchmod_owner = getpid();
  g_fchmod_hook = &fn_;
}

FchmodHook::~FchmodHook() {
  g_fchmod_hook = nullptr;
}

extern "C" int fsync(int fd) {
  if (std::function<void(int)>* hook = g_fsync_hook;
      hook != nullptr && !g_in_hook && getpid() == g_fsync_owner) {
    // The hook's own calls may change errno, which the caller should see only from the real call.
    const int saved = errno;
    g_in_hook = true;
    (*hook)(fd);
    g_in_hook = false;
    errno = saved;
  }
  return static_cast<int>(syscall(SYS_fsync, fd));
}

extern "C" int renameat2(int from_dir, const char* from, int to_dir, const char* to,
                         unsigned flags) noexcept {
  if (std::function<int(const RenameCall&)>* hook = g_rename_hook;
      hook != nullptr && !g_in_hook && getpid() == g_rename_owner) {
    const int saved = errno;
    g_in_hook = true;
    // The paths are borrowed from the caller, so the hook must copy any it keeps.
    const int refusal = (*hook)(RenameCall{from_dir, from, to_dir, to, flags});
    g_in_hook = false;
    // With EINVAL returned, the caller gets -1 and errno EINVAL, and nothing is renamed.
    if (refusal != 0) {
      errno = refusal;
      return -1;
    }
    errno = saved;
  }
  return static_cast<int>(syscall(SYS_renameat2, from_dir, from, to_dir, to, flags));
}

extern "C" int fchmod(int fd, mode_t mode) noexcept {
  if (std::function<int(int, unsigned)>* hook = g_fchmod_hook;
      hook != nullptr && !g_in_hook && getpid() == g_fchmod_owner) {
    const int saved = errno;
    g_in_hook = true;
    const int refusal = (*hook)(fd, mode);
    g_in_hook = false;
    if (refusal != 0) {
      errno = refusal;
      return -1;
    }
    errno = saved;
  }
  // syscall() itself turns a kernel error into -1 and errno, as callers of fchmod expect.
  return static_cast<int>(syscall(SYS_fchmod, fd, mode));
}

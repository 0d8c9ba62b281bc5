// Whether a stop of our process group could ever end: only a job-control shell in our session
// sends the SIGCONT, and the kernel discards a stop for a group that has none (an orphaned
// group). Read from the ancestors' process, group and session numbers; the decision itself is
// pure, so a test feeds it process tables.
#pragma once

#include <sys/types.h>

struct ProcessIds {
  pid_t parent;   // the parent's process id
  pid_t group;    // the process group
  pid_t session;  // the session
};

// A process's numbers, or false when it cannot be seen (gone, or /proc hides it).
using ProcessLookUp = bool (*)(pid_t pid, ProcessIds* ids);

// The numbers of a live process, from /proc/<pid>/stat; for ourselves, from the system calls
// when /proc is not mounted. Async-signal-safe.
bool ReadProcessIds(pid_t pid, ProcessIds* ids);

// Whether self's process group is not orphaned, as far as self's own ancestors show it: the
// first of them outside the group (a wrapper such as make shares it) is in the same session, so
// a shell with job control put the group there and can continue it. False when that ancestor is
// in another session (started straight by a terminal or a multiplexer), or cannot be seen.
bool StopCanBeResumed(pid_t self, ProcessLookUp look_up);

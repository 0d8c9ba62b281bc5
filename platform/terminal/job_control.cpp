// The ancestors are walked through /proc with open and read alone (no stdio), so that the check
// could run in a signal handler too.
#include "platform/terminal/job_control.h"

#include <fcntl.h>
#include <unistd.h>

#include "platform/pc/decimal.h"

namespace {

// Far more ancestors than any wrapper chain has; ends the walk should the table ever loop.
constexpr int kMostAncestors = 64;

// Reads the decimal number at text[*at] (a minus sign allowed) and steps past it and one space.
bool read_number(const char* text, int length, int* at, long* value) {
  bool negative = false;
  if (*at < length && text[*at] == '-') {
    negative = true;
    ++*at;
  }
  const int start = *at;
  long number = 0;
  while (*at < length && text[*at] >= '0' && text[*at] <= '9') {
    number = number * 10 + (text[*at] - '0');
    ++*at;
  }
  if (*at == start) return false;
  if (*at < length && text[*at] == ' ') ++*at;
  *value = negative ? -number : number;
  return true;
}

bool read_from_proc(pid_t pid, ProcessIds* ids) {
  if (pid <= 0) return false;
  char path[48] = "/proc/";
  int length = 6;
  const DecimalDigits number = Decimal(pid);
  for (const char c : number.View()) path[length++] = c;
  constexpr char kStat[] = "/stat";
  for (const char c : kStat) path[length++] = c;

  const int fd = open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  char text[1024];
  int size = 0;
  for (;;) {
    const ssize_t got = read(fd, text + size, sizeof text - static_cast<size_t>(size));
    if (got <= 0) break;
    size += static_cast<int>(got);
    if (size == static_cast<int>(sizeof text)) break;
  }
  close(fd);
  // "pid (name) state parent group session ...": the name may hold spaces and parentheses, so
  // the fields start after the last ')'.
  int at = size - 1;
  while (at >= 0 && text[at] != ')') --at;
  if (at < 0) return false;
  at += 2;  // ") "
  if (at + 2 > size) return false;
  at += 2;  // the state letter and its space
  long parent = 0, group = 0, session = 0;
  if (!read_number(text, size, &at, &parent) || !read_number(text, size, &at, &group) ||
      !read_number(text, size, &at, &session)) {
    return false;
  }
  *ids = {static_cast<pid_t>(parent), static_cast<pid_t>(group), static_cast<pid_t>(session)};
  return true;
}

}  // namespace

bool ReadProcessIds(pid_t pid, ProcessIds* ids) {
  if (read_from_proc(pid, ids)) return true;
  if (pid != getpid()) return false;
  *ids = {getppid(), getpgrp(), getsid(0)};
  return true;
}

bool StopCanBeResumed(pid_t self, ProcessLookUp look_up) {
  ProcessIds own{};
  if (!look_up(self, &own)) return false;
  pid_t pid = own.parent;
  for (int step = 0; step < kMostAncestors && pid > 0; ++step) {
    ProcessIds ids{};
    if (!look_up(pid, &ids)) return false;
    if (ids.group != own.group) return ids.session == own.session;
    pid = ids.parent;
  }
  return false;
}

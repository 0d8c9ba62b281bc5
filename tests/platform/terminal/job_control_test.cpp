// Whether a stop could ever end, over small process tables: a wrapper in our group is looked
// through to the shell that put the group there, and a group with no one in the session outside
// it (a terminal or a multiplexer started it) is orphaned.
#include "platform/terminal/job_control.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <map>

namespace {

std::map<pid_t, ProcessIds> table;

bool LookUpTable(pid_t pid, ProcessIds* ids) {
  const auto found = table.find(pid);
  if (found == table.end()) return false;
  *ids = found->second;
  return true;
}

TEST(JobControl, AStopCanBeResumedOnlyWhenTheFirstAncestorOutsideTheGroupIsInTheSession) {
  // Pid 100 is the program; 1 is init, 10 the multiplexer's server, in sessions of their own.
  struct Case {
    const char* what;
    std::map<pid_t, ProcessIds> processes;
    bool resumable;
  };
  const ProcessIds init{0, 1, 1}, server{1, 10, 10};
  const Case cases[] = {
      {"a job-control shell's own job",
       {{100, {50, 100, 50}}, {50, {10, 50, 50}}, {10, server}, {1, init}},
       true},
      {"make run from the shell: make and a sh in the job's group",
       {{100, {90, 80, 50}}, {90, {80, 80, 50}}, {80, {50, 80, 50}}, {50, {10, 50, 50}}},
       true},
      {"sh -c 'tesserae; true' from the shell",
       {{100, {90, 90, 50}}, {90, {50, 90, 50}}, {50, {10, 50, 50}}},
       true},
      {"started straight by the multiplexer: the session's leader",
       {{100, {10, 100, 100}}, {10, server}, {1, init}},
       false},
      {"a wrapper started straight by the multiplexer leads the session",
       {{100, {90, 90, 90}}, {90, {10, 90, 90}}, {10, server}, {1, init}},
       false},
      {"an ancestor in the group that cannot be seen", {{100, {90, 100, 50}}}, false},
      {"ourselves unseen", {}, false},
      {"the group reaches pid 0 without leaving", {{100, {1, 1, 1}}, {1, {0, 1, 1}}}, false},
      {"a table that loops", {{100, {90, 7, 50}}, {90, {100, 7, 50}}}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    table = c.processes;
    EXPECT_EQ(StopCanBeResumed(100, LookUpTable), c.resumable);
  }
}

// The numbers read from /proc are the ones the system calls give.
TEST(JobControl, ReadsItsOwnAndItsParentsNumbers) {
  ProcessIds own{}, parent{};
  ASSERT_TRUE(ReadProcessIds(getpid(), &own));
  EXPECT_EQ(own.parent, getppid());
  EXPECT_EQ(own.group, getpgrp());
  EXPECT_EQ(own.session, getsid(0));
  ASSERT_TRUE(ReadProcessIds(getppid(), &parent));
  EXPECT_EQ(parent.group, getpgid(getppid()));
  EXPECT_EQ(parent.session, getsid(getppid()));
  EXPECT_FALSE(ReadProcessIds(-1, &parent));
}

}  // namespace

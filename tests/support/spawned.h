// Children that the tests and the benchmark start and watch from outside: a program with extra
// environment and its output in files, and an X server of its own.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

// The path of a program found on PATH, or "".
std::string FindOnPath(const std::string& program);

// Starts argv[0] (a path) with the environment plus extra_env, standard input from /dev/null,
// standard output and error into the files named (created anew), in folder when one is given;
// its pid, or -1.
pid_t Spawn(const std::vector<std::string>& argv, const std::vector<std::string>& extra_env = {},
            const std::string& stdout_path = "/dev/null",
            const std::string& stderr_path = "/dev/null", const std::string& folder = "");

// An Xvfb on the display number it picks itself (tests and the benchmark run side by side would
// race for the same free number), ready for clients once constructed, never reset between
// clients; stopped with the object.
class Xvfb {
 public:
  explicit Xvfb(const std::string& screen = "1600x1200x24");
  ~Xvfb();
  Xvfb(const Xvfb&) = delete;
  Xvfb& operator=(const Xvfb&) = delete;

  bool started() const { return pid_ > 0; }
  const std::string& display() const { return display_; }  // ":N"
  pid_t pid() const { return pid_; }

 private:
  pid_t pid_ = -1;
  std::string display_;
};

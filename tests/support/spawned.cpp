#include "tests/support/spawned.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>

extern char** environ;

namespace {

// As Spawn, and the descriptor fd_to_pass given to the child as 3.
pid_t SpawnWith(const std::vector<std::string>& argv, const std::vector<std::string>& extra_env,
                const std::string& stdout_path, const std::string& stderr_path,
                const std::string& folder, int fd_to_pass) {
  if (argv.empty() || argv[0].empty()) return -1;
  std::vector<std::string> env;
  for (char** e = environ; *e; ++e) env.emplace_back(*e);
  env.insert(env.end(), extra_env.begin(), extra_env.end());
  std::vector<char*> args, envp;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  for (const auto& e : env) envp.push_back(const_cast<char*>(e.c_str()));
  envp.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (!folder.empty()) posix_spawn_file_actions_addchdir_np(&actions, folder.c_str());
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, stdout_path.c_str(),
                                   O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, stderr_path.c_str(),
                                   O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (fd_to_pass >= 0) posix_spawn_file_actions_adddup2(&actions, fd_to_pass, 3);
  pid_t pid = -1;
  if (posix_spawn(&pid, args[0], &actions, nullptr, args.data(), envp.data()) != 0) pid = -1;
  posix_spawn_file_actions_destroy(&actions);
  return pid;
}

}  // namespace

std::string FindOnPath(const std::string& program) {
  const char* path = std::getenv("PATH");
  const std::string folders = path ? path : "/usr/bin:/bin";
  for (std::size_t begin = 0; begin <= folders.size();) {
    std::size_t end = folders.find(':', begin);
    if (end == std::string::npos) end = folders.size();
    const std::filesystem::path candidate =
        std::filesystem::path(folders.substr(begin, end - begin)) / program;
    if (access(candidate.c_str(), X_OK) == 0) return candidate.string();
    begin = end + 1;
  }
  return "";
}

pid_t Spawn(const std::vector<std::string>& argv, const std::vector<std::string>& extra_env,
            const std::string& stdout_path, const std::string& stderr_path,
            const std::string& folder) {
  return SpawnWith(argv, extra_env, stdout_path, stderr_path, folder, -1);
}

Xvfb::Xvfb(const std::string& screen) {
  int ready[2];
  if (pipe2(ready, O_CLOEXEC) != 0) return;
  // -noreset: a server resets each time its last client goes, and a client connecting meanwhile
  // is dropped; the tests' short-lived tools (xdotool, xwd) come and go while the program
  // connects, which then found no display ("x11 not available") 1 time in 50 on a busy machine.
  pid_ = SpawnWith({FindOnPath("Xvfb"), "-displayfd", "3", "-noreset", "-screen", "0", screen,
                    "-nolisten", "tcp"},
                   {}, "/dev/null", "/dev/null", "", ready[1]);
  close(ready[1]);
  // The server writes its display number once it takes clients.
  std::string number;
  pollfd wait{ready[0], POLLIN, 0};
  char c = 0;
  while (pid_ > 0 && poll(&wait, 1, 10'000) == 1 && read(ready[0], &c, 1) == 1 && c != '\n')
    number += c;
  close(ready[0]);
  if (pid_ > 0 && number.empty()) {
    kill(pid_, SIGTERM);
    waitpid(pid_, nullptr, 0);
    pid_ = -1;
  }
  if (pid_ > 0) display_ = ":" + number;
}

Xvfb::~Xvfb() {
  if (pid_ <= 0) return;
  kill(pid_, SIGTERM);
  waitpid(pid_, nullptr, 0);
}

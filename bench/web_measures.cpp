#include "bench/web_measures.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "bench/process_measures.h"
#include "tests/support/processes.h"

extern char** environ;

namespace bench {

namespace {

namespace fs = std::filesystem;

// A run takes about 45 s (four 10 s waits among them); past this the script has hung.
constexpr int kRunTimeoutS = 200;

fs::path ScriptFolder() {
  return fs::path(TESSERAE_SOURCE_DIR) / "tests" / "web";
}

std::string ChromiumPath() {
  const char* chosen = std::getenv("CHROMIUM");
  return chosen && *chosen ? chosen : "/usr/bin/chromium";
}

// The text after `"name":` in a run's flat object, or throws.
std::size_t ValueAt(const std::string& run, const std::string& name) {
  const std::string key = "\"" + name + "\":";
  const std::size_t at = run.find(key);
  if (at == std::string::npos)
    throw std::runtime_error("the page's figures have no " + name + ": " + run.substr(0, 200));
  return at + key.size();
}

double Number(const std::string& run, const std::string& name) {
  const std::size_t at = ValueAt(run, name);
  char* end = nullptr;
  const double value = std::strtod(run.c_str() + at, &end);
  if (end == run.c_str() + at) throw std::runtime_error("the page's " + name + " is no number");
  return value;
}

std::string Text(const std::string& run, const std::string& name) {
  const std::size_t at = ValueAt(run, name);
  const std::size_t end = run.find('"', at + 1);
  if (run[at] != '"' || end == std::string::npos)
    throw std::runtime_error("the page's " + name + " is no string");
  return run.substr(at + 1, end - at - 1);
}

// The objects of the "runs" array of the script's output, each as its text. The script prints
// each run flat: no braces inside a run, and none in its strings.
std::vector<std::string> Runs(const std::string& output) {
  const std::size_t array = output.find("\"runs\":[");
  if (array == std::string::npos) throw std::runtime_error("no runs in the page's output");
  std::vector<std::string> runs;
  for (std::size_t at = output.find('{', array); at != std::string::npos;
       at = output.find('{', at)) {
    const std::size_t end = output.find('}', at);
    if (end == std::string::npos) throw std::runtime_error("the page's output is cut short");
    runs.push_back(output.substr(at, end - at + 1));
    at = end;
  }
  return runs;
}

void AddIdle(const std::string& run, const std::string& prefix, WebIdle& idle) {
  idle.task_ms.Add(Number(run, prefix + "task_ms"));
  idle.script_ms.Add(Number(run, prefix + "script_ms"));
  idle.renderer_cpu_ms.Add(Number(run, prefix + "renderer_cpu_ms"));
  idle.chromium_cpu_ms.Add(Number(run, prefix + "chromium_cpu_ms"));
  idle.frames.Add(Number(run, prefix + "frames"));
  idle.frame_gap_ms.Add(Number(run, prefix + "frame_gap_ms"));
  idle.sleeping.Add(Number(run, prefix + "sleeping"));
}

void AddRun(const std::string& run, WebFigures& f) {
  f.canvas = Text(run, "canvas");
  f.wasm_loaded_ms.Add(Number(run, "wasm_loaded_ms"));
  f.first_frame_ms.Add(Number(run, "first_frame_ms"));
  f.title_ms.Add(Number(run, "title_ms"));
  f.title_frames.Add(Number(run, "title_frames"));
  f.title_fade_frames.Add(Number(run, "title_fade_frames"));
  AddIdle(run, "title_idle_", f.title_idle);
  AddIdle(run, "editor_idle_", f.editor_idle);
  AddIdle(run, "ended_idle_", f.ended_idle);
  f.moves = static_cast<int>(Number(run, "moves"));
  f.put_p50_ms.Add(Number(run, "put_p50_ms"));
  f.put_p99_ms.Add(Number(run, "put_p99_ms"));
  f.paint_p50_ms.Add(Number(run, "paint_p50_ms"));
  f.paint_p99_ms.Add(Number(run, "paint_p99_ms"));
  f.rtt_p50_ms.Add(Number(run, "cdp_rtt_p50_ms"));
  f.rtt_p99_ms.Add(Number(run, "cdp_rtt_p99_ms"));
  f.blink_first.Add(Number(run, "blink_first"));
  f.last_frame_at_off_ms = std::max(f.last_frame_at_off_ms, Number(run, "last_frame_at_ms_off"));
  f.fade_out_frames.Add(Number(run, "fade_out_frames"));
  f.fade_out_ms.Add(Number(run, "fade_out_ms"));
  f.fade_in_frames.Add(Number(run, "fade_in_frames"));
  f.fade_in_ms.Add(Number(run, "fade_in_ms"));
  f.fades_task_percent.Add(Number(run, "fades_task_percent"));
}

// The script's exit code, its output in out_path and its standard error shared with ours (its
// progress lines and, with show, its frames); -1 when it had to be stopped at the timeout.
int RunScript(const std::vector<std::string>& args, const std::string& out_path, int timeout_s) {
  std::vector<char*> argv;
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, out_path.c_str(),
                                   O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_addchdir_np(&actions, ScriptFolder().c_str());
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  // A group of its own, so a hung script is stopped with the browser it started.
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
  posix_spawnattr_setpgroup(&attributes, 0);
  pid_t pid = -1;
  const int error = posix_spawn(&pid, argv[0], &actions, &attributes, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  if (error != 0) throw std::runtime_error("cannot start " + args[0]);
  const std::int64_t deadline = NowUs() + std::int64_t{timeout_s} * 1'000'000;
  int status = 0;
  while (waitpid(pid, &status, WNOHANG) != pid) {
    if (NowUs() > deadline) {
      kill(-pid, SIGKILL);
      waitpid(pid, &status, 0);
      return -1;
    }
    usleep(50'000);
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

}  // namespace

std::string WebPageFolder() {
  const char* chosen = std::getenv("TESSERAE_WEB_PAGE");
  if (chosen && *chosen) return chosen;
  return (fs::path(TESSERAE_SOURCE_DIR) / "build-web").string();
}

std::string WebBenchUnavailable(const std::string& page_folder) {
  if (FindOnPath("node").empty()) return "node is not installed (tools/install-deps.sh --web)";
  if (access(ChromiumPath().c_str(), X_OK) != 0)
    return ChromiumPath() + " is not installed (tools/install-deps.sh --web)";
  if (!fs::exists(ScriptFolder() / "node_modules" / "puppeteer-core" / "package.json"))
    return "no puppeteer-core in tests/web (cd tests/web && npm ci)";
  if (!fs::exists(fs::path(page_folder) / "tesserae.html") ||
      !fs::exists(fs::path(page_folder) / "tesserae.wasm"))
    return "the page is not built in " + page_folder + " (make web)";
  return "";
}

void MeasureWeb(const std::string& page_folder, const std::string& scratch_folder, int runs,
                bool show, WebFigures& figures) {
  const std::string out = (fs::path(scratch_folder) / "web-figures.json").string();
  std::vector<std::string> args = {FindOnPath("node"), "bench_page.mjs",
                                   fs::absolute(page_folder).string(), std::to_string(runs)};
  if (show) args.push_back("--show");
  const int code = RunScript(args, out, runs * kRunTimeoutS);
  if (code < 0)
    throw std::runtime_error("bench_page.mjs gave no figures in " +
                             std::to_string(runs * kRunTimeoutS) + " s");
  if (code != 0)
    throw std::runtime_error("bench_page.mjs ended with " + std::to_string(code) +
                             " (its reason is above)");
  const std::vector<std::string> found = Runs(ReadWholeFile(out));
  if (static_cast<int>(found.size()) != runs)
    throw std::runtime_error("bench_page.mjs gave " + std::to_string(found.size()) + " runs of " +
                             std::to_string(runs));
  for (const std::string& run : found) AddRun(run, figures);
}

}  // namespace bench

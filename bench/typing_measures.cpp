// The watch is a thread of its own blocked on the inotify descriptor, so that each event is
// stamped when it comes rather than when the pseudo-terminal's pump next looks (up to 50 ms on).
#include "bench/typing_measures.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>

#include "bench/keeping_measures.h"
#include "bench/pictures.h"
#include "bench/process_measures.h"
#include "formats/bin_format.h"
#include "formats/sauce.h"
#include "tests/support/pty_terminal.h"

namespace bench {

namespace {

constexpr const char* kPicture = "dense.bin";
constexpr int kPictureRowsDrawn = 300;
constexpr int kTypedRow = 2;       // the cursor's canvas row past the title (view row 3)
constexpr int kTypedPerLine = 60;  // then Home, and the line is typed over again
constexpr const char* kHome = "\x1b[H";

[[noreturn]] void Fail(const std::string& why) {
  throw std::runtime_error(why);
}

// The dense picture with the typed row's backgrounds black: the cursor's highlight adds the
// current colours to a cell's attribute, which sets the blink bit over a cyan or white background,
// and a blinking screen wakes at every blink phase, whatever the keeping does.
PictureCells TypingCells() {
  PictureCells cells = DensePictureCells(kPictureRowsDrawn, 1);
  for (auto& column : cells) column[kTypedRow] = static_cast<Cell>(column[kTypedRow] & 0x0FFF);
  return cells;
}

// Key i of the run: kTypedPerLine letters, then Home.
bool IsHome(int key) {
  return key % (kTypedPerLine + 1) == kTypedPerLine;
}
char Letter(int key) {
  return static_cast<char>('a' + key % 26);
}

// The folder's events as they came, stamped on arrival. Only what a keep shows is watched: a
// temporary made (IN_CREATE) and renamed (IN_MOVED_FROM, IN_MOVED_TO with the same cookie).
class FolderWatch {
 public:
  struct Event {
    std::int64_t at_us = 0;
    std::uint32_t mask = 0, cookie = 0;
    std::string name;
    std::int64_t size = -1;  // for IN_MOVED_TO: the file's size just after, -1 when gone
    int read = 0;            // which read brought it
  };

  explicit FolderWatch(const std::filesystem::path& folder) : folder_(folder) {
    fd_ = inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
    stop_ = eventfd(0, EFD_CLOEXEC);
    if (fd_ < 0 || stop_ < 0 ||
        inotify_add_watch(fd_, folder.c_str(), IN_CREATE | IN_MOVED_FROM | IN_MOVED_TO) < 0)
      Fail("no inotify watch on " + folder.string());
    thread_ = std::thread([this] { Run(); });
  }
  ~FolderWatch() {
    const std::uint64_t one = 1;
    [[maybe_unused]] const ssize_t ignored = write(stop_, &one, sizeof one);
    thread_.join();
    close(fd_);
    close(stop_);
  }
  FolderWatch(const FolderWatch&) = delete;
  FolderWatch& operator=(const FolderWatch&) = delete;

  std::vector<Event> Events() {
    const std::lock_guard<std::mutex> hold(mutex_);
    return events_;
  }

 private:
  void Run() {
    alignas(inotify_event) char buffer[8192];
    for (int reads = 0;;) {
      pollfd fds[2] = {{fd_, POLLIN, 0}, {stop_, POLLIN, 0}};
      if (poll(fds, 2, -1) < 0) continue;
      if (fds[1].revents) return;
      const ssize_t n = read(fd_, buffer, sizeof buffer);
      const std::int64_t at = NowUs();
      if (n <= 0) continue;
      ++reads;
      std::vector<Event> batch;
      for (ssize_t offset = 0; offset < n;) {
        const auto* event = reinterpret_cast<const inotify_event*>(buffer + offset);
        offset += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
        if (event->len == 0) continue;
        Event e{at, event->mask, event->cookie, event->name, -1, reads};
        if (e.mask & IN_MOVED_TO) {
          struct stat st {};
          if (stat((folder_ / e.name).c_str(), &st) == 0) e.size = st.st_size;
        }
        batch.push_back(std::move(e));
      }
      const std::lock_guard<std::mutex> hold(mutex_);
      events_.insert(events_.end(), batch.begin(), batch.end());
    }
  }

  std::filesystem::path folder_;
  int fd_ = -1, stop_ = -1;
  std::mutex mutex_;
  std::vector<Event> events_;
  std::thread thread_;
};

PictureCells ReadBin(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  const std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(in), {}};
  SauceRecord sauce;
  const std::span<const std::uint8_t> picture = SplitSauce(bytes, sauce);
  PictureCells cells{};
  const char* error = nullptr;
  if (!ReadBinPicture(picture, sauce, cells, error)) Fail(file.string() + ": " + error);
  return cells;
}

// The picture as the keys should have left it: each letter where the cursor stood, Home back to
// the row's start.
void CheckKept(const PictureCells& before, const PictureCells& kept, int keys) {
  std::array<char, kCanvasColumns> typed{};
  int column = 0;
  for (int key = 0; key < keys; ++key) {
    if (IsHome(key)) {
      column = 0;
    } else {
      typed[static_cast<std::size_t>(column++)] = Letter(key);
    }
  }
  for (int c = 0; c < kCanvasColumns; ++c) {
    for (int row = 0; row < kPictureRows; ++row) {
      const Cell was = before[static_cast<std::size_t>(c)][static_cast<std::size_t>(row)];
      const Cell now = kept[static_cast<std::size_t>(c)][static_cast<std::size_t>(row)];
      const char letter = row == kTypedRow ? typed[static_cast<std::size_t>(c)] : 0;
      const bool good =
          letter ? CellCharacter(now) == static_cast<std::uint8_t>(letter) : now == was;
      if (!good)
        Fail(std::string(kPicture) + " as kept differs from the keys typed at column " +
             std::to_string(c + 1) + ", row " + std::to_string(row + 1));
    }
  }
}

// Pump's own wait is up to 50 ms when nothing comes; a timeout that ends at the moment wakes it
// then.
void PumpUntil(EmulatedTerminal& program, std::int64_t at_us) {
  for (std::int64_t left; (left = at_us - NowUs()) > 0;)
    program.PumpFor(static_cast<int>((left + 999) / 1000));
}

std::string Screen(const EmulatedTerminal& program) {
  std::string text;
  for (int row = 0; row < 25; ++row) text += "\n  |" + program.Row(row) + "|";
  return text;
}

}  // namespace

void MeasureSteadyTyping(const std::filesystem::path& parent, TypingFigures& figures) {
  // A folder of its own, so that everything the watch sees is this program's.
  const std::filesystem::path folder = parent / "typing";
  std::filesystem::remove_all(folder);
  std::filesystem::create_directories(folder);
  const PictureCells before = TypingCells();
  const std::vector<std::uint8_t> bytes = EncodePicture(before, PictureFormat::kBin);
  if (bytes.empty()) Fail("the dense picture does not fit a .bin");
  std::ofstream(folder / kPicture, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()),
             static_cast<std::streamsize>(bytes.size()));

  TerminalOptions options;
  options.working_directory = folder.string();
  options.environment = {{"COLORTERM", "truecolor"}};
  options.record_frames = true;
  options.shell_command = std::string("exec \"$TESSERAE\" ") + kPicture;
  FolderWatch watch(folder);
  EmulatedTerminal program(options);
  if (!program.WaitForFrame(3000)) Fail("no first frame" + Screen(program));
  if (!program.WaitForQuiet(200, 10000)) Fail("the title is still drawing" + Screen(program));
  program.Send(kHome);
  if (!program.Pump([&] { return program.Row(22).starts_with("@@@@"); }, 10000))
    Fail("no editor screen" + Screen(program));
  if (!program.WaitForQuiet(300, 10000)) Fail("the editor is still drawing" + Screen(program));
  if (!watch.Events().empty()) Fail(std::string(kPicture) + " was kept before any key");

  // Keys on a fixed schedule from start_us, so that a slow pump never drifts it; CPU sampled at
  // each window's start.
  constexpr int kKeys = kTypingSeconds * 1000 / kTypingKeyEveryMs;
  constexpr int kKeysPerWindow = kTypingWindowSeconds * 1000 / kTypingKeyEveryMs;
  const pid_t pid = program.pid();
  std::vector<std::int64_t> window_at, window_ticks, window_on_cpu;
  auto sample = [&](std::int64_t at) {
    window_at.push_back(at);
    window_ticks.push_back(CpuTicks(pid));
    window_on_cpu.push_back(CpuNs(pid));
  };
  const std::int64_t written_before = WriteBytes(pid);
  const std::size_t frames_before = program.frames().size();
  const std::int64_t start_us = NowUs();
  for (int key = 0; key < kKeys; ++key) {
    const std::int64_t due = start_us + std::int64_t{key} * kTypingKeyEveryMs * 1000;
    PumpUntil(program, due);
    if (key % kKeysPerWindow == 0) sample(due);
    const std::size_t seen = program.frames().size();
    const std::int64_t sent = NowUs();
    figures.latest_key_ms = std::max(figures.latest_key_ms, static_cast<double>(sent - due) / 1e3);
    program.Send(IsHome(key) ? std::string(kHome) : std::string(1, Letter(key)));
    if (!program.WaitForFrame(2000))
      Fail("no frame after key " + std::to_string(key + 1) + Screen(program));
    figures.key_to_frame_us.push_back(
        static_cast<double>(Us(program.frames()[seen].end_at) - sent));
  }
  const std::int64_t end_us = start_us + std::int64_t{kKeys} * kTypingKeyEveryMs * 1000;
  PumpUntil(program, end_us);
  sample(end_us);
  figures.write_bytes = static_cast<double>(WriteBytes(pid) - written_before);
  figures.keys = kKeys;
  figures.frames = static_cast<int>(program.frames().size() - frames_before);
  figures.cpu_ms = static_cast<double>(window_ticks.back() - window_ticks.front()) * 1000.0 /
                   static_cast<double>(sysconf(_SC_CLK_TCK));
  figures.on_cpu_ms = static_cast<double>(window_on_cpu.back() - window_on_cpu.front()) / 1e6;

  program.Send("\x1bx");
  const std::optional<int> status = program.WaitForExit(10000);
  if (!status || *status != 0) Fail("the program did not end with 0" + Screen(program));
  CheckKept(before, ReadBin(folder / kPicture), kKeys);

  // The renames in the minute, each paired with its temporary's creation by the cookie.
  const std::vector<FolderWatch::Event> events = watch.Events();
  std::map<std::string, const FolderWatch::Event*> created;
  std::map<std::uint32_t, std::string> moved_from;
  const double scale = static_cast<double>(kTypingSeconds) / kTypingWindowSeconds;
  const std::size_t windows = window_at.size() - 1;
  std::vector<double> window_keeps(windows), window_bytes(windows);
  std::int64_t last_keep_us = -1;
  for (const FolderWatch::Event& e : events) {
    if (e.mask & IN_CREATE) created[e.name] = &e;
    if (e.mask & IN_MOVED_FROM) moved_from[e.cookie] = e.name;
    if (!(e.mask & IN_MOVED_TO) || e.at_us < start_us || e.at_us >= end_us) continue;
    // A keep exchanges its temporary with the picture: the version it displaced comes out under
    // the temporary's name and is removed once checked. That is no write.
    if (e.name.starts_with(".") && e.name.ends_with(".tmp")) continue;
    if (e.size < 0) Fail(e.name + " was gone at once after its rename");
    const auto in = static_cast<std::size_t>(
        std::upper_bound(window_at.begin(), window_at.end(), e.at_us) - window_at.begin() - 1);
    window_bytes[in] += static_cast<double>(e.size);
    if (e.name != kPicture) {
      ++figures.other_renames;
      figures.other_bytes += static_cast<double>(e.size);
      continue;
    }
    ++figures.keeps;
    figures.kept_bytes += static_cast<double>(e.size);
    window_keeps[in] += 1;
    if (last_keep_us < 0) {
      figures.first_keep_ms = static_cast<double>(e.at_us - start_us) / 1000.0;
    } else {
      figures.longest_gap_ms =
          std::max(figures.longest_gap_ms, static_cast<double>(e.at_us - last_keep_us) / 1000.0);
    }
    last_keep_us = e.at_us;
    const auto from = moved_from.find(e.cookie);
    if (from == moved_from.end() || !created.contains(from->second))
      Fail("a rename onto " + std::string(kPicture) + " with no temporary made before it");
    const FolderWatch::Event& made = *created[from->second];
    if (made.read == e.read) {
      ++figures.unsplit_keeps;
    } else {
      figures.keep_spans_us.push_back(static_cast<double>(e.at_us - made.at_us));
    }
  }
  if (figures.keeps == 0) Fail(std::string(kPicture) + " was never kept while typing");
  for (std::size_t w = 0; w < windows; ++w) {
    figures.window_cpu_ms.Add(static_cast<double>(window_on_cpu[w + 1] - window_on_cpu[w]) / 1e6 *
                              scale);
    figures.window_keeps.Add(window_keeps[w] * scale);
    figures.window_bytes.Add(window_bytes[w] * scale);
  }
  std::filesystem::remove_all(folder);
}

}  // namespace bench

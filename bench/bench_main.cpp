// The frame-cost benchmark: the real program in a pseudo-terminal, driven through a session as a
// user drives it (title, cursor moves, typing, waiting, loading a dense picture, scrolling it,
// the help screen's fades, quitting), repeated; then the ANSI reader in this process; then a dense
// picture named on the command line (waiting, one key, its keep), each format's keep, and the PNG
// export beside ansilove's; then the window program and the web page, each in a table of its own.
// Prints tables of medians with their spread (the lowest and highest run) beside the targets.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "bench/keeping_measures.h"
#include "bench/least_bytes.h"
#include "bench/pictures.h"
#include "bench/png_export.h"
#include "bench/process_measures.h"
#include "bench/reader_throughput.h"
#include "bench/series.h"
#include "bench/typing_measures.h"
#include "bench/web_measures.h"
#ifdef TESSERAE_WINDOW_BENCH
#include "bench/window_measures.h"
#endif
#include "formats/bin_format.h"
#include "formats/sauce.h"
#include "tests/support/pty_terminal.h"

extern char** environ;

namespace {

using Frame = RecordedFrame;
using bench::LeastBytes;
using bench::Median;
using bench::Percentile;
using bench::Series;

constexpr std::int64_t kFramePeriodUs = 1'000'000 / 70;
constexpr const char* kRight = "\x1b[C";
constexpr const char* kHome = "\x1b[H";
constexpr const char* kPgDn = "\x1b[6~";
constexpr int kKeySpacingMs = 20;  // slower than the 70 Hz frame rate: every key gets its own frame
constexpr double kScrollBytesAtMost = 4500;  // a third of a repaint of the view

// Each run's figures.
struct Figures {
  Series idle_cpu_ms, idle_wakeups, idle_frames;
  Series move_bytes, move_least, typed_bytes, typed_least;
  Series scroll_bytes, scroll_least, scroll_repaint, scroll_over_repaint;
  Series latency_p50_us, latency_p99_us;
  Series fade_frames, fade_ms, fade_bytes, fade_cpu_percent;
  Series fade_out_frames, fade_out_bytes;
  Series peak_kib;
  Series start_ms;
  Series rtt_p50_us, rtt_p99_us;
  Series reader_mb_s, cat_mb_s;
  Series dense_load_ms;  // the densest picture the Load File dialog reads, loaded
  Series undo_bytes, undo_least, undo_latency_us;  // Alt-Z after a clear of the dense picture
  std::uintmax_t dense_ans_bytes = 0;
  Series burst_frames, burst_all_shown;
  // With dense.bin named: waiting; one typed key and the 2 s after it; waiting again.
  Series named_idle_cpu_ms, named_idle_wakeups, named_idle_frames, named_idle_keeps;
  Series key_cpu_ms, key_keeps, key_kept_after_ms, exit_keeps;
  Series after_idle_cpu_ms, after_idle_wakeups, after_idle_frames, after_idle_keeps;
};

// The dense picture, all 300 rows, as a .bin: the picture named on the command line.
constexpr int kDenseRows = 300;
constexpr const char* kDenseBin = "dense.bin";

[[noreturn]] void Fail(const std::string& why, const EmulatedTerminal* program = nullptr) {
  std::fprintf(stderr, "tesserae_bench: %s\n", why.c_str());
  if (program) {
    for (int row = 0; row < bench::kRows; ++row)
      std::fprintf(stderr, "  |%s|\n", program->Row(row).c_str());
  }
  std::exit(1);
}

// With --show, one frame of each kind is printed, escaped, beside its least bytes.
bool show_frames = false;

std::string Escaped(std::string_view bytes) {
  std::string out;
  for (char c : bytes) {
    const auto b = static_cast<unsigned char>(c);
    if (b == 0x1b) {
      out += "\\e";
    } else if (b < 0x20 || b == 0x7f) {
      char code[8];
      std::snprintf(code, sizeof code, "\\x%02x", b);
      out += code;
    } else {
      out += c;
    }
  }
  return out;
}

void Show(const char* what, const EmulatedTerminal& program, const Frame& frame) {
  if (!show_frames) return;
  const LeastBytes least = bench::CountLeastBytes(frame.before, frame.after);
  std::fprintf(stderr,
               "%s: %zu bytes; least %ld = scroll %ld (%d lines) + moves %ld + colours %ld + "
               "glyphs %ld + frame %ld (%d cells, %d runs)\n  %s\n",
               what, frame.Bytes(), least.Total(), least.scroll, least.scrolled_lines, least.moves,
               least.colours, least.glyphs, least.frame, least.changed_cells, least.runs,
               Escaped(std::string_view(program.output())
                           .substr(frame.begin, std::min<std::size_t>(frame.Bytes(), 600)))
                   .c_str());
}

bool EditorShown(const EmulatedTerminal& program) {
  return program.Row(22).starts_with("@@@@");
}

// The cursor's column as the status line shows it, "(column,row)", from 1.
int StatusColumn(const EmulatedTerminal& program) {
  const std::string status = program.Row(24);
  const std::size_t open = status.rfind('(');
  if (open == std::string::npos) return -1;
  int column = 0;
  for (std::size_t i = open + 1; i < status.size() && status[i] >= '0' && status[i] <= '9'; ++i) {
    column = column * 10 + (status[i] - '0');
  }
  return column;
}

// A key, the frame it causes, and the time from the write to that frame's last byte.
struct KeyFrame {
  Frame frame;
  double latency_us;
};

// Round trips through a pseudo-terminal of the bench's own, taken halfway between keys.
struct Echo {
  bench::PtyEcho pty{100};  // about a cursor move's frame
  std::vector<double> trips;
};
Echo* echo = nullptr;

KeyFrame PressForFrame(EmulatedTerminal& program, const std::string& key) {
  const std::size_t seen = program.frames().size();
  const std::int64_t sent = bench::NowUs();
  program.Send(key);
  if (!program.WaitForFrame(2000)) Fail("no frame after a key", &program);
  KeyFrame result{program.frames()[seen],
                  static_cast<double>(bench::Us(program.frames()[seen].end_at) - sent)};
  // Keep the keys apart. (A frame may follow for a blink phase: the cursor's highlight can set
  // the blink bit.)
  if (echo) {
    program.Pump([&] { return bench::NowUs() - sent >= kKeySpacingMs * 500; }, 1000);
    const std::int64_t trip = echo->pty.RoundTrip();
    if (trip >= 0) echo->trips.push_back(static_cast<double>(trip));
  }
  program.Pump([&] { return bench::NowUs() - sent >= kKeySpacingMs * 1000; }, 1000);
  return result;
}

void WaitQuietOrFail(EmulatedTerminal& program, int quiet_ms, int timeout_ms, const char* what) {
  if (!program.WaitForQuiet(quiet_ms, timeout_ms))
    Fail(std::string("still drawing: ") + what, &program);
}

int GlyphChanges(const Frame& frame) {
  int changes = 0;
  for (std::size_t i = 0; i < frame.after.cells.size(); ++i) {
    if (frame.before.cells[i].glyph != frame.after.cells[i].glyph) ++changes;
  }
  return changes;
}

// The program in the folder, on an 80x25 truecolor xterm, its frames recorded.
TerminalOptions ProgramOptions(const std::string& folder) {
  TerminalOptions options;
  options.working_directory = folder;
  options.environment = {{"COLORTERM", "truecolor"}};
  options.record_frames = true;
  return options;
}

double StartMs(const EmulatedTerminal& program) {
  return static_cast<double>(bench::Us(program.frames()[0].end_at) - bench::Us(program.started())) /
         1000.0;
}

// What the program did while it waited for ms: its CPU time, wake-ups and frames.
struct Idle {
  double cpu_ms, wakeups, frames;
};
Idle MeasureIdle(EmulatedTerminal& program, int ms) {
  const std::size_t frames_before = program.frames().size();
  const std::int64_t cpu_before = bench::CpuNs(program.pid());
  const long switches_before = bench::ContextSwitches(program.pid());
  program.PumpFor(ms);
  return {static_cast<double>(bench::CpuNs(program.pid()) - cpu_before) / 1e6,
          static_cast<double>(bench::ContextSwitches(program.pid()) - switches_before),
          static_cast<double>(program.frames().size() - frames_before)};
}

void RunSession(const std::string& folder, Figures& figures) {
  EmulatedTerminal program(ProgramOptions(folder));
  if (!program.WaitForFrame(3000)) Fail("no first frame", &program);
  figures.start_ms.Add(StartMs(program));

  // The title fades in and waits; its key is carried out as the first command (Home, which
  // changes nothing but the cursor's column).
  WaitQuietOrFail(program, 200, 10000, "title");
  program.Send(kHome);
  if (!program.Pump([&] { return EditorShown(program); }, 10000))
    Fail("no editor screen", &program);
  WaitQuietOrFail(program, 200, 10000, "editor");

  Echo round_trips;
  echo = &round_trips;
  std::vector<double> latencies;
  std::vector<double> bytes, least;
  for (int i = 0; i < 60; ++i) {
    const KeyFrame k = PressForFrame(program, kRight);
    latencies.push_back(k.latency_us);
    bytes.push_back(static_cast<double>(k.frame.Bytes()));
    least.push_back(
        static_cast<double>(bench::CountLeastBytes(k.frame.before, k.frame.after).Total()));
    if (i == 30) Show("cursor move", program, k.frame);
  }
  figures.move_bytes.Add(Median(bytes));
  figures.move_least.Add(Median(least));

  PressForFrame(program, kHome);
  bytes.clear();
  least.clear();
  for (int i = 0; i < 60; ++i) {
    const KeyFrame k = PressForFrame(program, std::string(1, static_cast<char>('a' + i % 26)));
    latencies.push_back(k.latency_us);
    bytes.push_back(static_cast<double>(k.frame.Bytes()));
    least.push_back(
        static_cast<double>(bench::CountLeastBytes(k.frame.before, k.frame.after).Total()));
    if (i == 30) Show("typed character", program, k.frame);
  }
  figures.typed_bytes.Add(Median(bytes));
  figures.typed_least.Add(Median(least));

  // Ten keys in one write, faster than any frame rate: their frames merge.
  PressForFrame(program, kHome);
  const std::size_t burst_first = program.frames().size();
  std::string burst;
  for (int i = 0; i < 10; ++i) burst += kRight;
  program.Send(burst);
  WaitQuietOrFail(program, 200, 5000, "after a burst of keys");
  figures.burst_frames.Add(static_cast<double>(program.frames().size() - burst_first));
  figures.burst_all_shown.Add(StatusColumn(program) == 11 ? 1 : 0);
  figures.latency_p50_us.Add(Percentile(latencies, 50));
  figures.latency_p99_us.Add(Percentile(latencies, 99));
  figures.rtt_p50_us.Add(Percentile(round_trips.trips, 50));
  figures.rtt_p99_us.Add(Percentile(round_trips.trips, 99));
  echo = nullptr;

  // Waiting for a key: once the drawing typed above is kept (its keep comes half a second after
  // the last change, and every change makes a frame), so the stretch holds no keep.
  WaitQuietOrFail(program, 700, 5000, "before idling");
  const Idle idle = MeasureIdle(program, 10'000);
  figures.idle_cpu_ms.Add(idle.cpu_ms);
  figures.idle_wakeups.Add(idle.wakeups);
  figures.idle_frames.Add(idle.frames);

  // The dense picture, through the Load File dialog.
  program.Send("\x1bl");
  WaitQuietOrFail(program, 200, 5000, "load dialog");
  program.Send("dense.ans\r");
  if (!program.Pump([&] { return EditorShown(program); }, 10000)) Fail("no picture", &program);
  WaitQuietOrFail(program, 200, 10000, "picture");

  // PgDn moves the cursor down to the view's last row, then scrolls five rows at a time.
  bytes.clear();
  least.clear();
  std::vector<double> repaint, over;
  for (int i = 0; i < 40 && bytes.size() < 20; ++i) {
    const KeyFrame k = PressForFrame(program, kPgDn);
    const LeastBytes counted = bench::CountLeastBytes(k.frame.before, k.frame.after);
    if (counted.changed_cells < 5 * bench::kColumns) continue;  // a cursor move, not a scroll
    const double full = static_cast<double>(
        bench::CountWithRowsRepainted(k.frame.before, k.frame.after, 0, 21).Total());
    if (bytes.empty()) Show("scroll", program, k.frame);
    bytes.push_back(static_cast<double>(k.frame.Bytes()));
    least.push_back(static_cast<double>(counted.Total()));
    repaint.push_back(full);
    over.push_back(static_cast<double>(k.frame.Bytes()) > full ? 1 : 0);
  }
  if (bytes.empty()) Fail("PgDn never scrolled", &program);
  figures.scroll_bytes.Add(Median(bytes));
  figures.scroll_least.Add(Median(least));
  figures.scroll_repaint.Add(Median(repaint));
  double frames_over = 0;
  for (double o : over) frames_over += o;
  figures.scroll_over_repaint.Add(frames_over);

  // Alt-C and Y clear the dense picture; Alt-Z brings back every cell in one frame.
  WaitQuietOrFail(program, 200, 5000, "before the clear");
  program.Send("\033c");
  WaitQuietOrFail(program, 200, 5000, "the clear's question");
  program.Send("y");
  WaitQuietOrFail(program, 200, 5000, "the clear");
  if (program.Row(0).find_first_not_of(' ') != std::string::npos)
    Fail("the picture was not cleared", &program);
  const KeyFrame undo = PressForFrame(program, "\x1bz");
  Show("undo of a clear", program, undo.frame);
  figures.undo_bytes.Add(static_cast<double>(undo.frame.Bytes()));
  figures.undo_least.Add(
      static_cast<double>(bench::CountLeastBytes(undo.frame.before, undo.frame.after).Total()));
  figures.undo_latency_us.Add(undo.latency_us);
  WaitQuietOrFail(program, 200, 5000, "the undo");
  if (program.Row(0).find_first_not_of(' ') == std::string::npos)
    Fail("Alt-Z did not bring the picture back", &program);

  // The help screen: the editor fades out to black, the help screen fades in from black.
  WaitQuietOrFail(program, 200, 5000, "before help");
  const std::size_t first = program.frames().size();
  const std::int64_t cpu_at_key = bench::CpuNs(program.pid());
  const std::int64_t key_us = bench::NowUs();
  program.Send("\x1bh");
  WaitQuietOrFail(program, 300, 10000, "help fades");
  const std::int64_t cpu_after = bench::CpuNs(program.pid());
  const std::vector<Frame>& frames = program.frames();
  std::size_t help = first;
  while (help < frames.size() && GlyphChanges(frames[help]) < 200) ++help;
  if (help == frames.size() || help == first) Fail("no help screen", &program);
  // The fade-in takes the screen from the last black frame of the fade-out to the help screen in
  // full colour.
  double fade_bytes = 0;
  for (std::size_t i = help; i < frames.size(); ++i)
    fade_bytes += static_cast<double>(frames[i].Bytes());
  figures.fade_frames.Add(static_cast<double>(frames.size() - help));
  figures.fade_ms.Add(
      static_cast<double>(bench::Us(frames.back().end_at) - bench::Us(frames[help - 1].end_at)) /
      1000.0);
  figures.fade_bytes.Add(fade_bytes);
  // The fade-out before it, from the key's own frame: the dense picture, all of it in every frame.
  double fade_out_bytes = 0;
  for (std::size_t i = first; i < help; ++i)
    fade_out_bytes += static_cast<double>(frames[i].Bytes());
  figures.fade_out_frames.Add(static_cast<double>(help - first));
  figures.fade_out_bytes.Add(fade_out_bytes);
  // Both fades' CPU time over both fades' time.
  figures.fade_cpu_percent.Add(
      100.0 * static_cast<double>(cpu_after - cpu_at_key) /
      (static_cast<double>(bench::Us(frames.back().end_at) - key_us) * 1000.0));

  program.Send(kHome);  // leaves the help screen
  WaitQuietOrFail(program, 200, 5000, "after help");
  figures.peak_kib.Add(static_cast<double>(bench::PeakResidentKiB(program.pid())));
  program.Send("\x1bx");
  const std::optional<int> status = program.WaitForExit(10000);
  if (!status || *status != 0) Fail("the program did not end with 0", &program);
}

// Exec to the first frame, on its own.
void MeasureStarts(const std::string& folder, int count, Figures& figures) {
  for (int i = 0; i < count; ++i) {
    EmulatedTerminal program(ProgramOptions(folder));
    if (!program.WaitForFrame(3000)) Fail("no first frame", &program);
    figures.start_ms.Add(StartMs(program));
    kill(program.pid(), SIGTERM);
    program.WaitForExit(3000);
  }
}

// The picture named on the command line: the dense picture, but for the cells the cursor stands
// on at the start (column 1, view row 3) and after the typed key, whose background is made black:
// the cursor's highlight adds the current colours to a cell's attribute, which sets the blink bit
// over a cyan or white background, and a blinking screen wakes at every blink phase. The waits
// measure the keeping, not that.
PictureCells NamedCells() {
  PictureCells cells = bench::DensePictureCells(kDenseRows, 1);
  for (int column = 0; column < 4; ++column) {
    Cell& cell = cells[static_cast<std::size_t>(column)][2];
    cell = static_cast<Cell>(cell & 0x0FFF);
  }
  return cells;
}

// The named picture as a .bin with a record, as the program writes a new one.
std::vector<std::uint8_t> DenseBin() {
  std::vector<std::uint8_t> bytes = bench::EncodePicture(NamedCells(), PictureFormat::kBin);
  if (bytes.empty()) Fail("the dense picture does not fit a .bin");
  return bytes;
}

// dense.bin in folder as the benchmark made it, and no backup of an earlier session beside it.
void PutDenseBin(const std::filesystem::path& folder) {
  const std::vector<std::uint8_t> bytes = DenseBin();
  std::ofstream(folder / kDenseBin, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()),
             static_cast<std::streamsize>(bytes.size()));
  std::filesystem::remove(folder / (std::string(kDenseBin) + "~"));
}

// The cells a .bin holds; fails the benchmark when they cannot be read.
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

// Microseconds on the wall clock, which file times are in.
std::int64_t WallUs() {
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  return std::int64_t{now.tv_sec} * 1'000'000 + now.tv_nsec / 1000;
}

// `tesserae dense.bin`: past the title, 10 s waiting; one key and the 2 s after it, in which the
// picture is kept once; 10 s waiting again; Alt-X, which has nothing left to keep.
void RunNamedSession(const std::filesystem::path& folder, Figures& figures) {
  PutDenseBin(folder);
  TerminalOptions options = ProgramOptions(folder.string());
  options.shell_command = std::string("exec \"$TESSERAE\" ") + kDenseBin;
  bench::ReplacementWatch keeps(folder, kDenseBin);
  if (!keeps.Watching()) Fail("no inotify watch on " + folder.string());
  EmulatedTerminal program(options);
  if (!program.WaitForFrame(3000)) Fail("no first frame with dense.bin named", &program);
  WaitQuietOrFail(program, 200, 10000, "title");
  program.Send(kHome);
  if (!program.Pump([&] { return EditorShown(program); }, 10000))
    Fail("no editor screen with dense.bin named", &program);
  WaitQuietOrFail(program, 300, 10000, "editor with dense.bin");
  if (program.Row(0).find_first_not_of(' ') == std::string::npos)
    Fail("dense.bin is not on the screen", &program);

  const Idle idle = MeasureIdle(program, 10'000);
  figures.named_idle_cpu_ms.Add(idle.cpu_ms);
  figures.named_idle_wakeups.Add(idle.wakeups);
  figures.named_idle_frames.Add(idle.frames);
  figures.named_idle_keeps.Add(keeps.Count());

  // The key overwrites the cursor's cell; the keep follows once the editor has been idle a
  // moment.
  const int keeps_before = keeps.Count();
  const std::int64_t cpu_at_key = bench::CpuNs(program.pid());
  const std::int64_t key_wall_us = WallUs();
  program.Send("x");
  program.PumpFor(2000);
  figures.key_cpu_ms.Add(static_cast<double>(bench::CpuNs(program.pid()) - cpu_at_key) / 1e6);
  const int key_keeps = keeps.Count() - keeps_before;
  figures.key_keeps.Add(key_keeps);
  struct stat kept {};
  if (key_keeps == 0 || stat((folder / kDenseBin).c_str(), &kept) != 0)
    Fail("dense.bin was not kept after a key", &program);
  const std::int64_t kept_wall_us =
      std::int64_t{kept.st_mtim.tv_sec} * 1'000'000 + kept.st_mtim.tv_nsec / 1000;
  figures.key_kept_after_ms.Add(static_cast<double>(kept_wall_us - key_wall_us) / 1000.0);

  const int keeps_after_key = keeps.Count();
  const Idle after = MeasureIdle(program, 10'000);
  figures.after_idle_cpu_ms.Add(after.cpu_ms);
  figures.after_idle_wakeups.Add(after.wakeups);
  figures.after_idle_frames.Add(after.frames);
  figures.after_idle_keeps.Add(keeps.Count() - keeps_after_key);

  const int keeps_before_exit = keeps.Count();
  program.Send("\x1bx");
  const std::optional<int> status = program.WaitForExit(10000);
  if (!status || *status != 0) Fail("the program with dense.bin did not end with 0", &program);
  figures.exit_keeps.Add(keeps.Count() - keeps_before_exit);

  // What was kept is the picture with the one cell typed.
  const PictureCells before = NamedCells(), now = ReadBin(folder / kDenseBin);
  int changed = 0;
  bool typed = false;
  for (int column = 0; column < kCanvasColumns; ++column) {
    for (int row = 0; row < kPictureRows; ++row) {
      if (before[column][row] == now[column][row]) continue;
      ++changed;
      typed = CellCharacter(now[column][row]) == 'x';
    }
  }
  if (changed != 1 || !typed)
    Fail("dense.bin as kept differs from the picture in " + std::to_string(changed) +
         " cells, not in the one typed");
}

double Seconds(const std::function<void()>& work) {
  const std::int64_t start = bench::NowUs();
  work();
  return static_cast<double>(bench::NowUs() - start) / 1e6;
}

void MeasureReader(const std::filesystem::path& folder, int runs, Figures& figures) {
  figures.dense_ans_bytes = std::filesystem::file_size(folder / "DENSE.ANS");
  const std::filesystem::path file = folder / "READER.ANS";
  const std::string stream = bench::EscapeDenseStream(64u << 20, 5);
  std::ofstream(file, std::ios::binary) << stream;
  const double megabytes = static_cast<double>(stream.size()) / 1e6;
  for (int i = 0; i < runs + 1; ++i) {
    const double cat_seconds = Seconds([&] {
      posix_spawn_file_actions_t actions;
      posix_spawn_file_actions_init(&actions);
      posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
      const std::string path = file.string();
      char* argv[] = {const_cast<char*>("cat"), const_cast<char*>(path.c_str()), nullptr};
      pid_t pid = 0;
      if (posix_spawnp(&pid, "cat", &actions, nullptr, argv, environ) == 0) {
        int status = 0;
        waitpid(pid, &status, 0);
      }
      posix_spawn_file_actions_destroy(&actions);
    });
    const double reader_seconds = bench::TimeReadAnsiFile(folder.string(), "READER.ANS");
    const double dense_seconds = bench::TimeReadAnsiFile(folder.string(), "DENSE.ANS");
    if (i == 0) continue;  // the first pass warms the page cache
    figures.cat_mb_s.Add(megabytes / cat_seconds);
    figures.reader_mb_s.Add(megabytes / reader_seconds);
    figures.dense_load_ms.Add(dense_seconds * 1e3);
  }
}

// v with this many decimals.
std::string Fixed(double v, int decimals) {
  char text[48];
  std::snprintf(text, sizeof text, "%.*f", decimals, v);
  return text;
}

std::string Spread(const Series& s, int decimals, const std::string& unit = "") {
  return Fixed(s.Low(), decimals) + " .. " + Fixed(s.High(), decimals) + unit;
}

// verdict: "met", "NOT met", or empty for a figure reported as measured.
void Row(const std::string& figure, const std::string& measured, const std::string& spread,
         const std::string& reference, const std::string& target, const char* verdict) {
  std::printf("| %s | %s | %s | %s | %s | %s |\n", figure.c_str(), measured.c_str(), spread.c_str(),
              reference.c_str(), target.c_str(), verdict);
}

void Row(const std::string& figure, const std::string& measured, const std::string& spread,
         const std::string& reference, const std::string& target, bool met) {
  Row(figure, measured, spread, reference, target, met ? "met" : "NOT met");
}

void BytesRow(const std::string& figure, const Series& bytes, const Series& least) {
  const double ratio = bytes.Median() / least.Median();
  Row(figure, Fixed(bytes.Median(), 0) + " B", Spread(bytes, 0),
      "least " + Fixed(least.Median(), 0) + " B (x " + Fixed(ratio, 2) + ")", "<= 1.25 x least",
      ratio <= 1.25);
}

// The keeping's figures, in the terminal program's table.
struct KeepingFigures {
  int named_runs = 0;
  std::vector<bench::FormatKeepFigures> formats;
  int encodes = 0, keeps = 0;
  std::string folder;  // where the keeps went
  bench::PngExportFigures png;
};

std::string IdleReference(const Series& wakeups, const Series& frames, const Series& keeps) {
  return Fixed(wakeups.Median(), 0) + " wake-ups, " + Fixed(frames.Median(), 0) + " frames, " +
         Fixed(keeps.High(), 0) + " keeps";
}

void PrintKeepingRows(const Figures& f, const KeepingFigures& k) {
  const std::string named = " (`tesserae dense.bin`, " + std::to_string(k.named_runs) + " runs)";
  Row("idle CPU, 10 s waiting for a key" + named, Fixed(f.named_idle_cpu_ms.Median(), 2) + " ms",
      Spread(f.named_idle_cpu_ms, 2),
      IdleReference(f.named_idle_wakeups, f.named_idle_frames, f.named_idle_keeps),
      "0 ms, 0 wake-ups, no keep",
      f.named_idle_cpu_ms.High() == 0 && f.named_idle_wakeups.High() == 0 &&
          f.named_idle_keeps.High() == 0);
  const bool once = f.key_keeps.Low() == 1 && f.key_keeps.High() == 1 && f.exit_keeps.High() == 0;
  const double keeps = f.key_keeps.Median();
  Row("one typed key and the 2 s after it" + named, Fixed(f.key_cpu_ms.Median(), 2) + " ms CPU",
      Spread(f.key_cpu_ms, 2, " ms"),
      (keeps == 1 ? std::string("kept once") : "kept " + Fixed(keeps, 0) + " times") + ", " +
          Fixed(f.key_kept_after_ms.Median(), 1) + " ms after the key (" +
          Spread(f.key_kept_after_ms, 1) + "); " + Fixed(f.exit_keeps.High(), 0) +
          " more keeps at Alt-X",
      "kept once, within 0.6 s of the key", once && f.key_kept_after_ms.High() < 600);
  Row("idle CPU, the next 10 s", Fixed(f.after_idle_cpu_ms.Median(), 2) + " ms",
      Spread(f.after_idle_cpu_ms, 2),
      IdleReference(f.after_idle_wakeups, f.after_idle_frames, f.after_idle_keeps),
      "0 ms, 0 wake-ups, no keep",
      f.after_idle_cpu_ms.High() == 0 && f.after_idle_wakeups.High() == 0 &&
          f.after_idle_keeps.High() == 0);
  for (const bench::FormatKeepFigures& format : k.formats) {
    const std::string name = format.extension;
    Row("keep " + name + ", dense 80 x 300: encode (" + std::to_string(k.encodes) + " runs)",
        Fixed(format.encode_us.Median(), 0) + " us", Spread(format.encode_us, 0, " us"),
        std::to_string(format.bytes) + " bytes", "< 10 ms", format.encode_us.Median() < 10'000);
    Row("keep " + name + ": the whole keep into a folder under " + k.folder + " (" +
            std::to_string(k.keeps) + " runs)",
        Fixed(format.keep_ms.Median(), 2) + " ms", Spread(format.keep_ms, 2, " ms"),
        "KeepPictureFile " + Fixed(format.write_ms.Median(), 2) + " ms (" +
            Spread(format.write_ms, 2) + "); its steps without the 2 fsyncs " +
            Fixed(format.unflushed_ms.Median(), 2) + " ms",
        "as measured", "");
  }
  const bench::PngExportFigures& png = k.png;
  const std::string export_figure = "PNG export, `--write out.png dense.bin`";
  if (!png.skipped.empty()) {
    Row(export_figure, "skipped: " + png.skipped, "", "", "", "");
    return;
  }
  const std::string runs = " (" + std::to_string(png.ours_ms.runs.size()) + " runs)";
  const double time_ratio = png.ours_ms.Median() / png.ansilove_ms.Median();
  const double memory_ratio = png.ours_kib.Median() / png.ansilove_kib.Median();
  Row(export_figure + ": wall time" + runs, Fixed(png.ours_ms.Median(), 1) + " ms",
      Spread(png.ours_ms, 1, " ms"),
      "`ansilove -c 80`: " + Fixed(png.ansilove_ms.Median(), 1) + " ms (" +
          Spread(png.ansilove_ms, 1) + "), ours x " + Fixed(time_ratio, 2) + "; " +
          std::to_string(png.ours_width) + " x " + std::to_string(png.ours_height) +
          " pixels, ansilove's " + std::to_string(png.ansilove_width) + " x " +
          std::to_string(png.ansilove_height),
      "less than ansilove's", time_ratio < 1);
  Row(export_figure + ": peak resident set", Fixed(png.ours_kib.Median() / 1024, 2) + " MiB",
      Spread(png.ours_kib, 0, " KiB"),
      "ansilove's " + Fixed(png.ansilove_kib.Median() / 1024, 2) + " MiB (" +
          Spread(png.ansilove_kib, 0) + " KiB), ours x " + Fixed(memory_ratio, 2),
      "less than ansilove's", memory_ratio < 1);
}

// Steady typing's rows. keeping: the in-process keeps, when they were measured, for the .bin's.
void PrintTypingRows(const bench::TypingFigures& t, const KeepingFigures* keeping) {
  const std::string run = "one " + std::to_string(bench::kTypingSeconds) +
                          " s run; spread: its 10 s windows, each x " +
                          std::to_string(bench::kTypingSeconds / bench::kTypingWindowSeconds);
  const std::string typing = "steady typing, `tesserae dense.bin`, a key every " +
                             std::to_string(bench::kTypingKeyEveryMs) + " ms";
  const double minute = 60.0 / bench::kTypingSeconds;
  Row(typing + " (" + run + "): CPU per minute", Fixed(t.cpu_ms * minute, 0) + " ms",
      Spread(t.window_cpu_ms, 1, " ms"),
      "user+system over its threads (10 ms ticks; the spread from schedstat), " +
          Fixed(t.cpu_ms * minute / 600, 2) + " % of a core; on a CPU (schedstat) " +
          Fixed(t.on_cpu_ms * minute, 1) + " ms; " + std::to_string(t.keys) +
          " keys (each sent within " + Fixed(t.latest_key_ms, 1) + " ms of its time), " +
          std::to_string(t.frames) + " frames; key to frame p50 " +
          Fixed(Percentile(t.key_to_frame_us, 50) / 1000, 3) + " ms, p99 " +
          Fixed(Percentile(t.key_to_frame_us, 99) / 1000, 3) + " ms",
      "as measured", "");
  // A change is kept at most a second after the first one not kept, and with a key every 100 ms
  // that change comes at most 100 ms after the keep before; 50 ms more for the machine.
  constexpr double kLongestGapMs = 1150;
  Row("steady typing: keeps per minute", Fixed(t.keeps * minute, 0), Spread(t.window_keeps, 0),
      "renames onto dense.bin (inotify); the first " + Fixed(t.first_keep_ms, 1) +
          " ms after the first key, the longest gap between two " + Fixed(t.longest_gap_ms, 1) +
          " ms",
      "one a second at least: no gap over 1.15 s",
      t.longest_gap_ms < kLongestGapMs && t.first_keep_ms < kLongestGapMs);
  const double per_keep = t.keeps > 0 ? t.kept_bytes / t.keeps : 0;
  Series window_kb;
  for (double bytes : t.window_bytes.runs) window_kb.Add(bytes / 1000);
  Row("steady typing: bytes written to the folder per minute",
      Fixed((t.kept_bytes + t.other_bytes) * minute / 1000, 1) + " kB", Spread(window_kb, 1, " kB"),
      "the sizes of the files renamed into it: " + std::to_string(t.keeps) + " onto dense.bin (" +
          Fixed(per_keep, 0) + " B each), " + std::to_string(t.other_renames) +
          " onto another name (" + Fixed(t.other_bytes, 0) + " B); /proc/PID/io write_bytes " +
          Fixed(t.write_bytes * minute / 1000, 1) + " kB (whole pages)",
      "as measured", "");
  std::string in_process;
  if (keeping) {
    for (const bench::FormatKeepFigures& format : keeping->formats) {
      if (format.extension == ".bin")
        in_process =
            "; the whole .bin keep in this process " + Fixed(format.keep_ms.Median(), 2) + " ms";
    }
  }
  Row("steady typing: one keep, its temporary made to its rename (inotify, " +
          std::to_string(t.keep_spans_us.size()) + " keeps)",
      "p50 " + Fixed(Percentile(t.keep_spans_us, 50) / 1000, 3) + " ms",
      Spread(Series{t.keep_spans_us}, 0, " us"),
      "p99 " + Fixed(Percentile(t.keep_spans_us, 99) / 1000, 3) + " ms; without the encode " +
          "before and the folder's fsync after; " + std::to_string(t.unsplit_keeps) +
          " keeps too quick to split" + in_process,
      "as measured", "");
}

void PrintTable(const Figures& f, const KeepingFigures& keeping, int runs, int starts) {
  std::printf(
      "\nTesserae frame costs: %d runs of the session, %d starts; median, and the lowest .. "
      "highest run\n\n",
      runs, starts);
  std::printf("| figure | median | spread | reference | target | |\n|---|---|---|---|---|---|\n");
  Row("idle CPU (10 s waiting for a key)", Fixed(f.idle_cpu_ms.Median(), 2) + " ms",
      Spread(f.idle_cpu_ms, 2),
      Fixed(f.idle_wakeups.Median(), 0) + " wake-ups, " + Fixed(f.idle_frames.Median(), 0) +
          " frames",
      "0 ms", f.idle_cpu_ms.High() == 0);
  BytesRow("bytes per cursor move (Right)", f.move_bytes, f.move_least);
  BytesRow("bytes per typed character", f.typed_bytes, f.typed_least);
  const double scroll_ratio = f.scroll_bytes.Median() / f.scroll_least.Median();
  Row("bytes per scroll (PgDn, dense picture)", Fixed(f.scroll_bytes.Median(), 0) + " B",
      Spread(f.scroll_bytes, 0),
      "least " + Fixed(f.scroll_least.Median(), 0) + " B (x " + Fixed(scroll_ratio, 2) +
          "); repaint " + Fixed(f.scroll_repaint.Median(), 0) + " B, " +
          Fixed(f.scroll_over_repaint.High(), 0) + " frames over it",
      "<= 1.25 x least, <= repaint, <= 4.5 KB",
      scroll_ratio <= 1.25 && f.scroll_over_repaint.High() == 0 &&
          f.scroll_bytes.High() <= kScrollBytesAtMost);
  // A whole view back at once: the bytes against the least, the time against one frame period.
  const double undo_ratio = f.undo_bytes.Median() / f.undo_least.Median();
  const double undo_ms = f.undo_latency_us.Median() / 1000;
  Row("Alt-Z after a clear of a dense canvas", Fixed(f.undo_bytes.Median(), 0) + " B",
      Spread(f.undo_bytes, 0),
      "least " + Fixed(f.undo_least.Median(), 0) + " B (x " + Fixed(undo_ratio, 2) +
          "); key to frame " + Fixed(undo_ms, 3) + " ms (" + Spread(f.undo_latency_us, 0, " us") +
          ")",
      "<= 1.25 x least, < 14.3 ms (one frame)", undo_ratio <= 1.25 && undo_ms < 14.3);
  const double rtt50 = f.rtt_p50_us.Median(), rtt99 = f.rtt_p99_us.Median();
  const double over50 = f.latency_p50_us.Median() - rtt50,
               over99 = f.latency_p99_us.Median() - rtt99;
  Row("key-to-frame latency p50", Fixed(f.latency_p50_us.Median() / 1000, 3) + " ms",
      Spread(f.latency_p50_us, 0, " us"),
      "pty round trip " + Fixed(rtt50 / 1000, 3) + " ms, " + Fixed(over50 / 1000, 3) +
          " ms over it",
      "< 1 ms over the round trip", over50 < 1000);
  Row("key-to-frame latency p99", Fixed(f.latency_p99_us.Median() / 1000, 3) + " ms",
      Spread(f.latency_p99_us, 0, " us"),
      "pty round trip " + Fixed(rtt99 / 1000, 3) + " ms, " + Fixed(over99 / 1000, 3) +
          " ms over it",
      "< 1 ms over the round trip", over99 < 1000);
  const double fade_ms = f.fade_ms.Median();
  const double ideal_ms = 64.0 * static_cast<double>(kFramePeriodUs) / 1000.0;
  Row("fade (help screen fading in)",
      Fixed(f.fade_frames.Median(), 0) + " frames, " + Fixed(fade_ms, 1) + " ms",
      Spread(f.fade_ms, 1, " ms"),
      Fixed(f.fade_bytes.Median() / 1e6, 2) + " MB; the fade-out of the dense picture before it " +
          Fixed(f.fade_out_frames.Median(), 0) + " frames, " +
          Fixed(f.fade_out_bytes.Median() / 1e6, 2) + " MB; CPU over both " +
          Fixed(f.fade_cpu_percent.Median(), 1) + " % of a core",
      "64 frames, 914 ms +-3 %, CPU < 10 %",
      f.fade_frames.Median() == 64 && std::abs(fade_ms - ideal_ms) <= 0.03 * ideal_ms &&
          f.fade_cpu_percent.Median() < 10);
  Row("10 keys in one write (Right)", Fixed(f.burst_frames.Median(), 0) + " frames",
      Spread(f.burst_frames, 0),
      f.burst_all_shown.Low() == 1 ? "the last shows all 10" : "a key's move is missing",
      "merged: at most one frame per 70 Hz period",
      f.burst_frames.High() <= 2 && f.burst_all_shown.Low() == 1);
  Row("start (exec to first frame)", Fixed(f.start_ms.Median(), 2) + " ms", Spread(f.start_ms, 2),
      "", "< 20 ms", f.start_ms.Median() < 20);
  // What a user waits for: the densest picture the dialog reads (80 x 199 cells, each with
  // a colour sequence of its own), loaded within one frame; the raw throughput beside it.
  const double cat = f.cat_mb_s.Median(), reader = f.reader_mb_s.Median();
  Row("ANSI reader, the densest 80 x 199 picture loaded",
      Fixed(f.dense_load_ms.Median(), 2) + " ms", Spread(f.dense_load_ms, 2, " ms"),
      Fixed(static_cast<double>(f.dense_ans_bytes) / 1024, 0) +
          " KiB; 64 MB of escape sequences at " + Fixed(reader, 0) + " MB/s, cat to /dev/null " +
          Fixed(cat, 0) + " MB/s",
      "< 14.3 ms (one frame)", f.dense_load_ms.Median() < 14.3);
  Row("memory (peak resident set)", Fixed(f.peak_kib.Median() / 1024, 2) + " MiB",
      Spread(f.peak_kib, 0, " KiB"), "", "< 4 MiB", f.peak_kib.Median() < 4096);
  PrintKeepingRows(f, keeping);
}

#ifdef TESSERAE_WINDOW_BENCH
void PrintWindowTable(const bench::WindowFigures& f, int runs, int starts) {
  std::printf(
      "\ntesserae-vga in a %dx%d window under Xvfb: %d runs of the session, %d starts; median, "
      "and the lowest .. highest run\n\n",
      f.window_width, f.window_height, runs, starts);
  std::printf("| figure | median | spread | reference | target | |\n|---|---|---|---|---|---|\n");
  // 1 % of a core: waking for the cursor's blink phases costs next to nothing, drawing the
  // whole window at each would not.
  Row("idle CPU (10 s waiting for a key)", Fixed(f.idle_cpu_ms.Median(), 2) + " ms",
      Spread(f.idle_cpu_ms, 2),
      Fixed(f.idle_wakeups.Median(), 0) + " wake-ups, " + Fixed(f.idle_frames.Median(), 0) +
          " frames (the cursor's blink), one every " + Fixed(f.idle_frame_gap_ms.Median(), 1) +
          " ms",
      "< 100 ms (1 % of a core)", f.idle_cpu_ms.High() < 100);
  const double fade_ms = f.fade_in_ms.Median();
  const double ideal_ms = 64.0 * static_cast<double>(kFramePeriodUs) / 1000.0;
  Row("fade (help screen fading in)",
      Fixed(f.fade_in_frames.Median(), 0) + " frames, " + Fixed(fade_ms, 1) + " ms",
      Spread(f.fade_in_ms, 1, " ms"),
      "the fade-out of the dense picture before it " + Fixed(f.fade_out_frames.Median(), 0) +
          " frames, " + Fixed(f.fade_out_ms.Median(), 1) + " ms from the key; CPU over both " +
          Fixed(f.fade_cpu_percent.Median(), 1) + " % of a core, Xvfb's " +
          Fixed(f.fade_server_cpu_percent.Median(), 1) + " %",
      "64 frames, 914 ms +-3 %, CPU < 10 %",
      f.fade_in_frames.Median() == 64 && std::abs(fade_ms - ideal_ms) <= 0.03 * ideal_ms &&
          f.fade_cpu_percent.Median() < 10);
  // A key that comes in a retrace period already shown waits for the next one, so a key's frame
  // may take up to a period.
  const std::string moves = std::to_string(f.key_to_pixel_moves);
  auto latency_row = [&](const char* name, const Series& latency, const Series& trip,
                         const std::string& more) {
    const double over = latency.Median() - trip.Median();
    Row(std::string("key-to-pixel latency ") + name + " (" + moves + " single cursor moves)",
        Fixed(latency.Median() / 1000, 3) + " ms", Spread(latency, 0, " us"),
        "X round trip " + Fixed(trip.Median() / 1000, 3) + " ms, " + Fixed(over / 1000, 3) +
            " ms over it" + more,
        "< 14.3 ms (one 70 Hz frame: at most one frame per retrace)",
        latency.Median() < static_cast<double>(kFramePeriodUs));
  };
  latency_row("p50", f.key_to_pixel_p50_us, f.round_trip_p50_us, "");
  latency_row("p99", f.key_to_pixel_p99_us, f.round_trip_p99_us,
              "; " + Fixed(f.key_to_pixel_slow.Median(), 0) + " of the " + moves +
                  " moves over 2 ms (" + Spread(f.key_to_pixel_slow, 0) + ")");
  // A tenth of a second still feels immediate.
  Row("start (exec to first frame)", Fixed(f.start_ms.Median(), 2) + " ms", Spread(f.start_ms, 2),
      "", "< 100 ms", f.start_ms.Median() < 100);
}
#endif

// The window program's figures that the page's table prints beside its own (medians).
struct WindowReference {
  double start_ms, key_p50_ms, key_p99_ms, fade_in_frames, fade_in_ms, idle_cpu_ms, idle_frames;
};

// The window program's figures and their table, or the line that says why there are none; 1 when
// the program did not behave as a session expects. The reference is set when it was measured.
int MeasureWindowAndPrint(const std::string& folder, int runs, int starts,
                          std::optional<WindowReference>& reference) {
#ifdef TESSERAE_WINDOW_BENCH
  if (const std::string why = bench::WindowBenchUnavailable(); !why.empty()) {
    std::printf("\ntesserae-vga figures skipped: %s\n", why.c_str());
    return 0;
  }
  bench::WindowFigures figures;
  try {
    bench::MeasureWindow(folder, runs, starts, show_frames, figures);
  } catch (const std::runtime_error& e) {
    std::printf("\ntesserae-vga figures failed: %s\n", e.what());
    return 1;
  }
  PrintWindowTable(figures, runs, runs + starts);
  reference = WindowReference{figures.start_ms.Median(),
                              figures.key_to_pixel_p50_us.Median() / 1000,
                              figures.key_to_pixel_p99_us.Median() / 1000,
                              figures.fade_in_frames.Median(),
                              figures.fade_in_ms.Median(),
                              figures.idle_cpu_ms.Median(),
                              figures.idle_frames.Median()};
#else
  (void)folder, (void)runs, (void)starts, (void)reference;
  std::printf("\ntesserae-vga figures skipped: %s\n", TESSERAE_WINDOW_BENCH_SKIPPED);
#endif
  return 0;
}

// running: whether the program was still there to say it was sleeping.
std::string IdleNote(const bench::WebIdle& idle, bool running) {
  std::string note = "of which script " + Fixed(idle.script_ms.Median(), 1) +
                     " ms; the renderer process " + Fixed(idle.renderer_cpu_ms.Median(), 0) +
                     " ms, all of Chromium " + Fixed(idle.chromium_cpu_ms.Median(), 0) +
                     " ms (/proc, 10 ms ticks); " + Fixed(idle.frames.Median(), 0) + " frames";
  if (idle.frames.Median() > 1)
    note += ", one every " + Fixed(idle.frame_gap_ms.Median(), 1) + " ms";
  if (running && idle.sleeping.Low() == 1) note += "; the program sleeping at the end";
  if (running && idle.sleeping.Low() == 0) note += "; the program NOT sleeping at the end";
  return note;
}

// The page's table: each figure as the window's is measured, the window's beside it where there
// is one. Times run from the navigation's start and from the key's dispatch in the page.
void PrintWebTable(const bench::WebFigures& f, const std::optional<WindowReference>& window,
                   int runs) {
  std::printf(
      "\nThe web page in headless Chromium, its canvas %s: %d runs of the session, a fresh "
      "browser each; median, and the lowest .. highest run\n\n",
      f.canvas.c_str(), runs);
  std::printf("| figure | median | spread | reference | target | |\n|---|---|---|---|---|---|\n");
  auto beside = [&](const std::string& what) {
    return window ? "; the window program: " + what : std::string();
  };
  Row("load: navigation start to the first frame", Fixed(f.first_frame_ms.Median(), 1) + " ms",
      Spread(f.first_frame_ms, 1),
      "the .wasm fetched by " + Fixed(f.wasm_loaded_ms.Median(), 1) + " ms" +
          beside("exec to first frame " + (window ? Fixed(window->start_ms, 2) : "") + " ms"),
      "", "");
  Row("load: navigation start to the title faded in", Fixed(f.title_ms.Median(), 1) + " ms",
      Spread(f.title_ms, 1),
      Fixed(f.title_frames.Median(), 0) + " frames from the first, the fade-in " +
          Fixed(f.title_fade_frames.Median(), 0) + " of them (" + Spread(f.title_fade_frames, 0) +
          ")",
      "", "");
  const std::string moves = std::to_string(f.moves);
  auto latency_row = [&](const char* name, const Series& put, const Series& paint,
                         const Series& trip, double window_ms) {
    std::string more = "; the next animation frame after it " + Fixed(paint.Median(), 1) + " ms (" +
                       Spread(paint, 1) + "); DevTools round trip " + Fixed(trip.Median(), 2) +
                       " ms" + beside(Fixed(window_ms, 3) + " ms to its last damage");
    Row(std::string("key-to-pixel latency ") + name + " (" + moves +
            " single cursor moves): keydown to the canvas put",
        Fixed(put.Median(), 1) + " ms", Spread(put, 1, " ms"), more.substr(2),
        "< 14.3 ms (one 70 Hz frame)", put.Median() < static_cast<double>(kFramePeriodUs) / 1000);
  };
  latency_row("p50", f.put_p50_ms, f.paint_p50_ms, f.rtt_p50_ms, window ? window->key_p50_ms : 0);
  latency_row("p99", f.put_p99_ms, f.paint_p99_ms, f.rtt_p99_ms, window ? window->key_p99_ms : 0);
  const double fade_ms = f.fade_in_ms.Median();
  const double ideal_ms = 64.0 * static_cast<double>(kFramePeriodUs) / 1000.0;
  Row("fade (help screen fading in)",
      Fixed(f.fade_in_frames.Median(), 0) + " frames, " + Fixed(fade_ms, 1) + " ms",
      Spread(f.fade_in_ms, 1, " ms"),
      "the fade-out before it " + Fixed(f.fade_out_frames.Median(), 0) + " frames, " +
          Fixed(f.fade_out_ms.Median(), 1) + " ms from the key; the tab's main thread busy " +
          Fixed(f.fades_task_percent.Median(), 1) + " % over both" +
          beside(Fixed(window ? window->fade_in_frames : 0, 0) + " frames, " +
                 Fixed(window ? window->fade_in_ms : 0, 1) + " ms"),
      "64 frames, 914 ms +-3 %",
      f.fade_in_frames.Median() == 64 && std::abs(fade_ms - ideal_ms) <= 0.03 * ideal_ms);
  const std::string window_idle =
      window ? beside(Fixed(window->idle_cpu_ms, 2) + " ms CPU, " + Fixed(window->idle_frames, 0) +
                      " frames in the editor")
             : "";
  auto idle_row = [&](const char* name, const bench::WebIdle& idle, bool running) {
    Row(name, Fixed(idle.task_ms.Median(), 1) + " ms", Spread(idle.task_ms, 1),
        "the tab's main thread (tasks); " + IdleNote(idle, running) + (running ? window_idle : ""),
        "", "");
  };
  idle_row("idle at the title (10 s waiting for a key)", f.title_idle, true);
  idle_row("idle in the editor (10 s waiting for a key)", f.editor_idle, true);
  idle_row("idle after Alt-X (10 s, the program ended: the tab's own floor)", f.ended_idle, false);
  if (f.last_frame_at_off_ms >= 0)
    std::printf("\nModule.tesserae.lastFrameAt agreed with the puts seen within %.2f ms.\n",
                f.last_frame_at_off_ms);
}

// The page's figures and their table, or the line that says why there are none; 1 when the page
// did not behave as a session expects.
int MeasureWebAndPrint(const std::string& folder, int runs,
                       const std::optional<WindowReference>& window) {
  const std::string page = bench::WebPageFolder();
  if (const std::string why = bench::WebBenchUnavailable(page); !why.empty()) {
    std::printf("\nweb page figures skipped: %s\n", why.c_str());
    return 0;
  }
  bench::WebFigures figures;
  try {
    bench::MeasureWeb(page, folder, runs, show_frames, figures);
  } catch (const std::runtime_error& e) {
    std::printf("\nweb page figures failed: %s\n", e.what());
    return 1;
  }
  PrintWebTable(figures, window, runs);
  return 0;
}

// The named picture's sessions, each format's keeps, and the PNG export.
KeepingFigures MeasureKeeping(const std::filesystem::path& folder, int runs, Figures& figures) {
  constexpr int kEncodes = 500, kKeeps = 50, kPngRuns = 15;
  KeepingFigures keeping;
  keeping.named_runs = runs;
  for (int run = 0; run < runs; ++run) {
    std::fprintf(stderr, "dense.bin named, session %d of %d ...\n", run + 1, runs);
    RunNamedSession(folder, figures);
  }
  std::fprintf(stderr, "keeping each format ...\n");
  keeping.encodes = kEncodes;
  keeping.keeps = kKeeps;
  keeping.folder = folder.parent_path().string();
  std::string why;
  if (!bench::MeasureKeepCosts(folder, bench::DensePictureCells(kDenseRows, 1), kEncodes, kKeeps,
                               keeping.formats, why))
    Fail("keeping: " + why);
  std::fprintf(stderr, "PNG export ...\n");
  PutDenseBin(folder);
  if (!bench::MeasurePngExport(folder.string(), (folder / kDenseBin).string(), kPngRuns,
                               keeping.png, why))
    Fail("PNG export: " + why);
  // 9 x 16 pixels a cell from ours, 8 x 16 from ansilove's default mode.
  const int height = kDenseRows * 16;
  if (keeping.png.skipped.empty() &&
      (keeping.png.ours_width != 720 || keeping.png.ours_height != height ||
       keeping.png.ansilove_width != 640 || keeping.png.ansilove_height != height))
    Fail("the PNGs are not the picture's size");
  return keeping;
}

void MeasureTyping(const std::filesystem::path& folder, bench::TypingFigures& typing) {
  std::fprintf(stderr, "steady typing into dense.bin, %d s ...\n", bench::kTypingSeconds);
  try {
    bench::MeasureSteadyTyping(folder, typing);
  } catch (const std::runtime_error& e) {
    Fail(std::string("steady typing: ") + e.what());
  }
}

int RunsFromEnvironment() {
  const char* text = std::getenv("TESSERAE_BENCH_RUNS");
  const int runs = text ? std::atoi(text) : 5;
  return std::clamp(runs, 1, 100);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 1 && std::string_view(argv[1]) == bench::kRunToEndOption)
    return bench::RunToEndAndPrint(argv + 2);
  const std::vector<std::string> options(argv + 1, argv + argc);
  auto option = [&](const char* name) {
    return std::find(options.begin(), options.end(), name) != options.end();
  };
  show_frames = option("--show");
  const int runs = RunsFromEnvironment();
  constexpr int kExtraStarts = 10;
  const std::filesystem::path folder =
      std::filesystem::temp_directory_path() / ("tesserae-bench-" + std::to_string(getpid()));
  std::filesystem::create_directories(folder);
  // The programs started without a picture keep their drawing in the state folder: here, not in
  // the home folder of whoever runs the benchmark.
  setenv("XDG_STATE_HOME", (folder / "state").c_str(), 1);
  std::ofstream(folder / "DENSE.ANS", std::ios::binary) << bench::DensePicture(199, 1);

  Figures figures;
  if (option("--reader")) {
    MeasureReader(folder, runs, figures);
    for (std::size_t i = 0; i < figures.reader_mb_s.runs.size(); ++i) {
      std::printf("reader %.0f MB/s, cat %.0f MB/s, the dense picture %.2f ms\n",
                  figures.reader_mb_s.runs[i], figures.cat_mb_s.runs[i],
                  figures.dense_load_ms.runs[i]);
    }
    std::filesystem::remove_all(folder);
    return 0;
  }
  // --keeping: the named picture, the formats' keeps and the PNG export alone.
  if (option("--keeping")) {
    const KeepingFigures keeping = MeasureKeeping(folder, runs, figures);
    std::printf("| figure | median | spread | reference | target | |\n|---|---|---|---|---|---|\n");
    PrintKeepingRows(figures, keeping);
    std::filesystem::remove_all(folder);
    return 0;
  }
  // --typing: steady typing into the named picture alone.
  if (option("--typing")) {
    bench::TypingFigures typing;
    MeasureTyping(folder, typing);
    std::printf("| figure | median | spread | reference | target | |\n|---|---|---|---|---|---|\n");
    PrintTypingRows(typing, nullptr);
    std::filesystem::remove_all(folder);
    return 0;
  }
  // --window: the window program's part alone; --web: the page's alone, with it --window too.
  std::optional<WindowReference> window;
  if (option("--window") || option("--web")) {
    int status = 0;
    if (option("--window")) {
      status = MeasureWindowAndPrint(folder.string(), runs, kExtraStarts, window);
      std::fflush(stdout);
    }
    if (option("--web")) status |= MeasureWebAndPrint(folder.string(), runs, window);
    std::filesystem::remove_all(folder);
    return status;
  }
  for (int run = 0; run < runs; ++run) {
    std::fprintf(stderr, "session %d of %d ...\n", run + 1, runs);
    RunSession(folder.string(), figures);
  }
  MeasureStarts(folder.string(), kExtraStarts, figures);
  std::fprintf(stderr, "ANSI reader ...\n");
  MeasureReader(folder, runs, figures);
  const KeepingFigures keeping = MeasureKeeping(folder, runs, figures);
  bench::TypingFigures typing;
  MeasureTyping(folder, typing);

  PrintTable(figures, keeping, runs, runs + kExtraStarts);
  PrintTypingRows(typing, &keeping);
  std::fflush(stdout);
  int status = MeasureWindowAndPrint(folder.string(), runs, kExtraStarts, window);
  std::fflush(stdout);
  status |= MeasureWebAndPrint(folder.string(), runs, window);
  std::filesystem::remove_all(folder);
  return status;
}

// What runs from a signal handler (finish, report and everything they call) touches only fixed
// buffers and calls only async-signal-safe functions: the writers, the keeping unit, write(2).
#include "program/named_picture.h"

#include <signal.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <vector>

#include "canvas/canvas.h"
#include "formats/bin_format.h"
#include "formats/picture.h"
#include "formats/picture_writer.h"
#include "formats/png_writer.h"
#include "formats/sauce.h"
#include "formats/xbin_format.h"
#include "loading/picture_loading.h"
#include "platform/host/keeping.h"
#include "platform/host/picture_file.h"
#include "platform/host/state_folder.h"
#include "platform/pc/decimal.h"
#include "platform/raster/console_font.h"

namespace {

// A line built in a fixed buffer, for messages written from a signal handler.
struct FixedLine {
  std::array<char, 3 * kMostPicturePathBytes> text{};
  std::size_t size = 0;

  void Add(std::string_view part) {
    for (char c : part) {
      if (size + 1 < text.size()) text[size++] = c;
    }
    text[size] = '\0';
  }
  void AddNumber(long long n) { Add(Decimal(n).View()); }
  void AddName(std::string_view name) {
    std::array<char, kMostPicturePathBytes + 1> shown{};
    ShownName(name, shown.data(), shown.size());
    Add(shown.data());
  }
  void AddCount(long long n, std::string_view one, std::string_view many) {
    AddNumber(n);
    Add(" ");
    Add(n == 1 ? one : many);
  }
  void Clear() {
    size = 0;
    text[0] = '\0';
  }
  std::string_view View() const { return {text.data(), size}; }
};

// The picture this session edits.
struct EditedPicture {
  bool open = false;      // a picture was opened for the session (named, or untitled)
  bool untitled = false;  // no name was given: the drawing goes to the state folder
  std::string path;       // as given, or the untitled drawing's
  PictureFormat format = PictureFormat::kAnsi;
  bool read_only = false;
  bool existed = false;
  std::vector<std::uint8_t> file;         // the bytes read at the start
  std::span<const std::uint8_t> picture;  // the picture's own bytes in them (no SAUCE)
  SauceRecord sauce;
  std::array<char, 32> program{};  // for the messages: "tesserae" or "tesserae-vga"
};
EditedPicture edited;

// Cells read by this program's own .bin and .xb readers before the start.
PictureCells decoded{};

// What the file holds (as far as this session knows) and what the wait loop saw last.
PictureCells in_file{};
PictureCells looked_at{};
IdfViewLimits in_file_limits{}, looked_at_limits{};
bool last_keep_worked = true;  // (or none was needed yet)
bool wrote_once = false;

// The encoded picture; static, so that a signal handler needs no memory of its own.
std::array<std::uint8_t, kMostPictureBytes> encoded;
WriteReport last_report;
std::size_t last_bytes = 0;
int last_cells = 0;

volatile sig_atomic_t finished = 0;
volatile sig_atomic_t reported = 0;
FixedLine report_line;
int exit_code_after = 0;

IdfViewLimits current_limits() {
  return {FirstColumn, FirstViewRow, LastColumn, LastViewRow};
}

bool same_limits(const IdfViewLimits& a, const IdfViewLimits& b) {
  return a.first_column == b.first_column && a.first_view_row == b.first_view_row &&
         a.last_column == b.last_column && a.last_view_row == b.last_view_row;
}

bool same_cells(const PictureCells& a, const PictureCells& b) {
  return std::memcmp(a.data(), b.data(), sizeof a) == 0;
}

void copy_cells(PictureCells& to, const PictureCells& from) {
  std::memcpy(to.data(), from.data(), sizeof to);
}

// The canvas as PictureCells (the same layout).
const PictureCells& canvas_cells() {
  return Canvas;
}

int drawn_cells(const PictureCells& cells) {
  int count = 0;
  for (int column = 0; column < kCanvasColumns; ++column) {
    for (int row = 0; row < kPictureRows; ++row) count += cells[column][row] != 0;
  }
  return count;
}

// Encodes cells in format into encoded; false when they did not fit.
bool encode(const PictureCells& cells, PictureFormat format, const SauceRecord& sauce,
            IdfViewLimits limits, WriteReport& report, std::span<const std::uint8_t>& bytes) {
  ByteSink sink{encoded};
  const bool written = WritePicture(format, cells, limits, sauce, sink, report);
  bytes = sink.Written();
  return written;
}

// What the format could not hold exactly, for the last line.
void add_losses(FixedLine& line, PictureFormat format, const WriteReport& report) {
  if (report.colours_dropped) line.Add("; .asc keeps the characters only, not the colours");
  if (report.comments_dropped)
    line.Add("; the SAUCE comments are left out of a .bin (other programs draw them as rows)");
  if (report.cells_past_end > 0) {
    line.Add("; ");
    line.AddCount(report.cells_past_end, "drawn cell", "drawn cells");
    line.Add(" past the end of an .idf's cells (the last two rows and a cell) not kept");
  }
  const bool ansi_losses = report.blink_cells + report.control_cells + report.black_space_cells > 0;
  if (format == PictureFormat::kAnsi && ansi_losses) {
    line.Add("; reading it back, ");
    bool first = true;
    auto part = [&](int n, std::string_view one, std::string_view many, std::string_view what) {
      if (n == 0) return;
      if (!first) line.Add(", ");
      first = false;
      line.AddCount(n, one, many);
      line.Add(what);
    };
    part(report.blink_cells, "blinking cell", "blinking cells", " lose the blink");
    part(report.control_cells, "character below 20h", "characters below 20h",
         " come back as spaces");
    part(report.black_space_cells, "empty cell", "empty cells",
         " before the last column come back as black spaces");
    line.Add(" (.bin and .xb keep every cell)");
  }
}

void add_kept(FixedLine& line, const char* path) {
  line.Add(edited.program.data());
  line.Add(": kept in ");
  line.AddName(path);
  line.Add(": ");
  line.AddCount(last_cells, "cell", "cells");
  line.Add(", ");
  line.AddCount(static_cast<long long>(last_bytes), "byte", "bytes");
  add_losses(line, edited.format, last_report);
}

// Where a drawing started without a name went.
void add_untitled_kept(FixedLine& line, const char* path) {
  line.Add(edited.program.data());
  line.Add(": your picture is in ");
  line.AddName(path);
  add_losses(line, edited.format, last_report);
}

void add_moved_note(FixedLine& line) {
  if (std::string_view(KeptPath()) == edited.path) return;
  line.Add(" (");
  line.AddName(edited.path);
  line.Add(" was changed by another program and is left as it was)");
}

// Keeps the canvas: true when the file holds it now. fitted and bytes: whether the canvas was
// encoded, and its bytes, for a recovery file when the keeping fails. Async-signal-safe.
bool keep_canvas(bool& fitted, std::span<const std::uint8_t>& bytes) {
  static PictureCells candidate;
  copy_cells(candidate, canvas_cells());
  const IdfViewLimits limits = current_limits();
  WriteReport report;
  fitted = encode(candidate, edited.format, edited.sauce, limits, report, bytes);
  if (!fitted) {
    last_keep_worked = false;
    return false;
  }
  if (!KeepPictureFile(bytes)) {
    last_keep_worked = false;
    return false;
  }
  copy_cells(in_file, candidate);
  in_file_limits = limits;
  last_keep_worked = true;
  wrote_once = true;
  last_report = report;
  last_bytes = bytes.size();
  last_cells = drawn_cells(candidate);
  return true;
}

bool file_holds_canvas() {
  return last_keep_worked && same_cells(in_file, canvas_cells()) &&
         same_limits(in_file_limits, current_limits());
}

// The text of an errno, without the locale (async-signal-safe).
const char* error_text(int error) {
#ifdef __GLIBC__
  const char* text = strerrordesc_np(error);
#else
  // musl's (the web page's C library) reads a fixed table: no locale, no allocation.
  const char* text = std::strerror(error);
#endif
  return text ? text : "unknown error";
}

void update_title() {
  if (!edited.open) return;
  FixedLine line;
  const char* path = KeptPath();
  const char* slash = std::strrchr(path, '/');
  line.AddName(slash ? slash + 1 : path);
  if (edited.read_only) {
    line.Add(" (read-only)");
  } else if (!last_keep_worked) {
    line.Add(": not kept: ");
    line.Add(error_text(KeepErrno()));
  }
  // What the keeping cannot keep of the file (its owner, its other links ...), or a read-only
  // file that only root's keeping writes over.
  if (const char* notice = PictureFileNotice(); !edited.read_only && notice[0] != '\0') {
    line.Add(" (");
    line.Add(notice);
    line.Add(")");
  }
  SetKeepingTitle(line.View());
}

// Hooks for the backends.

bool picture_changed() {
  if (same_cells(looked_at, canvas_cells()) && same_limits(looked_at_limits, current_limits()))
    return false;
  copy_cells(looked_at, canvas_cells());
  looked_at_limits = current_limits();
  return true;
}

void keep_now() {
  if (edited.read_only || file_holds_canvas()) return;
  bool encoded_now = false;
  std::span<const std::uint8_t> bytes;
  keep_canvas(encoded_now, bytes);
  update_title();
}

void finish_once() {
  if (finished) return;
  finished = 1;
  report_line.Clear();
  if (edited.read_only) {
    report_line.Add(edited.program.data());
    report_line.Add(": ");
    report_line.AddName(edited.path);
    report_line.Add(same_cells(in_file, canvas_cells()) ? " was opened read-only: not kept"
                                                        : " was opened read-only: the changes were "
                                                          "not kept");
    return;
  }
  if (file_holds_canvas()) {
    if (wrote_once && edited.untitled) {
      add_untitled_kept(report_line, KeptPath());
    } else if (wrote_once) {
      add_kept(report_line, KeptPath());
      add_moved_note(report_line);
    } else if (!edited.untitled) {  // an untitled session that drew nothing has nothing to say
      report_line.Add(edited.program.data());
      report_line.Add(": ");
      report_line.AddName(edited.path);
      report_line.Add(edited.existed ? " unchanged" : " not made: nothing was drawn");
    }
    return;
  }
  bool encoded_now = false;
  std::span<const std::uint8_t> bytes;
  if (keep_canvas(encoded_now, bytes)) {
    if (edited.untitled) {
      add_untitled_kept(report_line, KeptPath());
    } else {
      add_kept(report_line, KeptPath());
      add_moved_note(report_line);
    }
    return;
  }
  const int error = KeepErrno();
  report_line.Add(edited.program.data());
  report_line.Add(": ");
  report_line.AddName(KeptPath());
  report_line.Add(" could not be kept (");
  report_line.Add(error_text(error));
  report_line.Add(")");
  exit_code_after = 1;
  // The bytes the keeping could not put in place go to the recovery file.
  const char* recovery = nullptr;
  if (encoded_now && WriteRecoveryFile(bytes, recovery)) {
    report_line.Add("; the picture is in ");
    report_line.AddName(recovery);
  } else {
    report_line.Add(", nor a recovery file (");
    report_line.Add(error_text(KeepErrno()));
    report_line.Add("): the picture is lost");
  }
}

// Every signal is held off until the keeping is done: a second signal that came during it (the
// shell's hang-up right after the terminal's, a SIGTERM then a SIGHUP) would otherwise end the
// program halfway through the keep, the picture lost and a temporary left behind. They are taken
// once it is done, and see it finished.
void finish() {
  sigset_t all, before;
  sigfillset(&all);
  sigprocmask(SIG_BLOCK, &all, &before);
  finish_once();
  sigprocmask(SIG_SETMASK, &before, nullptr);
}

void report() {
  if (reported || !finished || report_line.size == 0) return;
  reported = 1;
  report_line.Add("\n");
  const char* at = report_line.text.data();
  std::size_t left = report_line.size;
  while (left > 0) {
    const ssize_t n = write(STDERR_FILENO, at, left);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    at += n;
    left -= static_cast<std::size_t>(n);
  }
}

std::string today() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  char date[16];
  std::strftime(date, sizeof date, "%Y%m%d", &local);
  return date;
}

void set_program(std::string_view program) {
  std::size_t n = std::min(program.size(), edited.program.size() - 1);
  std::memcpy(edited.program.data(), program.data(), n);
  edited.program[n] = '\0';
}

// Reads the file's bytes into named, and decodes what only this program's own readers read.
bool read_named(std::string_view program, const std::string& path, bool read_only,
                std::string& error) {
  edited = EditedPicture{};
  set_program(program);
  const auto format = FormatOfName(path);
  if (!format || *format == PictureFormat::kPng) {
    error = path + ": not a picture it reads";
    return false;
  }
  PictureOpening opening;
  if (!OpenPictureFile(path, read_only, opening, error)) return false;
  edited.open = true;
  edited.path = path;
  edited.format = *format;
  edited.read_only = read_only;
  edited.existed = opening.exists;
  edited.file = std::move(opening.bytes);
  edited.picture = SplitSauce(edited.file, edited.sauce);
  if (edited.format == PictureFormat::kBin && !edited.sauce.present)
    edited.sauce = NewSauceRecord(today());
  const char* why = nullptr;
  decoded = PictureCells{};
  if (edited.existed && edited.format == PictureFormat::kBin &&
      !ReadBinPicture(edited.picture, edited.sauce, decoded, why)) {
    error = path + ": " + why;
    ClosePictureFile();
    edited.open = false;
    return false;
  }
  if (edited.existed && edited.format == PictureFormat::kXbin &&
      !ReadXbinPicture(edited.picture, decoded, why)) {
    error = path + ": " + why;
    ClosePictureFile();
    edited.open = false;
    return false;
  }
  return true;
}

// The picture onto the canvas: .ans, .asc and .idf read there as Alt-L reads them (the .ans through
// all 300 rows), .bin and .xb as decoded at the start.
void put_on_canvas() {
  if (!edited.existed) return;
  switch (edited.format) {
    case PictureFormat::kAnsi:
    case PictureFormat::kAscii: LoadAnsiBytes(edited.picture); break;
    case PictureFormat::kIdf: LoadIdfBytes(edited.picture); break;
    case PictureFormat::kBin:
    case PictureFormat::kXbin:
      for (int column = 0; column < kCanvasColumns; ++column) {
        for (int row = 0; row < kPictureRows; ++row) Canvas[column][row] = decoded[column][row];
      }
      break;
    case PictureFormat::kPng: break;
  }
  ViewTop = 0;
}

// The canvas in format as --write writes it.
bool encode_canvas(PictureFormat format, WriteReport& report,
                   std::span<const std::uint8_t>& bytes) {
  SauceRecord sauce = edited.sauce;
  if (format == PictureFormat::kBin && !sauce.present) sauce = NewSauceRecord(today());
  return encode(Canvas, format, sauce, current_limits(), report, bytes);
}

// untitled-YYYYMMDD-HHMMSS.ans in folder, with -N added when taken; "" when none is free.
std::string untitled_name(const std::string& folder) {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  char stamp[32];
  std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &local);
  for (int n = 0; n < 100; ++n) {
    const std::string path =
        folder + "/untitled-" + stamp + (n == 0 ? "" : "-" + std::to_string(n)) + ".ans";
    struct stat st {};
    if (lstat(path.c_str(), &st) != 0 && errno == ENOENT) return path;
  }
  return "";
}

}  // namespace

bool PrepareUntitledPicture(std::string_view program) {
  std::string error;
  for (const std::string& folder : {StateFolder(), TemporaryFolder()}) {
    if (folder.empty() || MakeFolders(folder) != 0) continue;
    const std::string path = untitled_name(folder);
    if (!path.empty() && read_named(program, path, false, error)) {
      edited.untitled = true;
      return true;
    }
  }
  return false;
}

bool PrepareNamedPicture(std::string_view program, const std::string& path, bool read_only,
                         std::string& error) {
  return read_named(program, path, read_only, error);
}

void OpenNamedPicture() {
  if (!edited.open) return;
  put_on_canvas();
  copy_cells(in_file, canvas_cells());
  copy_cells(looked_at, canvas_cells());
  in_file_limits = looked_at_limits = current_limits();
  last_keep_worked = true;
  update_title();
  SetKeepingHooks({picture_changed, keep_now, finish, report});
}

void KeepNamedPicture() {
  if (edited.open) finish();
}

int FinishNamedPicture() {
  if (!edited.open) return 0;
  finish();
  return exit_code_after;
}

bool EncodeCanvas(PictureFormat format, std::span<const std::uint8_t>& bytes) {
  WriteReport report;
  return encode_canvas(format, report, bytes);
}

int ConvertPicture(const CommandLine& line, std::string_view program) {
  const std::string name(program);
  const auto format = FormatOfName(line.output);
  std::string error;
  if (line.picture) {
    if (!read_named(program, *line.picture, true, error)) {
      SayOnStandardError(name + ": " + error);
      return 1;
    }
    if (!edited.existed) {
      SayOnStandardError(name + ": " + *line.picture + ": No such file or directory");
      return 1;
    }
    put_on_canvas();
    ClosePictureFile();
  }
  std::vector<std::uint8_t> bytes;
  WriteReport report;
  if (*format == PictureFormat::kPng) {
    ConsoleFont font;
    std::string note;
    if (!LoadChosenConsoleFont(std::getenv(kConsoleFontVariable), kDefaultConsoleFont, font, error,
                               note)) {
      SayOnStandardError(name + ": " + error);
      return 1;
    }
    if (!note.empty()) SayOnStandardError(name + ": " + note);
    if (!WritePngPicture(Canvas, font, line.scale, bytes, error)) {
      SayOnStandardError(name + ": " + line.output + ": " + error);
      return 1;
    }
  } else {
    std::span<const std::uint8_t> written;
    if (!encode_canvas(*format, report, written)) {
      SayOnStandardError(name + ": " + line.output +
                         ": the picture does not fit the format's buffer");
      return 1;
    }
    bytes.assign(written.begin(), written.end());
  }
  if (!WriteWholeFile(line.output, bytes, error)) {
    SayOnStandardError(name + ": " + error);
    return 1;
  }
  FixedLine done;
  done.Add(name);
  done.Add(": wrote ");
  done.AddName(line.output);
  done.Add(": ");
  done.AddCount(drawn_cells(Canvas), "cell", "cells");
  done.Add(" in ");
  done.AddCount(std::max(PictureHeight(Canvas), 1), "row", "rows");
  done.Add(", ");
  done.AddCount(static_cast<long long>(bytes.size()), "byte", "bytes");
  add_losses(done, *format, report);
  std::fprintf(stderr, "%s\n", done.text.data());
  return 0;
}

// The encodes run over one static buffer as the program's own keeping does, so that neither pays
// for memory; the keeps go through the same open and keep calls as the program's, one format's
// file at a time.
#include "bench/keeping_measures.h"

#include <fcntl.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <ctime>

#include "bench/process_measures.h"
#include "formats/picture_writer.h"
#include "formats/sauce.h"
#include "platform/host/picture_file.h"

namespace bench {

namespace {

std::array<std::uint8_t, kMostPictureBytes> encoded;

// The header a new .idf gets: the editor's usual view limits.
constexpr IdfViewLimits kViewLimits{0, 0, 79, 21};

SauceRecord record_of_today() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  char date[16];
  std::strftime(date, sizeof date, "%Y%m%d", &local);
  return NewSauceRecord(date);
}

// Encodes into encoded; the bytes, empty when they did not fit.
std::span<const std::uint8_t> encode(const PictureCells& cells, PictureFormat format,
                                     const SauceRecord& sauce) {
  WriteReport report;
  ByteSink sink{encoded};
  if (!WritePicture(format, cells, kViewLimits, sauce, sink, report)) return {};
  return sink.Written();
}

SauceRecord sauce_for(PictureFormat format) {
  return format == PictureFormat::kBin ? record_of_today() : SauceRecord{};
}

// What KeepPictureFile does to the file, without its two fsyncs: a sibling made, written, given
// its mode, looked at, closed, renamed over the file. 0, or the errno.
int write_unflushed(const std::string& target, std::span<const std::uint8_t> bytes) {
  const std::string temporary = target + ".unflushed.tmp";
  const int fd = open(temporary.c_str(), O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC, 0600);
  if (fd < 0) return errno;
  std::size_t done = 0;
  int error = 0;
  while (done < bytes.size() && error == 0) {
    const ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
    if (n <= 0) {
      error = n < 0 ? errno : EIO;
    } else {
      done += static_cast<std::size_t>(n);
    }
  }
  struct stat st {};
  if (error == 0 && (fchmod(fd, 0644) != 0 || fstat(fd, &st) != 0)) error = errno;
  if (close(fd) != 0 && error == 0) error = errno;
  if (error == 0 && rename(temporary.c_str(), target.c_str()) != 0) error = errno;
  if (error != 0) unlink(temporary.c_str());
  return error;
}

double ms_since(std::int64_t start_us) {
  return static_cast<double>(NowUs() - start_us) / 1000.0;
}

}  // namespace

std::vector<std::uint8_t> EncodePicture(const PictureCells& cells, PictureFormat format) {
  const std::span<const std::uint8_t> bytes = encode(cells, format, sauce_for(format));
  return {bytes.begin(), bytes.end()};
}

bool MeasureKeepCosts(const std::filesystem::path& folder, const PictureCells& cells, int encodes,
                      int keeps, std::vector<FormatKeepFigures>& figures, std::string& why) {
  struct Kind {
    const char* extension;
    PictureFormat format;
  };
  constexpr std::array<Kind, 5> kinds = {{{".ans", PictureFormat::kAnsi},
                                          {".asc", PictureFormat::kAscii},
                                          {".idf", PictureFormat::kIdf},
                                          {".bin", PictureFormat::kBin},
                                          {".xb", PictureFormat::kXbin}}};
  figures.clear();
  for (const Kind& kind : kinds) {
    FormatKeepFigures f;
    f.extension = kind.extension;
    const SauceRecord sauce = sauce_for(kind.format);
    // The first encode warms the caches and gives the size.
    f.bytes = encode(cells, kind.format, sauce).size();
    if (f.bytes == 0) {
      why = std::string(kind.extension) + ": the picture did not fit the writer's buffer";
      return false;
    }
    for (int i = 0; i < encodes; ++i) {
      const std::int64_t start = NowUs();
      encode(cells, kind.format, sauce);
      f.encode_us.Add(static_cast<double>(NowUs() - start));
    }

    const std::string kept = (folder / ("kept" + f.extension)).string();
    const std::string unflushed = (folder / ("unflushed" + f.extension)).string();
    std::filesystem::remove(kept);
    PictureOpening opening;
    if (!OpenPictureFile(kept, false, opening, why)) return false;
    // One keep first, uncounted: it makes the file, as a new picture's first keep does.
    for (int i = -1; i < keeps; ++i) {
      const std::int64_t start = NowUs();
      const std::span<const std::uint8_t> bytes = encode(cells, kind.format, sauce);
      const std::int64_t encoded_at = NowUs();
      if (!KeepPictureFile(bytes)) {
        why = kept + ": " + std::strerror(KeepErrno());
        ClosePictureFile();
        return false;
      }
      const double whole = ms_since(start), write = ms_since(encoded_at);
      const std::int64_t unflushed_at = NowUs();
      if (const int error = write_unflushed(unflushed, bytes); error != 0) {
        why = unflushed + ": " + std::strerror(error);
        ClosePictureFile();
        return false;
      }
      if (i < 0) continue;
      f.keep_ms.Add(whole);
      f.write_ms.Add(write);
      f.unflushed_ms.Add(ms_since(unflushed_at));
    }
    ClosePictureFile();
    // Each keep went to the file opened, none to a NAME-N beside it.
    if (std::filesystem::file_size(kept) != f.bytes ||
        std::filesystem::exists(folder / ("kept-1" + f.extension))) {
      why = kept + ": the keeps did not end in it";
      return false;
    }
    figures.push_back(std::move(f));
  }
  return true;
}

ReplacementWatch::ReplacementWatch(const std::filesystem::path& folder, std::string name)
    : name_(std::move(name)) {
  fd_ = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  if (fd_ >= 0 && inotify_add_watch(fd_, folder.c_str(), IN_MOVED_TO) < 0) {
    close(fd_);
    fd_ = -1;
  }
}

ReplacementWatch::~ReplacementWatch() {
  if (fd_ >= 0) close(fd_);
}

int ReplacementWatch::Count() {
  alignas(inotify_event) char buffer[4096];
  for (;;) {
    const ssize_t n = fd_ < 0 ? -1 : read(fd_, buffer, sizeof buffer);
    if (n <= 0) break;
    for (ssize_t at = 0; at < n;) {
      const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
      if (event->len > 0 && name_ == event->name) ++count_;
      at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
    }
  }
  return count_;
}

}  // namespace bench

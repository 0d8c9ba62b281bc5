// The page's side of files. The page's script calls in through the exported functions below while
// the program sleeps between its steps (Asyncify has put its stack aside), so they never run in
// the middle of a command.
#include "platform/web/web_files.h"

#include <emscripten.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <span>
#include <string>
#include <vector>

#include "platform/host/keeping.h"
#include "platform/host/picture_file.h"
#include "platform/web/page_names.h"

// The page's side, in page_script.js: the browser's storage of the kept picture, and the drops,
// the file chooser, the download buttons and the page going away.
extern "C" {
// The size of the picture the browser's storage holds, or -1.
int web_stored_size();
void web_stored_copy(std::uint8_t* to, int size);
// Into the browser's storage; a refusal is said on the bar.
void web_store(const std::uint8_t* from, int size);
void web_start_files();
}

namespace {

// What the last stored keeping was: the keeping replaces the file whole, so a new one has another
// inode or time.
struct FileStamp {
  ino_t inode = 0;
  std::int64_t modified_ns = -1;
  off_t size = -1;
  bool operator==(const FileStamp&) const = default;
};
FileStamp stored;

std::optional<FileStamp> stamp_of(const char* path) {
  struct stat status {};
  if (stat(path, &status) != 0 || !S_ISREG(status.st_mode)) return std::nullopt;
  return FileStamp{status.st_ino,
                   std::int64_t{status.st_mtim.tv_sec} * 1'000'000'000 + status.st_mtim.tv_nsec,
                   status.st_size};
}

std::vector<std::uint8_t> incoming;  // a dropped file's name, a NUL and its bytes
std::string add_error;               // why the last file was not added

}  // namespace

extern "C" {

// Room for a file of size bytes whose name takes name_bytes (UTF-8), or null.
EMSCRIPTEN_KEEPALIVE std::uint8_t* tesserae_file_buffer(int name_bytes, int size) {
  if (name_bytes < 0 || size < 0 || static_cast<std::uint64_t>(size) > kMostPictureFileBytes)
    return nullptr;
  incoming.assign(static_cast<std::size_t>(name_bytes) + 1 + static_cast<std::size_t>(size), 0);
  return incoming.data();
}

// The file in tesserae_file_buffer into the program's folder: null, or why not.
EMSCRIPTEN_KEEPALIVE const char* tesserae_add_file(int name_bytes, int size) {
  if (name_bytes < 0 || size < 0 ||
      incoming.size() != static_cast<std::size_t>(name_bytes) + 1 + static_cast<std::size_t>(size))
    return "the page lost its bytes";
  const std::string_view given(reinterpret_cast<const char*>(incoming.data()),
                               static_cast<std::size_t>(name_bytes));
  const std::optional<std::string> name = PageFileName(given);
  if (!name) return "the name is not a plain file name";
  const std::string path = std::string(kWebPictureFolder) + "/" + *name;
  struct stat status {};
  if (stat(path.c_str(), &status) == 0 && !S_ISREG(status.st_mode)) return "a folder has that name";
  const std::span<const std::uint8_t> bytes(incoming.data() + name_bytes + 1,
                                            static_cast<std::size_t>(size));
  const bool written = WriteWholeFile(path, bytes, add_error);
  incoming.clear();
  incoming.shrink_to_fit();
  return written ? nullptr : add_error.c_str();
}

EMSCRIPTEN_KEEPALIVE void tesserae_keep_now() {
  KeepNow();
  StoreKeptWebPicture();
}

}  // extern "C"

const char* RestoreWebPicture() {
  // The page's file system starts with a mask of 0777, so the keeping would make its file with no
  // permissions at all, unreadable when the page next stores or opens it.
  umask(022);
  mkdir("/kept", 0755);
  const int size = web_stored_size();
  if (size >= 0 && static_cast<std::uint64_t>(size) <= kMostPictureFileBytes) {
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(size));
    web_stored_copy(bytes.data(), size);
    std::string error;
    if (WriteWholeFile(kWebKeptPicture, bytes, error)) {
      if (const auto stamp = stamp_of(kWebKeptPicture)) stored = *stamp;
    }
  }
  return kWebKeptPicture;
}

void StartWebFiles() {
  web_start_files();
}

void StoreKeptWebPicture() {
  const std::optional<FileStamp> now = stamp_of(kWebKeptPicture);
  if (!now || *now == stored) return;
  std::vector<std::uint8_t> bytes(static_cast<std::size_t>(now->size));
  const int fd = open(kWebKeptPicture, O_RDONLY);
  if (fd < 0) return;
  const ssize_t n = read(fd, bytes.data(), bytes.size());
  close(fd);
  if (n != static_cast<ssize_t>(bytes.size())) return;
  // A storage that refused this keeping (the bar says so) is asked again at the next one, not at
  // every wait.
  web_store(bytes.data(), static_cast<int>(bytes.size()));
  stored = *now;
}

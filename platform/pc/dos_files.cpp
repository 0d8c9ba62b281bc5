// The DOS directory search and file reading over the host file system. Host names are UTF-8 and
// case-sensitive; the program's are CP437 and, as on DOS, case-insensitive: names are converted
// both ways and each part of a typed path is looked up in its directory.
#include "platform/pc/dos_files.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <optional>
#include <string>
#include <vector>

#include "platform/cp437.h"

std::uint16_t SearchStatus = 0;

namespace {

std::uint16_t pending_error = 0;

void fail(std::uint16_t code) {
  pending_error = code;
}

std::uint16_t dos_code_for(int host_errno) {
  switch (host_errno) {
    case ENOENT:
      return kDosFileNotFound;
    case ENOTDIR:
    case ENAMETOOLONG:
    case ELOOP:
      return kDosPathNotFound;
    case EMFILE:
    case ENFILE:
      return kDosTooManyOpenFiles;
    default:
      return kDosAccessDenied;
  }
}

bool is_separator(char c) {
  return c == '\\' || c == '/';
}

// DOS compares names with ASCII letters folded to upper case; everything else as it stands.
std::string upper_case_ascii(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return out;
}

// A host name as DOS shows it: CP437 (a character without a CP437 form as the placeholder byte),
// letters upper-cased.
std::string dos_name_of(std::string_view host_name) {
  return upper_case_ascii(Utf8ToCp437(host_name));
}

// The host name in directory host_dir that a CP437 name part stands for: the first in byte order of
// the names that show as it, or the part itself in UTF-8 when none does (the host then reports
// why).
std::string host_name_in(const std::string& host_dir, std::string_view part) {
  const std::string wanted = upper_case_ascii(part);
  std::optional<std::string> best;
  if (DIR* dir = opendir(host_dir.c_str())) {
    while (const dirent* e = readdir(dir)) {
      const std::string_view name = e->d_name;
      if (name == "." || name == "..") continue;
      if (dos_name_of(name) != wanted) continue;
      if (!best || name < *best) best = std::string(name);
    }
    closedir(dir);
  }
  return best ? *best : Cp437ToUtf8(part);
}

// The host path of a CP437 path, or nullopt for a name that no host file can have.
std::optional<std::string> resolve_path(std::string_view dos_path) {
  if (dos_path.find('\0') != std::string_view::npos) return std::nullopt;
  std::string host = !dos_path.empty() && is_separator(dos_path.front()) ? "/" : "";
  std::size_t start = 0;
  while (start < dos_path.size()) {
    std::size_t end = start;
    while (end < dos_path.size() && !is_separator(dos_path[end])) ++end;
    const std::string_view part = dos_path.substr(start, end - start);
    start = end + 1;
    if (part.empty()) continue;
    const std::string dir = host.empty() ? "." : host;
    const std::string name =
        part == "." || part == ".." ? std::string(part) : host_name_in(dir, part);
    if (!host.empty() && host.back() != '/') host += '/';
    host += name;
  }
  return host.empty() ? std::optional<std::string>(".") : host;
}

// DOS-style wildcards on CP437 names: '?' one character, '*' any run of characters.
bool mask_matches(std::string_view mask, std::string_view name) {
  if (mask == "*.*") return true;
  std::size_t m = 0, n = 0, star = std::string_view::npos, star_n = 0;
  while (n < name.size()) {
    if (m < mask.size() && (mask[m] == '?' || mask[m] == name[n])) {
      ++m;
      ++n;
    } else if (m < mask.size() && mask[m] == '*') {
      star = m++;
      star_n = n;
    } else if (star != std::string_view::npos) {
      m = star + 1;
      n = ++star_n;
    } else {
      return false;
    }
  }
  while (m < mask.size() && mask[m] == '*') ++m;
  return m == mask.size();
}

// DOS packs a time stamp as date (year - 1980, month, day) and time (hours, minutes, seconds / 2);
// stamps before 1980 show as its first day.
std::uint32_t dos_time_of(std::time_t t) {
  std::tm local{};
  if (localtime_r(&t, &local) == nullptr || local.tm_year < 80) return (1u << 5 | 1u) << 16;
  const auto year = static_cast<std::uint32_t>(std::min(local.tm_year - 80, 127));
  const auto date = year << 9 | static_cast<std::uint32_t>(local.tm_mon + 1) << 5 |
                    static_cast<std::uint32_t>(local.tm_mday);
  const auto time = static_cast<std::uint32_t>(local.tm_hour) << 11 |
                    static_cast<std::uint32_t>(local.tm_min) << 5 |
                    static_cast<std::uint32_t>(local.tm_sec / 2);
  return date << 16 | time;
}

struct FoundEntry {
  std::string dos_name;
  std::string host_name;  // breaks ties between names that show alike
  std::uint8_t attribute;
  std::uint32_t time;
  std::uint32_t size;
};

// The matches of the running search; the transfer area holds its serial number and the place.
std::vector<FoundEntry> found;
std::uint32_t search_serial = 0;

FoundEntry describe_entry(const std::string& host_dir, const std::string& host_name) {
  const std::string path = host_dir + "/" + host_name;
  struct stat st {};
  // A dangling link is listed as the plain file it names.
  if (stat(path.c_str(), &st) != 0 && lstat(path.c_str(), &st) != 0) st = {};
  std::uint8_t attribute = S_ISDIR(st.st_mode) ? kAttrDirectory : kAttrArchive;
  if ((st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0) attribute |= kAttrReadOnly;
  if (host_name.front() == '.' && host_name != "." && host_name != "..") attribute |= kAttrHidden;
  const auto size = S_ISDIR(st.st_mode)       ? 0
                    : st.st_size > 0xFFFFFFFF ? 0xFFFFFFFFu
                                              : static_cast<std::uint32_t>(st.st_size);
  return {dos_name_of(host_name), host_name, attribute, dos_time_of(st.st_mtime), size};
}

void put_place(DirEntry& entry, std::uint32_t serial, std::uint32_t index) {
  std::memcpy(entry.reserved.data(), &serial, 4);
  std::memcpy(entry.reserved.data() + 4, &index, 4);
}

void fill_entry(DirEntry& entry, std::uint32_t index) {
  if (index >= found.size()) {
    SearchStatus = kDosNoMoreFiles;
    return;
  }
  const FoundEntry& f = found[index];
  entry.attribute = f.attribute;
  entry.time = f.time;
  entry.size = f.size;
  entry.name.fill('\0');
  const std::size_t length = std::min(f.dos_name.size(), entry.name.size() - 1);
  std::memcpy(entry.name.data(), f.dos_name.data(), length);
  put_place(entry, search_serial, index + 1);
  SearchStatus = 0;
}

// One host read into the buffer: the bytes read, 0 at the end of the file, -1 on a failure.
ssize_t refill_buffer(DosFile& file) {
  ssize_t n;
  do {
    n = read(file.handle, file.buffer.data(), file.buffer.size());
  } while (n < 0 && errno == EINTR);
  file.buffer_next = 0;
  file.buffer_used = n > 0 ? static_cast<std::size_t>(n) : 0;
  return n;
}

}  // namespace

void FindFirstEntry(std::string_view mask, std::uint8_t attributes, DirEntry& entry) {
  found.clear();
  ++search_serial;
  put_place(entry, search_serial, 0);

  std::size_t cut = mask.size();
  while (cut > 0 && !is_separator(mask[cut - 1])) --cut;
  const std::string pattern = upper_case_ascii(mask.substr(cut));
  const std::string_view dir_part = mask.substr(0, cut);
  const auto host_dir = dir_part.empty() ? std::optional<std::string>(".") : resolve_path(dir_part);
  DIR* dir = host_dir ? opendir(host_dir->c_str()) : nullptr;
  if (dir == nullptr) {
    SearchStatus = kDosPathNotFound;
    return;
  }

  // DOS lists "." and ".." in every directory but the root.
  struct stat here {
  }, root{};
  const bool is_root = stat(host_dir->c_str(), &here) == 0 && stat("/", &root) == 0 &&
                       here.st_dev == root.st_dev && here.st_ino == root.st_ino;
  std::vector<FoundEntry> entries;
  while (const dirent* e = readdir(dir)) {
    const std::string name = e->d_name;
    if ((name == "." || name == "..") && is_root) continue;
    entries.push_back(describe_entry(*host_dir, name));
  }
  closedir(dir);

  const auto rank = [](const FoundEntry& f) {
    return f.host_name == "." ? 0 : f.host_name == ".." ? 1 : 2;
  };
  std::sort(entries.begin(), entries.end(), [&](const FoundEntry& a, const FoundEntry& b) {
    if (rank(a) != rank(b)) return rank(a) < rank(b);
    if (a.dos_name != b.dos_name) return a.dos_name < b.dos_name;
    return a.host_name < b.host_name;
  });
  constexpr std::uint8_t kSelectable = kAttrHidden | kAttrSystem | kAttrDirectory;
  for (FoundEntry& f : entries) {
    if ((f.attribute & kSelectable & ~attributes) != 0) continue;
    if (!mask_matches(pattern, f.dos_name)) continue;
    found.push_back(std::move(f));
  }
  fill_entry(entry, 0);
}

void FindNextEntry(DirEntry& entry) {
  std::uint32_t serial, index;
  std::memcpy(&serial, entry.reserved.data(), 4);
  std::memcpy(&index, entry.reserved.data() + 4, 4);
  if (serial != search_serial) {
    SearchStatus = kDosNoMoreFiles;
    return;
  }
  fill_entry(entry, index);
}

void OpenExisting(DosFile& file, std::string_view name) {
  CloseFile(file);
  file = DosFile{};
  const auto path = name.empty() ? std::nullopt : resolve_path(name);
  if (!path) {
    fail(kDosFileNotFound);
    return;
  }
  // Read-only access, so that a read-only picture loads; O_NONBLOCK so that a FIFO cannot hang
  // the program before fstat has seen what it is.
  const int fd = open(path->c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) {
    fail(dos_code_for(errno));
    return;
  }
  struct stat st {};
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    close(fd);
    fail(kDosAccessDenied);
    return;
  }
  file.handle = fd;
  file.size = static_cast<std::uint64_t>(st.st_size);
  // The first read happens now: a file that cannot be read is one that cannot be opened.
  if (refill_buffer(file) < 0) {
    close(fd);
    file = DosFile{};
    fail(kDosAccessDenied);
  }
}

void ReadByte(DosFile& file, std::uint8_t& byte) {
  byte = 0;
  if (file.handle < 0) {
    fail(kDosFileNotOpen);
    return;
  }
  if (file.buffer_next == file.buffer_used && refill_buffer(file) <= 0) {
    fail(kDosReadError);
    return;
  }
  byte = file.buffer[file.buffer_next++];
  ++file.position;
}

void ReadExact(DosFile& file, std::span<std::uint8_t> bytes) {
  std::fill(bytes.begin(), bytes.end(), std::uint8_t{0});
  if (file.handle < 0) {
    fail(kDosFileNotOpen);
    return;
  }
  std::size_t done = 0;
  while (done < bytes.size()) {
    if (file.buffer_next == file.buffer_used && refill_buffer(file) <= 0) {
      fail(kDosReadError);
      return;
    }
    const std::size_t take = std::min(bytes.size() - done, file.buffer_used - file.buffer_next);
    std::memcpy(bytes.data() + done, file.buffer.data() + file.buffer_next, take);
    file.buffer_next += take;
    file.position += take;
    done += take;
  }
}

bool AtEndOfFile(const DosFile& file) {
  return file.handle < 0 || file.position >= file.size;
}

void CloseFile(DosFile& file) {
  if (file.handle >= 0) close(file.handle);
  file.handle = -1;
}

std::uint16_t LastIoError() {
  const std::uint16_t code = pending_error;
  pending_error = 0;
  return code;
}

// Host names are UTF-8 and case-sensitive; the program's are CP437 and, as on DOS,
// case-insensitive: names are converted both ways and each part of a typed path is looked up in its
// directory.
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
#include <utility>
#include <vector>

#include "platform/pc/cp437.h"

std::uint16_t SearchStatus = 0;

namespace {

std::uint16_t pending_error = 0;

void fail(std::uint16_t code) {
  pending_error = code;
}

std::uint16_t dos_code_for(int host_errno) {
  switch (host_errno) {
    case ENOENT: return kDosFileNotFound;
    case ENOTDIR:
    case ENAMETOOLONG:
    case ELOOP: return kDosPathNotFound;
    case EMFILE:
    case ENFILE: return kDosTooManyOpenFiles;
    default: return kDosAccessDenied;
  }
}

bool is_separator(char c) {
  return c == '\\' || c == '/';
}

// A host name as DOS shows it, into out: CP437 (a character without a CP437 form as the
// placeholder byte), ASCII letters upper-cased.
void dos_name_into(std::string_view host_name, std::string& out) {
  // Most host names are ASCII, which CP437 holds as it stands: a search of a huge directory spends
  // its time here.
  const bool ascii = std::all_of(host_name.begin(), host_name.end(),
                                 [](char c) { return static_cast<std::uint8_t>(c) < 0x80; });
  if (ascii) {
    out.assign(host_name);
  } else {
    Utf8ToCp437(host_name, out);
  }
  for (char& c : out) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
}

// The letters code page 437 has in both cases, as {small, capital}; its Greek sigmas and phis are
// such pairs too. The other letters (a with a grave accent, the sharp s, ...) have no capital in
// the code page and compare as they stand.
constexpr std::pair<std::uint8_t, std::uint8_t> kCasePairs[] = {
    {0x87, 0x80},  // c cedilla
    {0x81, 0x9A},  // u diaeresis
    {0x82, 0x90},  // e acute
    {0x84, 0x8E},  // a diaeresis
    {0x86, 0x8F},  // a ring
    {0x91, 0x92},  // ae
    {0x94, 0x99},  // o diaeresis
    {0xA4, 0xA5},  // n tilde
    {0xE5, 0xE4},  // sigma
    {0xED, 0xE8},  // phi
};

// DOS compares names without regard to case: each letter that has a capital as that capital.
constexpr std::array<std::uint8_t, 256> kFolded = [] {
  std::array<std::uint8_t, 256> folded{};
  for (int b = 0; b < 256; ++b) {
    folded[b] = static_cast<std::uint8_t>(b >= 'a' && b <= 'z' ? b - 'a' + 'A' : b);
  }
  for (const auto& [small, capital] : kCasePairs) folded[small] = capital;
  return folded;
}();

char fold_case(char c) {
  return static_cast<char>(kFolded[static_cast<std::uint8_t>(c)]);
}

std::string folded(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = fold_case(c);
  return out;
}

bool same_folded(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return fold_case(x) == fold_case(y);
         });
}

// The host name in directory host_dir that a CP437 name part stands for: the first in byte order of
// the names that show as it, whatever the case, or the part itself in UTF-8 when none does (the
// host then reports why).
std::string host_name_in(const std::string& host_dir, std::string_view part) {
  std::optional<std::string> best;
  std::string shown;
  if (DIR* dir = opendir(host_dir.c_str())) {
    while (const dirent* e = readdir(dir)) {
      const std::string_view name = e->d_name;
      if (name == "." || name == "..") continue;
      dos_name_into(name, shown);
      if (!same_folded(shown, part)) continue;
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

// DOS-style wildcards on CP437 names: '?' one character, '*' any run of characters; the mask
// comes folded, the name is folded here.
bool mask_matches(std::string_view mask, std::string_view name) {
  if (mask == "*.*") return true;
  std::size_t m = 0, n = 0, star = std::string_view::npos, star_n = 0;
  while (n < name.size()) {
    if (m < mask.size() && (mask[m] == '?' || mask[m] == fold_case(name[n]))) {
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

// A search reads the directory in passes and holds only the next kSearchWindow matches in name
// order: a directory of a million files costs a million readdir calls, not a million entries in
// memory. A caller that goes on past the window gets a new pass for the matches after the last one.
struct Match {
  int rank = 0;           // "." first, ".." second, every other name after them
  std::string dos_name;   // as shown
  std::string host_name;  // breaks ties between names that show alike
};

bool comes_before(const Match& a, const Match& b) {
  if (a.rank != b.rank) return a.rank < b.rank;
  if (a.dos_name != b.dos_name) return a.dos_name < b.dos_name;
  return a.host_name < b.host_name;
}

int rank_of(std::string_view host_name) {
  return host_name == "." ? 0 : host_name == ".." ? 1 : 2;
}

// The running search; the transfer area holds its serial number and the place of the next match.
struct Search {
  std::string host_dir;                  // the directory searched, as the host names it
  std::string pattern;                   // the mask's last part, folded
  std::uint8_t attributes = 0;           // the attribute mask
  bool is_root = false;                  // no "." and ".." there
  std::vector<Match> window;             // the matches from place window_start on, sorted
  std::uint32_t window_start = 0;        // the place of window[0] among all the matches
  bool window_is_last = false;           // no match comes after the window
  std::uint32_t end_place = UINT32_MAX;  // the number of matches, once a pass has found the end
};
Search search;
std::uint32_t search_serial = 0;

// Whether the entry is a directory as stat (which follows links) sees it; the directory entry's
// type answers without a stat for everything but links and file systems that do not fill it in.
bool is_directory(DIR* dir, const dirent& e) {
  if (e.d_type != DT_UNKNOWN && e.d_type != DT_LNK) return e.d_type == DT_DIR;
  struct stat st {};
  return fstatat(dirfd(dir), e.d_name, &st, 0) == 0 && S_ISDIR(st.st_mode);
}

// Reads the directory once and fills the window with the first kSearchWindow matches that come
// after `after` (from the start when it is null), kept as a bounded max-heap while reading.
// False when the directory cannot be read.
bool collect_window(const Match* after) {
  std::vector<Match>& heap = search.window;
  heap.clear();
  heap.reserve(kSearchWindow);
  DIR* dir = opendir(search.host_dir.c_str());
  if (dir == nullptr) return false;
  Match candidate;
  const bool directories_selected = (search.attributes & kAttrDirectory) != 0;
  const bool hidden_selected = (search.attributes & kAttrHidden) != 0;
  while (const dirent* e = readdir(dir)) {
    const std::string_view name = e->d_name;
    candidate.rank = rank_of(name);
    if (candidate.rank < 2 && search.is_root) continue;
    // A name that starts with '.' is hidden (the dot entries are not); no entry is a system one.
    if (!hidden_selected && candidate.rank == 2 && name.front() == '.') continue;
    dos_name_into(name, candidate.dos_name);
    if (!mask_matches(search.pattern, candidate.dos_name)) continue;
    candidate.host_name = name;
    if (after != nullptr && !comes_before(*after, candidate)) continue;
    if (heap.size() == kSearchWindow && !comes_before(candidate, heap.front())) continue;
    if (!directories_selected && is_directory(dir, *e)) continue;
    if (heap.size() == kSearchWindow) {
      std::pop_heap(heap.begin(), heap.end(), comes_before);
      std::swap(heap.back(), candidate);
    } else {
      heap.push_back(candidate);
    }
    std::push_heap(heap.begin(), heap.end(), comes_before);
  }
  closedir(dir);
  std::sort_heap(heap.begin(), heap.end(), comes_before);
  search.window_is_last = heap.size() < kSearchWindow;
  return true;
}

// Ends the search's hold on memory: nothing of it stays once its matches are all handed out.
void release_window() {
  std::vector<Match>().swap(search.window);
  search.window_start = 0;
  search.window_is_last = false;
}

// The attribute, time and size of a match, from the host at the moment it is handed out.
void describe(const Match& match, DirEntry& entry) {
  const std::string path = search.host_dir + "/" + match.host_name;
  struct stat st {};
  // A dangling link is listed as the plain file it names.
  if (stat(path.c_str(), &st) != 0 && lstat(path.c_str(), &st) != 0) st = {};
  std::uint8_t attribute = S_ISDIR(st.st_mode) ? kAttrDirectory : kAttrArchive;
  if ((st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0) attribute |= kAttrReadOnly;
  if (match.rank == 2 && match.host_name.front() == '.') attribute |= kAttrHidden;
  entry.attribute = attribute;
  entry.time = dos_time_of(st.st_mtime);
  entry.size = S_ISDIR(st.st_mode)       ? 0
               : st.st_size > 0xFFFFFFFF ? 0xFFFFFFFFu
                                         : static_cast<std::uint32_t>(st.st_size);
  entry.name.fill('\0');
  const std::size_t length = std::min(match.dos_name.size(), entry.name.size() - 1);
  std::memcpy(entry.name.data(), match.dos_name.data(), length);
}

void put_place(DirEntry& entry, std::uint32_t serial, std::uint32_t index) {
  std::memcpy(entry.reserved.data(), &serial, 4);
  std::memcpy(entry.reserved.data() + 4, &index, 4);
}

// Hands out the match at place index, reading the directory again when it lies outside the window
// (before it, for a transfer area that was copied and fell behind, the passes start over).
void fill_entry(DirEntry& entry, std::uint32_t index) {
  if (index < search.window_start) {
    release_window();
  }
  while (index >= search.window_start + search.window.size() && index < search.end_place) {
    if (search.window_is_last) {
      search.end_place = search.window_start + static_cast<std::uint32_t>(search.window.size());
      break;
    }
    std::optional<Match> last;
    if (!search.window.empty()) last = std::move(search.window.back());
    search.window_start += static_cast<std::uint32_t>(search.window.size());
    if (!collect_window(last ? &*last : nullptr)) {
      search.end_place = search.window_start;
      break;
    }
  }
  if (index >= search.end_place) {
    release_window();
    SearchStatus = kDosNoMoreFiles;
    return;
  }
  describe(search.window[index - search.window_start], entry);
  put_place(entry, search_serial, index + 1);
  SearchStatus = 0;
}

// One host read into the buffer: the bytes read, 0 at the end of the file, -1 on a failure.
ssize_t refill_buffer(DosFile& file) {
  if (file.handle == kMemoryHandle) {
    const std::uint64_t from = file.position;
    const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(
        file.buffer.size(),
        file.memory.size() - std::min<std::uint64_t>(from, file.memory.size())));
    if (n > 0) std::memcpy(file.buffer.data(), file.memory.data() + from, n);
    file.buffer_next = 0;
    file.buffer_used = n;
    return static_cast<ssize_t>(n);
  }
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
  release_window();
  ++search_serial;
  put_place(entry, search_serial, 0);

  std::size_t cut = mask.size();
  while (cut > 0 && !is_separator(mask[cut - 1])) --cut;
  const std::string_view dir_part = mask.substr(0, cut);
  const auto host_dir = dir_part.empty() ? std::optional<std::string>(".") : resolve_path(dir_part);
  search.host_dir = host_dir.value_or("");
  search.pattern = folded(mask.substr(cut));
  search.attributes = attributes;
  search.end_place = UINT32_MAX;
  // DOS lists "." and ".." in every directory but the root.
  struct stat here {
  }, root{};
  search.is_root = host_dir && stat(host_dir->c_str(), &here) == 0 && stat("/", &root) == 0 &&
                   here.st_dev == root.st_dev && here.st_ino == root.st_ino;
  if (!host_dir || !collect_window(nullptr)) {
    search.end_place = 0;
    SearchStatus = kDosPathNotFound;
    return;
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

void OpenMemory(DosFile& file, std::span<const std::uint8_t> bytes) {
  CloseFile(file);
  file = DosFile{};
  file.handle = kMemoryHandle;
  file.memory = bytes;
  file.size = bytes.size();
}

void ReadByte(DosFile& file, std::uint8_t& byte) {
  byte = 0;
  if (file.handle == -1) {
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
  if (file.handle == -1) {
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
  return file.handle == -1 || file.position >= file.size;
}

void CloseFile(DosFile& file) {
  if (file.handle >= 0) close(file.handle);
  file.handle = -1;
  file.memory = {};
}

std::uint16_t LastIoError() {
  const std::uint16_t code = pending_error;
  pending_error = 0;
  return code;
}

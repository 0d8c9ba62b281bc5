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

#include "platform/keeping.h"
#include "platform/picture_file.h"
#include "platform/web/page_names.h"

// clang-format off
EM_JS(int, web_stored_size, (), {
  try {
    const text = localStorage.getItem('tesserae.picture');
    return text === null ? -1 : atob(text).length;
  } catch (error) {
    console.warn("tesserae: the browser's storage cannot be read: " + error.message);
    return -1;
  }
});

EM_JS(void, web_stored_copy, (std::uint8_t* to, int size), {
  const bytes = atob(localStorage.getItem('tesserae.picture'));
  for (let i = 0; i < size; i++) HEAPU8[to + i] = bytes.charCodeAt(i);
});

// Into the browser's storage; a refusal is said on the bar.
EM_JS(void, web_store, (const std::uint8_t* from, int size), {
  const t = Module.tesserae;
  let text = "";
  for (let at = 0; at < size; at += 0x8000)
    text += String.fromCharCode.apply(null, HEAPU8.subarray(from + at, from + Math.min(size, at + 0x8000)));
  try {
    localStorage.setItem('tesserae.picture', btoa(text));
  } catch (error) {
    t.say("the browser's storage did not take the picture: " + error.message);
    return;
  }
  t.kept++;
});

EM_JS(void, web_start_files, (), {
  const t = Module.tesserae;
  t.added = 0;
  t.kept = 0;
  const status = document.getElementById('status');
  t.say = text => {
    if (status) status.textContent = text;
    console.log('tesserae: ' + text);
  };
  const upper = name => name.replace(/[a-z]/g, c => c.toUpperCase());
  const mostBytes = 16 * 1024 * 1024;

  // A file's bytes into the program's folder, under its own name (the program checks the name).
  const add = async file => {
    if (file.size > mostBytes) {
      t.say(file.name + ' not added: over 16 MiB');
      return;
    }
    const bytes = new Uint8Array(await file.arrayBuffer());
    const nameBytes = lengthBytesUTF8(file.name);
    const buffer = _tesserae_file_buffer(nameBytes, bytes.length);
    if (!buffer) {
      t.say(file.name + ' not added: no memory for it');
      return;
    }
    stringToUTF8(file.name, buffer, nameBytes + 1);
    HEAPU8.set(bytes, buffer + nameBytes + 1);
    const error = _tesserae_add_file(nameBytes, bytes.length);
    if (error) {
      t.say(file.name + ' not added: ' + UTF8ToString(error));
      return;
    }
    t.added++;
    t.say('added ' + upper(file.name) + ' (Alt-L lists it)');
  };
  const addAll = async files => {
    for (const file of files) await add(file);
  };

  window.addEventListener('dragover', event => event.preventDefault());
  window.addEventListener('drop', event => {
    event.preventDefault();
    if (event.dataTransfer && event.dataTransfer.files) addAll(Array.from(event.dataTransfer.files));
  });
  const input = document.getElementById('file-input');
  const chooser = document.getElementById('add-files');
  if (input && chooser) {
    chooser.addEventListener('click', () => { chooser.blur(); input.click(); });
    input.addEventListener('change', () => {
      addAll(Array.from(input.files)).then(() => { input.value = ""; });
    });
  }

  const save = (bytes, name, type) => {
    const link = document.createElement('a');
    link.href = URL.createObjectURL(new Blob([bytes], {type}));
    link.download = name;
    document.body.appendChild(link);
    link.click();
    link.remove();
    setTimeout(() => URL.revokeObjectURL(link.href), 10000);
  };
  const formats = {ans: 0, bin: 1, xb: 2};
  for (const ext of Object.keys(formats)) {
    const format = formats[ext];
    const button = document.getElementById('download-' + ext);
    if (!button) continue;
    button.addEventListener('click', () => {
      button.blur();
      const size = _tesserae_export(format);
      if (size < 0) {
        t.say('the picture does not fit a .' + ext);
        return;
      }
      const data = _tesserae_export_data();
      save(HEAPU8.slice(data, data + size), 'picture.' + ext, 'application/octet-stream');
    });
  }
  const png = document.getElementById('download-png');
  if (png) {
    png.addEventListener('click', () => {
      png.blur();
      const lines = _tesserae_export_image();
      const data = _tesserae_export_data();
      const image = new ImageData(new Uint8ClampedArray(HEAPU8.slice(data, data + lines * 720 * 4).buffer), 720, lines);
      const canvas = document.createElement('canvas');
      canvas.width = 720;
      canvas.height = lines;
      canvas.getContext('2d').putImageData(image, 0, 0);
      canvas.toBlob(blob => save(blob, 'picture.png', 'image/png'), 'image/png');
    });
  }

  // A tab closed, reloaded or sent to the background keeps what is not kept yet.
  const keepNow = () => { if (t.ended === null) _tesserae_keep_now(); };
  window.addEventListener('pagehide', keepNow);
  document.addEventListener('visibilitychange', () => {
    if (document.visibilityState === 'hidden') keepNow();
  });
});
// clang-format on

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
  KeepingNow();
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

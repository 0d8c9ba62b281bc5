// The DOS directory search (find first, find next into a transfer area) and the DOS file reading
// services (open, read, end-of-file test, close, the pending error code), built over the host file
// system: names are listed as DOS shows them and typed names are found whatever their case.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

// Attribute bits of a directory entry, and of the attribute mask of a search.
inline constexpr std::uint8_t kAttrReadOnly = 0x01;
inline constexpr std::uint8_t kAttrHidden = 0x02;
inline constexpr std::uint8_t kAttrSystem = 0x04;
inline constexpr std::uint8_t kAttrVolumeLabel = 0x08;
inline constexpr std::uint8_t kAttrDirectory = 0x10;
inline constexpr std::uint8_t kAttrArchive = 0x20;
inline constexpr std::uint8_t kAttrAll = 0x3F;

// The DOS codes the services report.
inline constexpr std::uint16_t kDosFileNotFound = 2;
inline constexpr std::uint16_t kDosPathNotFound = 3;
inline constexpr std::uint16_t kDosTooManyOpenFiles = 4;
inline constexpr std::uint16_t kDosAccessDenied = 5;
inline constexpr std::uint16_t kDosNoMoreFiles = 18;
inline constexpr std::uint16_t kDosReadError = 100;  // a read past the end of the file, too
inline constexpr std::uint16_t kDosFileNotOpen = 103;

// The transfer area of a search, in DOS's field order. The search keeps its place in the reserved
// bytes. DOS's name field holds 13 bytes (8.3 and a NUL); host names run to 255 bytes, so this one
// holds 256.
struct DirEntry {
  std::array<std::uint8_t, 21> reserved{};
  std::uint8_t attribute = 0;
  std::uint32_t time = 0;        // DOS packed date in the high word, packed time in the low word
  std::uint32_t size = 0;        // bytes; a larger host file shows FFFFFFFFh
  std::array<char, 256> name{};  // CP437, upper-cased, ending in NUL
};

// 0 when the last FindFirstEntry or FindNextEntry found an entry, else the DOS code: 18 when no
// (further) entry matches, 3 when the mask's directory cannot be read.
extern std::uint16_t SearchStatus;

// Starts a search of the directory the mask names (the current one when it names none) for the
// entries whose names match the mask's last part whatever the case ('?' one character, '*' any
// run; "*.*" matches every name) and whose hidden, system and directory bits all lie in
// attributes. The first match goes into entry. Names come upper-cased (ASCII letters) and in code
// page 437, sorted, "." and ".." first in any directory but the root.
void FindFirstEntry(std::string_view mask, std::uint8_t attributes, DirEntry& entry);

// The next match of the search that entry came from.
void FindNextEntry(DirEntry& entry);

// How many matches a search holds at a time; going on past them reads the directory again for the
// next ones, so a huge directory costs reading time, never its size in memory.
inline constexpr std::size_t kSearchWindow = 128;

// An open file for reading, with its read buffer inside, so that reading byte by byte costs one
// system call per buffer and nothing is allocated.
inline constexpr std::size_t kDosFileBufferSize = 4096;
inline constexpr int kMemoryHandle = -2;  // the handle of a file opened over bytes in memory
struct DosFile {
  int handle = -1;              // host descriptor; -1 while closed, kMemoryHandle over memory
  std::uint64_t size = 0;       // bytes in the file when it was opened
  std::uint64_t position = 0;   // bytes handed out so far
  std::size_t buffer_next = 0;  // next byte of buffer to hand out
  std::size_t buffer_used = 0;  // bytes of buffer filled by the last host read
  std::array<std::uint8_t, kDosFileBufferSize> buffer{};
  std::span<const std::uint8_t> memory;  // the bytes of a file opened with OpenMemory
};

// Opens an existing regular file for reading. The name is CP437 and may hold a path with '\' or '/'
// between its parts; each part is matched against the host's names without regard to case (of
// ASCII letters and of the letters code page 437 has in both cases, such as e acute 82h and 90h;
// of two names that differ only in case, the first in name order). A directory, device, FIFO,
// socket, or a file that cannot be read is refused as if it did not open. On failure the file
// stays closed and LastIoError gives the code.
void OpenExisting(DosFile& file, std::string_view name);

// Opens bytes already in memory as a file, for a picture read before the program started: the
// same reading services then serve it as they serve a file on disk. The bytes must outlive it.
void OpenMemory(DosFile& file, std::span<const std::uint8_t> bytes);

// One byte; at the end of the file (or on a read failure) byte is 0 and the error is 100.
void ReadByte(DosFile& file, std::uint8_t& byte);

// Fills bytes; fewer bytes left than asked is error 100 (the missing ones are 0).
void ReadExact(DosFile& file, std::span<std::uint8_t> bytes);

// Whether every byte the file held at opening has been read (a closed file is at its end).
bool AtEndOfFile(const DosFile& file);

void CloseFile(DosFile& file);

// The code of the last failure of the file services, 0 if none since the last call; clears it.
std::uint16_t LastIoError();

// The older names of LoadAnsiFile and LoadAnsiBytes (loading/picture_loading.h), for the callers
// outside the loading code that still use them; the reader itself is formats/ansi_reader.
#pragma once

#include <cstdint>
#include <span>

#include "loading/picture_loading.h"
#include "platform/short_string.h"

inline void ReadAnsiFile(const ShortString& name) {
  LoadAnsiFile(name);
}
inline void ReadAnsiPicture(std::span<const std::uint8_t> bytes) {
  LoadAnsiBytes(bytes);
}

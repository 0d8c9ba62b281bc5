// The older names of LoadIdfFile and LoadIdfBytes (loading/picture_loading.h), for the callers
// outside the loading code that still use them; the reader itself is formats/idf_reader.
#pragma once

#include <cstdint>
#include <span>

#include "loading/picture_loading.h"
#include "platform/short_string.h"

inline void ReadIdfFile(const ShortString& name) {
  LoadIdfFile(name);
}
inline void ReadIdfPicture(std::span<const std::uint8_t> bytes) {
  LoadIdfBytes(bytes);
}

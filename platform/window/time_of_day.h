// A fixed time of day for the DOS clock, given as TESSERAE_VGA_TIME_OF_DAY=HH:MM:SS.hh. The
// clock seeds the random source (the speckles of every dialog frame), so with it set the window
// draws the same speckles as a headless PC given the same time, and a test can compare frames.
#pragma once

#include <optional>
#include <string_view>

#include "platform/pc/backend.h"

inline constexpr const char* kTimeOfDayVariable = "TESSERAE_VGA_TIME_OF_DAY";

// The time in HH:MM:SS.hh, each field two digits and in range; nothing for any other text.
std::optional<WallTime> ParseTimeOfDay(std::string_view text);

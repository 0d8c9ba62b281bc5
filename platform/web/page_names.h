// The name a file dropped on the page (or chosen in its file chooser) takes in the program's
// folder. The name comes from outside, so only a plain name in that folder is taken: no folder
// part, no "." or "..", no control characters, nothing the host could not hold. Pure, so its
// table runs in the native unit tests.
#pragma once

#include <optional>
#include <string>
#include <string_view>

// The longest name a host folder holds.
inline constexpr std::size_t kMostPageNameBytes = 255;

// The name as it goes into the folder, or nothing when it cannot be taken.
std::optional<std::string> PageFileName(std::string_view given);

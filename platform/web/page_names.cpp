#include "platform/web/page_names.h"

std::optional<std::string> PageFileName(std::string_view given) {
  // Browsers hand over the last part only; a name from elsewhere may still carry a path.
  const std::size_t slash = given.find_last_of("/\\");
  if (slash != std::string_view::npos) given.remove_prefix(slash + 1);
  if (given.empty() || given == "." || given == ".." || given.size() > kMostPageNameBytes)
    return std::nullopt;
  // A leading dot would hide the file from the listing; trailing spaces and dots are not DOS's.
  if (given.front() == '.' || given.back() == ' ' || given.back() == '.') return std::nullopt;
  for (const char c : given) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7F) return std::nullopt;
  }
  return std::string(given);
}

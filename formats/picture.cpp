#include "formats/picture.h"

#include <cctype>

std::optional<PictureFormat> FormatOfName(std::string_view name) {
  const std::size_t dot = name.rfind('.');
  if (dot == std::string_view::npos || name.find('/', dot) != std::string_view::npos)
    return std::nullopt;
  std::array<char, 4> extension{};
  const std::string_view given = name.substr(dot + 1);
  if (given.size() > extension.size()) return std::nullopt;
  for (std::size_t i = 0; i < given.size(); ++i)
    extension[i] = static_cast<char>(std::tolower(static_cast<unsigned char>(given[i])));
  const std::string_view lower(extension.data(), given.size());
  if (lower == "ans") return PictureFormat::kAnsi;
  if (lower == "asc") return PictureFormat::kAscii;
  if (lower == "idf") return PictureFormat::kIdf;
  if (lower == "bin") return PictureFormat::kBin;
  if (lower == "xb") return PictureFormat::kXbin;
  if (lower == "png") return PictureFormat::kPng;
  return std::nullopt;
}

int PictureHeight(const PictureCells& cells) {
  int height = 0;
  for (const auto& column : cells) {
    for (int row = kPictureRows - 1; row >= height; --row) {
      if (column[row] != 0) {
        height = row + 1;
        break;
      }
    }
  }
  return height;
}

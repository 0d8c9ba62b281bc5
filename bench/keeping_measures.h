// What keeping a named picture costs: each format's writer over a dense picture in this process,
// and the whole keep through the picture file unit into a real folder, beside the same steps
// without their flushes so that the fsyncs' share shows; and a watch on a folder that counts the
// times a file was replaced, for the real program's keeps.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "bench/series.h"
#include "formats/picture.h"

namespace bench {

struct FormatKeepFigures {
  std::string extension;  // ".ans" ...
  std::size_t bytes = 0;  // the encoded picture
  Series encode_us;       // one encode each
  Series keep_ms;         // one whole keep each: the encode, then KeepPictureFile
  Series write_ms;        // KeepPictureFile alone, in the same keeps
  Series unflushed_ms;    // its steps without the file's and the folder's fsync, same bytes
};

// Every format that keeps a picture (.ans .asc .idf .bin .xb), the picture as a new file of
// folder. False with why when a writer or a keep failed.
bool MeasureKeepCosts(const std::filesystem::path& folder, const PictureCells& cells, int encodes,
                      int keeps, std::vector<FormatKeepFigures>& figures, std::string& why);

// The picture written as a new picture of that format would be (the .bin with a record of today,
// the others with none); empty when the writer failed.
std::vector<std::uint8_t> EncodePicture(const PictureCells& cells, PictureFormat format);

// Counts the renames onto one name in a folder (a keep ends in one), from construction on.
class ReplacementWatch {
 public:
  ReplacementWatch(const std::filesystem::path& folder, std::string name);
  ~ReplacementWatch();
  ReplacementWatch(const ReplacementWatch&) = delete;
  ReplacementWatch& operator=(const ReplacementWatch&) = delete;

  bool Watching() const { return fd_ >= 0; }
  int Count();  // the renames onto the name so far (reads what has come, never waits)

 private:
  int fd_ = -1;
  std::string name_;
  int count_ = 0;
};

}  // namespace bench

#include "formats/picture_writer.h"

#include "formats/ansi_writer.h"
#include "formats/bin_format.h"
#include "formats/xbin_format.h"

bool WritePicture(PictureFormat format, const PictureCells& cells, IdfViewLimits limits,
                  const SauceRecord& sauce, ByteSink& sink, WriteReport& report) {
  report = WriteReport{};
  switch (format) {
    case PictureFormat::kAnsi: WriteAnsiPicture(cells, sauce, sink, report); break;
    case PictureFormat::kAscii: WriteAsciiPicture(cells, sauce, sink, report); break;
    case PictureFormat::kIdf: WriteIdfPicture(cells, limits, sauce, sink, report); break;
    case PictureFormat::kBin: WriteBinPicture(cells, sauce, sink, report); break;
    case PictureFormat::kXbin: WriteXbinPicture(cells, sauce, sink, report); break;
    case PictureFormat::kPng: return false;
  }
  return !sink.overflow;
}

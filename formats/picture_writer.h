// One call for every format a picture is kept in: the writer its format names, into a fixed
// buffer. Allocates nothing, as the writers it calls, so a signal handler may use it too.
#pragma once

#include "formats/idf_writer.h"
#include "formats/picture.h"
#include "formats/sauce.h"

// Writes cells as format into sink (limits: an .idf's header). False for .png, which is drawn,
// not written this way, and when the bytes did not fit the sink.
bool WritePicture(PictureFormat format, const PictureCells& cells, IdfViewLimits limits,
                  const SauceRecord& sauce, ByteSink& sink, WriteReport& report);

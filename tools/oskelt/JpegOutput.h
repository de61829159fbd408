// JPEG through libjpeg(-turbo), fed the decoded rows one at a time.
#ifndef OSKELT_TOOL_JPEG_OUTPUT_H
#define OSKELT_TOOL_JPEG_OUTPUT_H

#include <cstdint>
#include <cstdio>
#include <string>

#include "oskelt/Metadata.h"
#include "oskelt/RowSource.h"

namespace tool {

// `quality` is libjpeg's (and cjpeg's) scale, 0 to 100: 100 quantises
// least. Chroma keeps full resolution from 90 up and is halved both ways
// below, as cameras write. Alpha (channels 4) is dropped. `metadata` goes
// into APP1 (EXIF, XMP) and APP2 (ICC) segments; an EXIF or XMP too large
// for one segment is left out. Returns false with libjpeg's message in
// `message` when it fails, or when the rows ran out.
bool writeJpeg(FILE* file, RowSource& rows, int32_t width, int32_t height, int channels,
               int quality, const ImageMetadata& metadata, std::string& message);

} // namespace tool

#endif // OSKELT_TOOL_JPEG_OUTPUT_H

// TIFF through libtiff: Deflate strips with the horizontal predictor, filled
// from the decoded rows one at a time.
#ifndef OSKELT_TOOL_TIFF_OUTPUT_H
#define OSKELT_TOOL_TIFF_OUTPUT_H

#include <cstdint>
#include <string>

#include "oskelt/Metadata.h"
#include "oskelt/RowSource.h"

namespace tool {

// Writes to the open, seekable descriptor `fd` (TIFF points back to its
// directory at the end; the caller keeps the descriptor). `channels` 4 marks
// the fourth sample as alpha. The ICC profile and XMP of `metadata` go into
// their tags, the EXIF into the image's tags and EXIF and GPS directories
// (left out with a warning when libtiff cannot read it).
// Returns false with libtiff's message in `message` when it fails, or when
// the rows ran out.
bool writeTiff(int fd, const std::string& name, RowSource& rows, int32_t width, int32_t height,
               int channels, const ImageMetadata& metadata, std::string& message);

} // namespace tool

#endif // OSKELT_TOOL_TIFF_OUTPUT_H

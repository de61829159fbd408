// The tool's TIFF module: TiffOutput.cpp with libtiff (and the compression
// libraries libtiff brings: zstd, LZMA, LERC, JBIG, libdeflate, libwebp),
// loaded only when a command writes TIFF, as the media module is (see
// MediaModule.h). Those libraries cost every other command about 1 ms of a
// start-up that takes a few.
#ifndef OSKELT_TOOL_TIFF_MODULE_H
#define OSKELT_TOOL_TIFF_MODULE_H

#include <cstdint>
#include <string>

#include "oskelt/Metadata.h"
#include "oskelt/RowSource.h"

namespace tool {

struct TiffModule {
    bool (*writeTiff)(int fd, const std::string& name, RowSource& rows, int32_t width,
                      int32_t height, int channels, const ImageMetadata& metadata,
                      std::string& message);
};

// Loaded on the first call, as mediaModule() is.
const TiffModule& tiffModule();

} // namespace tool

// The one symbol the module exports.
extern "C" __attribute__((visibility("default"))) const tool::TiffModule* oskeltToolTiffModule();

#endif // OSKELT_TOOL_TIFF_MODULE_H

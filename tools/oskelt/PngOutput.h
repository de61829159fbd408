// Writes 8-bit RGB or RGBA pixels as PNG with libpng.
#ifndef OSKELT_TOOL_PNG_OUTPUT_H
#define OSKELT_TOOL_PNG_OUTPUT_H

#include <cstdint>
#include <cstdio>
#include <string>

#include "oskelt/Metadata.h"
#include "oskelt/RowSource.h"

namespace tool {

// 0 (stored) to 9 (smallest); 1, the default, is the fastest that keeps
// files small. Chosen by measurement: see the tool's section of the README.
constexpr int kDefaultPngLevel = 1;

// `channels` is 3 (RGB) or 4 (RGBA); rows are packed, top row first.
// Writes to `path`, or to the tool's standard output when `path` is "-".
// `metadata` goes into eXIf, iCCP and an iTXt chunk XML:com.adobe.xmp.
void writePng(const std::string& path, const uint8_t* pixels, int32_t width, int32_t height,
              int channels, int level = kDefaultPngLevel, const ImageMetadata* metadata = nullptr);
// The same from rows taken one at a time; the file is put in place only
// when rows.complete() holds.
void writePng(const std::string& path, RowSource& rows, int32_t width, int32_t height, int channels,
              int level = kDefaultPngLevel, const ImageMetadata* metadata = nullptr);

} // namespace tool

#endif // OSKELT_TOOL_PNG_OUTPUT_H

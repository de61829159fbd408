// Writes one decoded frame in the format its file name asks for.
#ifndef OSKELT_TOOL_STILL_OUTPUT_H
#define OSKELT_TOOL_STILL_OUTPUT_H

#include <cstdint>
#include <string>
#include <vector>

#include "oskelt/Metadata.h"
#include "oskelt/OutputFormat.h"
#include "oskelt/PngOutput.h"
#include "oskelt/RowSource.h"

namespace tool {

struct OutputSettings {
    int pngLevel = kDefaultPngLevel;
    int quality = -1;      // JPEG and lossy WebP, 0 to 100; -1: the format's default
    bool lossless = false; // WebP
    int plays = 0;         // animations: times played, 0 for ever
    bool strip = false;    // write no EXIF, ICC profile or XMP
};

constexpr int kDefaultJpegQuality = 90;
constexpr int kDefaultWebpQuality = 75; // as cwebp

// Writes `pixels` (`channels` 3 RGB or 4 RGBA, rows packed) to `path` as
// `format`, which must be a still format or WebP. "-" is standard output.
// Formats without alpha drop it. The pixels are taken over: WebP frees them
// as soon as libwebp holds its own copy, before its encoder's state grows.
// `metadata` is written where the format holds it (PNG, JPEG, WebP, TIFF).
void writeStill(const std::string& path, OutputFormat format, std::vector<uint8_t> pixels,
                int32_t width, int32_t height, int channels, const OutputSettings& settings,
                const ImageMetadata& metadata = ImageMetadata());

// The still formats whose writers take a row at a time: every one but WebP.
bool writesRowByRow(OutputFormat format);

// writeStill for those formats, from rows taken top to bottom; the file is
// put in place only once rows.complete() holds.
void writeStillRows(const std::string& path, OutputFormat format, RowSource& rows, int32_t width,
                    int32_t height, int channels, const OutputSettings& settings,
                    const ImageMetadata& metadata);

} // namespace tool

#endif // OSKELT_TOOL_STILL_OUTPUT_H

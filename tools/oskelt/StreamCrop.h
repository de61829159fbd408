// Sets the conformance window of a coded HEVC stream.
//
// x265 cannot code pictures smaller than its coding-tree blocks, so tiny
// images are coded on a larger padded picture; FFmpeg's hevc_metadata
// bitstream filter rewrites the window in every SPS, so that every decoder
// crops that picture back to the image's size.
#ifndef OSKELT_TOOL_STREAM_CROP_H
#define OSKELT_TOOL_STREAM_CROP_H

#include <cstdint>
#include <vector>

namespace tool {

// Rewrites the access units (Annex B, in stream order) in place so that
// `right` and `bottom` luma samples are cropped off every picture. Failures
// throw ToolError.
void cropStream(std::vector<std::vector<uint8_t>>& units, int32_t right, int32_t bottom);

} // namespace tool

#endif // OSKELT_TOOL_STREAM_CROP_H

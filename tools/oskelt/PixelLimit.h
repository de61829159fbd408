// The most pixels one decoded frame may have, as libavif's imageSizeLimit:
// a header of a few bytes can ask for gigabytes. OSKELT_MAX_PIXELS in the
// environment sets it (0: no limit); the gdk-pixbuf loader and the Python
// package read the same variable.
#ifndef OSKELT_TOOL_PIXEL_LIMIT_H
#define OSKELT_TOOL_PIXEL_LIMIT_H

#include <cstdint>

namespace tool {

constexpr int64_t kDefaultPixelLimit = int64_t(16384) * 16384;
// The library's own bound on a side of a decoded frame.
constexpr int32_t kMaxDecodedSide = 65534;

int64_t pixelLimit();

// Fails, saying the size is too large and what to do, for a frame the
// library or the limit refuses.
void checkDecodeSize(int32_t width, int32_t height);

} // namespace tool

#endif // OSKELT_TOOL_PIXEL_LIMIT_H

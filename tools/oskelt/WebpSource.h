// Animated WebP sources, read with libwebp's animation decoder (FFmpeg's
// WebP decoder reads stills only).
#ifndef OSKELT_TOOL_WEBP_SOURCE_H
#define OSKELT_TOOL_WEBP_SOURCE_H

#include <memory>
#include <string>

#include "oskelt/FrameSource.h"

namespace tool {

// Whether the file is a WebP whose header says it is animated.
bool isAnimatedWebp(const std::string& path);

// Every frame composed on the canvas, as players show it, with its time.
std::unique_ptr<FrameSource> openWebpAnimation(const std::string& path);

} // namespace tool

#endif // OSKELT_TOOL_WEBP_SOURCE_H

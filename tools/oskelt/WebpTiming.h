// Corrects the duration of an animated WebP file's last frame.
//
// FFmpeg 5.1's libwebp_anim encoder ends an animation at the mean frame
// interval after the last frame's start, whatever that frame's own
// duration; the tool writes the real duration into the last frame chunk.
#ifndef OSKELT_TOOL_WEBP_TIMING_H
#define OSKELT_TOOL_WEBP_TIMING_H

#include <cstdint>
#include <string>

namespace tool {

// Sets the duration of the last ANMF chunk of the WebP file at `path`;
// false when the file cannot be read or holds no frame chunk.
bool setLastWebpFrameDuration(const std::string& path, int64_t durationMs);

} // namespace tool

#endif // OSKELT_TOOL_WEBP_TIMING_H

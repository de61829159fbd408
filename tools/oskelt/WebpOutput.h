// WebP stills and animations with libwebp and its animation encoder.
#ifndef OSKELT_TOOL_WEBP_OUTPUT_H
#define OSKELT_TOOL_WEBP_OUTPUT_H

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "oskelt/Metadata.h"

namespace tool {

struct WebpSettings {
    bool lossless = false;
    int quality = 90; // 0 to 100: libwebp's quality, or its effort when lossless
    int plays = 0;    // times an animation plays, 0 for ever
};

// One picture of `channels` 3 (RGB) or 4 (RGBA), rows packed, freed once
// libwebp has imported it. `what` names the output in messages.
std::vector<uint8_t> encodeWebpStill(std::vector<uint8_t> pixels, int32_t width, int32_t height,
                                     int channels, const WebpSettings& settings,
                                     const std::string& what);

// `webp` (a whole WebP file) with EXIF, ICCP and XMP chunks added through
// libwebp's mux; unchanged when `metadata` is empty.
std::vector<uint8_t> withWebpMetadata(std::vector<uint8_t> webp, const ImageMetadata& metadata,
                                      const std::string& what);

// An animated WebP built frame by frame; each frame starts at a time in
// milliseconds, and the end time closes the last frame. (libwebp leaves
// out an alpha channel that is opaque everywhere by itself.)
class WebpAnimation {
public:
    WebpAnimation(int32_t width, int32_t height, const WebpSettings& settings, std::string what);
    ~WebpAnimation();
    WebpAnimation(const WebpAnimation&) = delete;
    WebpAnimation& operator=(const WebpAnimation&) = delete;

    // `rgba` packed rows. Times must increase; an equal time is moved on by
    // one millisecond, the format's step.
    void add(const uint8_t* rgba, int64_t startMs);
    std::vector<uint8_t> finish(int64_t endMs);

private:
    struct State;
    std::unique_ptr<State> state_;
};

} // namespace tool

#endif // OSKELT_TOOL_WEBP_OUTPUT_H

// Writes decoded frames as an animated GIF or APNG (libavformat) or WebP
// (libwebp's animation encoder), whole or not at all.
#ifndef OSKELT_TOOL_ANIMATION_EXPORT_H
#define OSKELT_TOOL_ANIMATION_EXPORT_H

#include <cstdint>
#include <memory>
#include <string>

#include "oskelt/OutputFormat.h"
#include "oskelt/StillOutput.h"

namespace tool {

// What finish() wrote.
struct AnimationSummary {
    int64_t framesIn = 0;
    int64_t framesWritten = 0; // fewer for GIF when frames were too short
    int64_t durationUs = 0;    // as the file plays it
};

class AnimationExport {
public:
    // Opens `path` for an animation of `width` x `height` in `format` (GIF,
    // APNG or WebP); `hasAlpha` keeps the alpha channel (GIF keeps it as
    // on/off transparency).
    AnimationExport(const std::string& path, OutputFormat format, int32_t width, int32_t height,
                    bool hasAlpha, const OutputSettings& settings);
    ~AnimationExport();
    AnimationExport(const AnimationExport&) = delete;
    AnimationExport& operator=(const AnimationExport&) = delete;

    // EXIF, ICC profile and XMP for the file: WebP and APNG hold all three
    // (APNG in eXIf, iCCP and iTXt, as PNG); GIF none. Call before the
    // first frame.
    void setMetadata(const ImageMetadata& metadata);
    // Adds one RGBA frame (packed rows) shown for `durationUs` microseconds.
    void addFrame(const uint8_t* rgba, int64_t durationUs);
    // Completes the file and moves it into place; until then the
    // destination is untouched.
    AnimationSummary finish();

private:
    struct State;
    std::unique_ptr<State> state_;
};

} // namespace tool

#endif // OSKELT_TOOL_ANIMATION_EXPORT_H

// Writes decoded frames as an animated GIF, APNG or WebP with libavformat.
#ifndef OSKELT_TOOL_ANIMATION_EXPORT_H
#define OSKELT_TOOL_ANIMATION_EXPORT_H

#include <cstdint>
#include <memory>
#include <string>

namespace tool {

enum class AnimationKind { Gif, Apng, Webp };

// The kind named by a file name's extension (.gif, .apng, .webp), or false.
bool animationKindOf(const std::string& path, AnimationKind& kind);

class AnimationExport {
public:
    // Opens `path` for an animation of `width` x `height`; `hasAlpha` keeps
    // the alpha channel (GIF keeps it as on/off transparency).
    AnimationExport(const std::string& path, AnimationKind kind, int32_t width, int32_t height,
                    bool hasAlpha);
    ~AnimationExport();
    AnimationExport(const AnimationExport&) = delete;
    AnimationExport& operator=(const AnimationExport&) = delete;

    // Adds one RGBA frame (packed rows) shown for `durationUs` microseconds.
    void addFrame(const uint8_t* rgba, int64_t durationUs);
    // Flushes the encoder and writes the trailer; the file is complete after it.
    void finish();

private:
    struct State;
    std::unique_ptr<State> state_;
};

} // namespace tool

#endif // OSKELT_TOOL_ANIMATION_EXPORT_H

// The media module's entry (see MediaModule.h): its table of calls, each
// reaching the module's own implementation.
#include "oskelt/MediaModule.h"

#include "oskelt/AnimationExport.h"
#include "oskelt/AvError.h"
#include "oskelt/FrameSource.h"
#include "oskelt/HevcEncoder.h"
#include "oskelt/StreamCrop.h"
#include "oskelt/WebpOutput.h"

namespace tool {

namespace {

// Handles cross the table as void*, so the cast is right only for a pointer that openAnimation
// returned; nothing checks it.
AnimationExport& animation(void* a) {
    return *static_cast<AnimationExport*>(a);
}

// The same holds here for pointers from openEncoder.
HevcEncoder& encoder(void* e) {
    return *static_cast<HevcEncoder*>(e);
}

// Filled by position, so the entries must follow the order of MediaModule's members. A swap can go
// unnoticed by the compiler: closeAnimation and closeEncoder have the same type.
const MediaModule kModule = {
    captureAvLog,
    encodeWebpStill,
    withWebpMetadata,
    [](const std::string& path, OutputFormat format, int32_t width, int32_t height, bool hasAlpha,
       const OutputSettings& settings) -> void* {
        return new AnimationExport(path, format, width, height, hasAlpha, settings);
    },
    [](void* a, const ImageMetadata& metadata) { animation(a).setMetadata(metadata); },
    [](void* a, const uint8_t* rgba, int64_t durationUs) {
        animation(a).addFrame(rgba, durationUs);
    },
    [](void* a) { return animation(a).finish(); },
    [](void* a) { delete static_cast<AnimationExport*>(a); },
    openFrameSource,
    startsAsOskelt,
    [](const EncoderSettings& settings) -> void* { return new HevcEncoder(settings); },
    [](void* e, const YuvPicture& picture) {
        encoder(e).encode(picture);
        return encoder(e).picturesIn();
    },
    [](void* e, std::vector<std::vector<uint8_t>>& units) {
        encoder(e).flush();
        // Replaces whatever the caller's vector held, and only after flush() has returned.
        units = std::move(encoder(e).accessUnits());
    },
    [](void* e) { delete static_cast<HevcEncoder*>(e); },
    cropStream,
};

} // namespace

} // namespace tool

// C linkage keeps the name unmangled, which lets loadModule find it with dlsym. The table is
// static, so the caller frees nothing.
extern "C" const tool::MediaModule* oskeltToolMediaModule() {
    return &tool::kModule;
}

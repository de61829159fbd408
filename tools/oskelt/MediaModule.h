// The tool's media module: everything that needs FFmpeg (libavformat,
// libavcodec, libavfilter, libswscale), libwebp or x265, built as a shared
// object of its own that the tool loads only when a command gets that far.
//
// Loading those libraries costs a small command several times its own work
// (they bring in well over a hundred shared objects), while info and decoding
// to PNG, PPM, PAM, JPEG or TIFF need none of them. The tool therefore links
// without them; the classes and functions of AnimationExport.h, WebpOutput.h
// (stills), HevcEncoder.h, StreamCrop.h, FrameSource.h and AvError.h that the
// tool calls are forwarders (MediaForwarding.cpp, and captureAvLog in
// MediaLoader.cpp) to the module's own implementations, reached through this
// table. The module in turn calls the tool's helpers (files, messages, the
// decoding library), which the tool exports for it.
#ifndef OSKELT_TOOL_MEDIA_MODULE_H
#define OSKELT_TOOL_MEDIA_MODULE_H

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "oskelt/AnimationExport.h"
#include "oskelt/FrameSource.h"
#include "oskelt/HevcEncoder.h"
#include "oskelt/Metadata.h"
#include "oskelt/OutputFormat.h"
#include "oskelt/StillOutput.h"
#include "oskelt/WebpOutput.h"

namespace tool {

// Objects made by the module stay opaque to the tool; each has its close
// call. Every call may throw ToolError, as the functions it stands for do.
struct MediaModule {
    void (*captureAvLog)(bool verbose);

    std::vector<uint8_t> (*encodeWebpStill)(std::vector<uint8_t> pixels, int32_t width,
                                            int32_t height, int channels,
                                            const WebpSettings& settings, const std::string& what);
    std::vector<uint8_t> (*withWebpMetadata)(std::vector<uint8_t> webp,
                                             const ImageMetadata& metadata,
                                             const std::string& what);

    void* (*openAnimation)(const std::string& path, OutputFormat format, int32_t width,
                           int32_t height, bool hasAlpha, const OutputSettings& settings);
    void (*setAnimationMetadata)(void* animation, const ImageMetadata& metadata);
    void (*addAnimationFrame)(void* animation, const uint8_t* rgba, int64_t durationUs);
    AnimationSummary (*finishAnimation)(void* animation);
    void (*closeAnimation)(void* animation);

    std::unique_ptr<FrameSource> (*openFrameSource)(const std::string& path, bool autorotate);
    bool (*startsAsOskelt)(const std::string& path);

    void* (*openEncoder)(const EncoderSettings& settings);
    // Returns the number of pictures coded so far.
    int64_t (*encode)(void* encoder, const YuvPicture& picture);
    // Moves every access unit, in picture order, to `units`.
    void (*flush)(void* encoder, std::vector<std::vector<uint8_t>>& units);
    void (*closeEncoder)(void* encoder);

    void (*cropStream)(std::vector<std::vector<uint8_t>>& units, int32_t right, int32_t bottom);
};

// The module, loaded on the first call (ModuleLoader.h) from where the build
// and the installation both put it relative to the tool's own file; one that
// cannot be loaded ends the command with ToolError.
const MediaModule& mediaModule();

} // namespace tool

// The one symbol the module exports.
extern "C" __attribute__((visibility("default"))) const tool::MediaModule* oskeltToolMediaModule();

#endif // OSKELT_TOOL_MEDIA_MODULE_H

// The tool's side of the media module (see MediaModule.h): the heavy
// headers' classes and functions that the commands call, each handing its
// work to the module's own implementation of the same name. The module keeps
// its definitions to itself, so the two never meet.
#include "oskelt/AnimationExport.h"
#include "oskelt/FrameSource.h"
#include "oskelt/HevcEncoder.h"
#include "oskelt/MediaModule.h"
#include "oskelt/StreamCrop.h"
#include "oskelt/WebpOutput.h"

namespace tool {

std::vector<uint8_t> encodeWebpStill(std::vector<uint8_t> pixels, int32_t width, int32_t height,
                                     int channels, const WebpSettings& settings,
                                     const std::string& what) {
    return mediaModule().encodeWebpStill(std::move(pixels), width, height, channels, settings,
                                         what);
}

std::vector<uint8_t> withWebpMetadata(std::vector<uint8_t> webp, const ImageMetadata& metadata,
                                      const std::string& what) {
    return mediaModule().withWebpMetadata(std::move(webp), metadata, what);
}

// Holds the module's exporter.
struct AnimationExport::State {
    void* exporter = nullptr;
    ~State() {
        if (exporter != nullptr) {
            mediaModule().closeAnimation(exporter);
        }
    }
};

AnimationExport::AnimationExport(const std::string& path, OutputFormat format, int32_t width,
                                 int32_t height, bool hasAlpha, const OutputSettings& settings)
    : state_(new State) {
    state_->exporter = mediaModule().openAnimation(path, format, width, height, hasAlpha, settings);
}

AnimationExport::~AnimationExport() = default;

void AnimationExport::setMetadata(const ImageMetadata& metadata) {
    mediaModule().setAnimationMetadata(state_->exporter, metadata);
}

void AnimationExport::addFrame(const uint8_t* rgba, int64_t durationUs) {
    mediaModule().addAnimationFrame(state_->exporter, rgba, durationUs);
}

AnimationSummary AnimationExport::finish() {
    return mediaModule().finishAnimation(state_->exporter);
}

std::unique_ptr<FrameSource> openFrameSource(const std::string& path, bool autorotate) {
    return mediaModule().openFrameSource(path, autorotate);
}

bool startsAsOskelt(const std::string& path) {
    return mediaModule().startsAsOskelt(path);
}

// The module's encoder codes and keeps the access units until flush()
// moves them here, where accessUnits() finds them (empty until then).
HevcEncoder::HevcEncoder(const EncoderSettings& settings)
    : encoder_(mediaModule().openEncoder(settings)) {}

HevcEncoder::~HevcEncoder() {
    mediaModule().closeEncoder(encoder_);
}

void HevcEncoder::encode(const YuvPicture& picture) {
    picturesIn_ = mediaModule().encode(encoder_, picture);
}

void HevcEncoder::flush() {
    mediaModule().flush(encoder_, units_);
}

void cropStream(std::vector<std::vector<uint8_t>>& units, int32_t right, int32_t bottom) {
    mediaModule().cropStream(units, right, bottom);
}

} // namespace tool

#include "oskelt/FrameSource.h"

#include <OskeltDec/OskeltFormat.h>

#include <cstdio>
#include <cstring>

#include "oskelt/OskeltImage.h"
#include "oskelt/SourceReader.h"

namespace tool {

namespace {

// Frames of an Oskelt file, decoded by the library; delays are taken as
// milliseconds, the tool's convention.
class OskeltSource : public FrameSource {
public:
    explicit OskeltSource(const std::string& path) : image_(path) {}

    int32_t width() const override { return image_.info().width; }
    int32_t height() const override { return image_.info().height; }
    bool hasAlpha() const override { return image_.hasAlpha(); }
    int64_t announcedFrames() const override { return image_.frameLimit(); }

    bool next(SourceFrame& frame) override {
        if (next_ >= image_.frameLimit()) {
            return false;
        }
        const int32_t delay = image_.decodeFrame(next_, RGBA, width(), height(), frame.rgba);
        frame.ptsUs = ptsUs_;
        frame.durationUs = image_.animated() ? int64_t(delay) * 1000 : 0;
        ptsUs_ += frame.durationUs;
        ++next_;
        return true;
    }

private:
    OskeltImage image_;
    int32_t next_ = 0;
    int64_t ptsUs_ = 0;
};

bool startsAsOskelt(const std::string& path) {
    FILE* f = std::fopen(path.c_str(), "rb");
    if (f == nullptr) {
        return false;
    }
    char magic[OSKELT_MAGIC_LENGTH] = {};
    const bool is = std::fread(magic, 1, sizeof magic, f) == sizeof magic &&
                    std::memcmp(magic, OSKELT_MAGIC, sizeof magic) == 0;
    std::fclose(f);
    return is;
}

} // namespace

std::unique_ptr<FrameSource> openFrameSource(const std::string& path, bool autorotate) {
    if (startsAsOskelt(path)) {
        return std::unique_ptr<FrameSource>(new OskeltSource(path));
    }
    return std::unique_ptr<FrameSource>(new SourceReader(path, autorotate));
}

} // namespace tool

/*
 * Picks the reader for an input by looking at its content, not its file name. openFrameSource
 * tries the Oskelt magic, then animated WebP, then turns HEIF away with advice, and leaves the
 * rest to SourceReader. Oskelt files are served by a FrameSource here that decodes one frame per
 * call and builds timestamps by adding up delays.
 */
#include "oskelt/FrameSource.h"

#include <OskeltDec/OskeltFormat.h>

#include <cstdio>
#include <cstring>

#include "oskelt/OskeltImage.h"
#include "oskelt/SourceReader.h"
#include "oskelt/ToolError.h"
#include "oskelt/WebpSource.h"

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

    // Frames come out in index order until frameLimit(). Each timestamp is the sum of the
    // durations before it: delays of 40 and 60 ms give times 0 and 40000 us, and a third frame
    // would start at 100000. A still image gets duration 0, which stands for unknown.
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

// HEIF (HEIC, AVIF) files are ISO media files: FFmpeg's demuxer takes them
// for clips and reports a missing "moov atom". Their brand names them.
bool isHeif(const std::string& path) {
    FILE* f = std::fopen(path.c_str(), "rb");
    if (f == nullptr) {
        return false;
    }
    // An ISO media file opens with a box: four bytes of size, the type "ftyp", then the four-byte
    // major brand at offset 8. Compatible brands further on are not looked at.
    char box[12] = {};
    const bool whole = std::fread(box, 1, sizeof box, f) == sizeof box;
    std::fclose(f);
    // A file shorter than 12 bytes is simply not HEIF, and openFrameSource goes on to
    // SourceReader.
    if (!whole || std::memcmp(box + 4, "ftyp", 4) != 0) {
        return false;
    }
    for (const char* brand :
         {"heic", "heix", "hevc", "hevx", "heim", "heis", "mif1", "msf1", "avif", "avis"}) {
        if (std::memcmp(box + 8, brand, 4) == 0) {
            return true;
        }
    }
    return false;
}

} // namespace

bool startsAsOskelt(const std::string& path) {
    FILE* f = std::fopen(path.c_str(), "rb");
    if (f == nullptr) {
        return false;
    }
    char magic[OSKELT_MAGIC_LENGTH] = {};
    // The length test comes first, so a file shorter than the magic never matches.
    const bool is = std::fread(magic, 1, sizeof magic, f) == sizeof magic &&
                    std::memcmp(magic, OSKELT_MAGIC, sizeof magic) == 0;
    std::fclose(f);
    return is;
}

std::unique_ptr<FrameSource> openFrameSource(const std::string& path, bool autorotate) {
    if (startsAsOskelt(path)) {
        return std::unique_ptr<FrameSource>(new OskeltSource(path));
    }
    if (isAnimatedWebp(path)) {
        return openWebpAnimation(path);
    }
    // Has to come before SourceReader, whose demuxer would report a misleading error. The
    // autorotate flag reaches SourceReader alone.
    if (isHeif(path)) {
        failure("cannot read " + path +
                ": HEIF images (HEIC, AVIF) are not supported as sources; convert them to PNG"
                " first (for instance with heif-convert)");
    }
    return std::unique_ptr<FrameSource>(new SourceReader(path, autorotate));
}

} // namespace tool

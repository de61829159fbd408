/*
 * Detects animated WebP files by their first 21 bytes and reads them frame by frame as RGBA.
 * isAnimatedWebp looks only at the header, while openWebpAnimation loads the whole file and starts
 * libwebp's decoder on it. Each call of next then yields one full canvas, with times derived from
 * the end time of the frame before.
 */
#include "oskelt/WebpSource.h"

#include <webp/demux.h>

#include <cstdio>
#include <cstring>
#include <vector>

#include "oskelt/FileIo.h"
#include "oskelt/ToolError.h"

namespace tool {

namespace {

// The extended header's flags (VP8X, byte 20 of the file).
constexpr uint8_t kAnimationFlag = 0x02;
constexpr uint8_t kAlphaFlag = 0x10;

// 21 bytes reach just past the flags: 12 of RIFF header, 8 of chunk header, then the flag byte at
// index 20. Shorter files and WebP files without the extended header return false, as does a file
// that cannot be opened.
bool readStart(const std::string& path, uint8_t (&start)[21]) {
    FILE* f = std::fopen(path.c_str(), "rb");
    if (f == nullptr) {
        return false;
    }
    const bool whole = std::fread(start, 1, sizeof start, f) == sizeof start;
    std::fclose(f);
    // Bytes 4 to 7 hold the RIFF size and are not compared.
    return whole && std::memcmp(start, "RIFF", 4) == 0 &&
           std::memcmp(start + 8, "WEBPVP8X", 8) == 0;
}

class WebpAnimationSource : public FrameSource {
public:
    explicit WebpAnimationSource(const std::string& path) : bytes_(readWholeFile(path)) {
        WebPAnimDecoderOptions options;
        if (!WebPAnimDecoderOptionsInit(&options)) {
            failure("cannot read " + path + ": libwebp version mismatch");
        }
        options.color_mode = MODE_RGBA;
        options.use_threads = 0;
        // This only points at bytes_, which must stay unchanged and alive as long as the decoder.
        const WebPData data{bytes_.data(), bytes_.size()};
        decoder_ = WebPAnimDecoderNew(&data, &options);
        WebPAnimInfo info;
        if (decoder_ == nullptr || !WebPAnimDecoderGetInfo(decoder_, &info)) {
            failure("cannot read " + path + ": the animated WebP is damaged or incomplete");
        }
        width_ = int32_t(info.canvas_width);
        height_ = int32_t(info.canvas_height);
        frames_ = info.frame_count;
        // Taken from the header flag, not from the pixels: a file that sets the flag counts as
        // having alpha even if each frame is opaque.
        alpha_ = bytes_.size() > 20 && (bytes_[20] & kAlphaFlag) != 0;
        path_ = path;
    }
    // Runs before the members are destroyed, so the decoder goes while bytes_ still exists.
    ~WebpAnimationSource() override { WebPAnimDecoderDelete(decoder_); }
    WebpAnimationSource(const WebpAnimationSource&) = delete;
    WebpAnimationSource& operator=(const WebpAnimationSource&) = delete;

    int32_t width() const override { return width_; }
    int32_t height() const override { return height_; }
    bool hasAlpha() const override { return alpha_; }
    int64_t announcedFrames() const override { return frames_; }

    bool next(SourceFrame& frame) override {
        if (!WebPAnimDecoderHasMoreFrames(decoder_)) {
            return false;
        }
        uint8_t* pixels = nullptr;
        int endMs = 0; // the frame's end: the next one's start
        if (!WebPAnimDecoderGetNext(decoder_, &pixels, &endMs)) {
            failure("cannot read " + path_ + ": a frame of the animated WebP does not decode");
        }
        // The canvas belongs to the decoder, which reuses it for the next frame, so the pixels are
        // copied out.
        frame.rgba.assign(pixels, pixels + size_t(width_) * size_t(height_) * 4);
        // The decoder reports end times only, so the start is the previous end. Ends of 100 and
        // 250 ms give a first frame at 0 lasting 100000 us and a second at 100000 lasting 150000.
        frame.ptsUs = int64_t(startMs_) * 1000;
        frame.durationUs = int64_t(endMs - startMs_) * 1000;
        startMs_ = endMs;
        return true;
    }

private:
    std::vector<uint8_t> bytes_; // the decoder reads from them to the end
    WebPAnimDecoder* decoder_ = nullptr;
    std::string path_;
    int32_t width_ = 0;
    int32_t height_ = 0;
    int64_t frames_ = 0;
    bool alpha_ = false;
    int startMs_ = 0;
};

} // namespace

bool isAnimatedWebp(const std::string& path) {
    uint8_t start[21];
    return readStart(path, start) && (start[20] & kAnimationFlag) != 0;
}

std::unique_ptr<FrameSource> openWebpAnimation(const std::string& path) {
    return std::unique_ptr<FrameSource>(new WebpAnimationSource(path));
}

} // namespace tool

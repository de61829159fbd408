/*
 * Encodes packed RGB or RGBA pixels to WebP in memory through libwebp, as a still or frame by
 * frame as an animation, and can wrap a finished file with metadata chunks. Both encoders build
 * their settings with configFor and load pixels with importPicture. An animation keeps its encoder
 * and the last time used in a State shared by add and finish, so add runs in playing order and
 * finish comes last. Errors leave as the exception thrown by failure, so libwebp objects without
 * an owning destructor are released before it is called.
 */
#include "oskelt/WebpOutput.h"

#include <webp/encode.h>
#include <webp/mux.h>

#include "oskelt/ToolError.h"

namespace tool {

namespace {

WebPConfig configFor(const WebpSettings& s, const std::string& what) {
    WebPConfig config;
    // Fills in libwebp's defaults, so it must run before the fields below are set; it returns 0
    // when header and library versions do not match.
    if (!WebPConfigInit(&config)) {
        failure("cannot write " + what + ": libwebp version mismatch");
    }
    config.lossless = s.lossless ? 1 : 0;
    config.quality = float(s.quality);
    // Keep colour under fully transparent pixels as decoded only when lossless.
    config.exact = s.lossless ? 1 : 0;
    if (!WebPValidateConfig(&config)) {
        failure("cannot write " + what + ": libwebp refused the settings");
    }
    return config;
}

// Ties libwebp's pixel buffers to a scope, so they are freed on return and also when failure
// throws halfway through an encode.
struct PictureHolder {
    WebPPicture picture;
    PictureHolder() { WebPPictureInit(&picture); }
    ~PictureHolder() { WebPPictureFree(&picture); }
};

void importPicture(WebPPicture& picture, const uint8_t* pixels, int32_t width, int32_t height,
                   int channels, bool argb, const std::string& what) {
    picture.width = width;
    picture.height = height;
    // Lossless coding and the animation encoder work on ARGB; lossy stills
    // on YUV, converted as they are imported.
    picture.use_argb = argb ? 1 : 0;
    // The last argument is the row stride in bytes: a row 100 pixels wide takes 400 bytes as RGBA
    // and 300 as RGB. Any channel count other than 4 is read as RGB.
    const int ok = channels == 4 ? WebPPictureImportRGBA(&picture, pixels, width * 4)
                                 : WebPPictureImportRGB(&picture, pixels, width * 3);
    if (!ok) {
        failure("cannot write " + what + ": out of memory in libwebp");
    }
}

std::string webpErrorText(WebPEncodingError e) {
    switch (e) {
    case VP8_ENC_ERROR_OUT_OF_MEMORY:
    case VP8_ENC_ERROR_BITSTREAM_OUT_OF_MEMORY:
        return "out of memory";
    case VP8_ENC_ERROR_BAD_DIMENSION:
        return "the picture is larger than WebP allows (16383x16383)";
    case VP8_ENC_ERROR_PARTITION0_OVERFLOW:
    case VP8_ENC_ERROR_PARTITION_OVERFLOW:
        return "the coded picture is too large for WebP";
    default:
        return "libwebp error " + std::to_string(int(e));
    }
}

} // namespace

std::vector<uint8_t> encodeWebpStill(std::vector<uint8_t> pixels, int32_t width, int32_t height,
                                     int channels, const WebpSettings& s, const std::string& what) {
    WebPConfig config = configFor(s, what);
    PictureHolder holder;
    importPicture(holder.picture, pixels.data(), width, height, channels, s.lossless, what);
    // libwebp works on its own ARGB or YUV copy from here on.
    std::vector<uint8_t>().swap(pixels);
    WebPMemoryWriter writer;
    WebPMemoryWriterInit(&writer);
    holder.picture.writer = WebPMemoryWrite;
    holder.picture.custom_ptr = &writer;
    if (!WebPEncode(&config, &holder.picture)) {
        // The writer has no destructor, so its buffer is released before failure throws.
        WebPMemoryWriterClear(&writer);
        failure("cannot write " + what + ": " + webpErrorText(holder.picture.error_code));
    }
    std::vector<uint8_t> bytes(writer.mem, writer.mem + writer.size);
    WebPMemoryWriterClear(&writer);
    return bytes;
}

std::vector<uint8_t> withWebpMetadata(std::vector<uint8_t> webp, const ImageMetadata& m,
                                      const std::string& what) {
    if (m.empty()) {
        return webp;
    }
    const WebPData image{webp.data(), webp.size()};
    // The 1 makes the mux copy the file's bytes, here and for each chunk below.
    WebPMux* mux = WebPMuxCreate(&image, 1);
    if (mux == nullptr) {
        failure("cannot write " + what + ": libwebp cannot add metadata");
    }
    // Chunk names are four characters long, hence the space that ends "XMP ".
    const std::pair<const char*, const std::vector<uint8_t>*> chunks[] = {
        {"EXIF", &m.exif}, {"ICCP", &m.icc}, {"XMP ", &m.xmp}};
    bool ok = true;
    for (const auto& c : chunks) {
        if (!c.second->empty()) {
            const WebPData data{c.second->data(), c.second->size()};
            // After one refusal the remaining chunks are skipped, and so is the assembly.
            ok = ok && WebPMuxSetChunk(mux, c.first, &data, 1) == WEBP_MUX_OK;
        }
    }
    WebPData assembled;
    // Starts out empty so that the clear on the failure path is valid even when assembly never
    // ran.
    WebPDataInit(&assembled);
    ok = ok && WebPMuxAssemble(mux, &assembled) == WEBP_MUX_OK;
    // Deleted before the result is checked, because failure does not return.
    WebPMuxDelete(mux);
    if (!ok) {
        WebPDataClear(&assembled);
        failure("cannot write " + what + ": libwebp cannot add metadata");
    }
    std::vector<uint8_t> bytes(assembled.bytes, assembled.bytes + assembled.size);
    WebPDataClear(&assembled);
    return bytes;
}

struct WebpAnimation::State {
    std::string what;
    int32_t width = 0;
    int32_t height = 0;
    WebpSettings settings;
    WebPConfig config;
    WebPAnimEncoder* encoder = nullptr;
    int64_t lastMs = -1;

    ~State() {
        if (encoder != nullptr) {
            WebPAnimEncoderDelete(encoder);
        }
    }

    // Must be called while the encoder still exists, since the error text belongs to it. An
    // overlong time is caught before libwebp sees it, so the text may be empty and the general
    // wording is used.
    [[noreturn]] void fail() const {
        const char* reason = encoder != nullptr ? WebPAnimEncoderGetError(encoder) : nullptr;
        failure("cannot write " + what + ": " +
                (reason != nullptr && *reason != '\0' ? std::string("libwebp: ") + reason
                                                      : std::string("libwebp failed")));
    }
};

WebpAnimation::WebpAnimation(int32_t width, int32_t height, const WebpSettings& settings,
                             std::string what)
    : state_(new State) {
    State& s = *state_;
    s.what = std::move(what);
    s.width = width;
    s.height = height;
    s.settings = settings;
    // Kept in the state because add passes the same settings for each frame.
    s.config = configFor(settings, s.what);
    WebPAnimEncoderOptions options;
    if (!WebPAnimEncoderOptionsInit(&options)) {
        failure("cannot write " + s.what + ": libwebp version mismatch");
    }
    options.anim_params.loop_count = settings.plays;
    s.encoder = WebPAnimEncoderNew(width, height, &options);
    if (s.encoder == nullptr) {
        failure("cannot write " + s.what + ": libwebp cannot make a " + std::to_string(width) +
                "x" + std::to_string(height) + " animation");
    }
}

// Defined here, where State is complete, as the unique_ptr needs that to delete it.
WebpAnimation::~WebpAnimation() = default;

void WebpAnimation::add(const uint8_t* rgba, int64_t startMs) {
    State& s = *state_;
    // libwebp needs rising times. With lastMs starting at -1, frames at 0, 0 and 10 are stored at
    // 0, 1 and 10, and a negative first time becomes 0.
    const int64_t ms = startMs > s.lastMs ? startMs : s.lastMs + 1;
    PictureHolder holder;
    importPicture(holder.picture, rgba, s.width, s.height, 4, true, s.what);
    // libwebp takes times as int, so the limit is tested before the cast.
    if (ms > 0x7FFFFFFF || !WebPAnimEncoderAdd(s.encoder, &holder.picture, int(ms), &s.config)) {
        s.fail();
    }
    s.lastMs = ms;
}

std::vector<uint8_t> WebpAnimation::finish(int64_t endMs) {
    State& s = *state_;
    const int64_t end = endMs > s.lastMs ? endMs : s.lastMs + 1;
    // A null picture marks the end and gives the last frame its duration: with frames at 0 and
    // 100, an end of 250 shows the second for 150 ms.
    if (end > 0x7FFFFFFF || !WebPAnimEncoderAdd(s.encoder, nullptr, int(end), nullptr)) {
        s.fail();
    }
    WebPData data;
    WebPDataInit(&data);
    if (!WebPAnimEncoderAssemble(s.encoder, &data)) {
        s.fail();
    }
    // The encoder's coded frames are in the assembled file now.
    WebPAnimEncoderDelete(s.encoder);
    // Keeps State's destructor from deleting the encoder a second time.
    s.encoder = nullptr;
    std::vector<uint8_t> bytes(data.bytes, data.bytes + data.size);
    WebPDataClear(&data);
    return bytes;
}

} // namespace tool

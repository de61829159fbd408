// The whole image path over arbitrary files: parse, create, every frame in
// an order chosen by the input, every pixel format at the image's size or a
// scaled one, the three queries, destroy.
//
// Input: 8 control bytes, then the file.
//   c[0] bit 0  requests at the image's size (when small enough)
//        bit 1  alternate the size from request to request
//        bit 2  run the queries before decoding as well
//        bit 3  hand the decoder image type 2 for type 1
//        bit 4  make a decoder even from a refused header
//        bit 5  no oskeltCanDecode before each request
//   c[1], c[2]  scaled width and height (1 to 96)
//   c[3]        first pixel format
//   c[4..7]     seed of the frame order
#include <cstdlib>
#include <cstring>
#include <vector>

extern "C" {
#include <libavutil/log.h>
}

#include <OskeltDec/OskeltDec.h>

#include "FuzzSupport.h"

namespace {

constexpr size_t kControlBytes = 8;
// Requests at the image's size only up to this many pixels: per-input time
// stays small and the output buffers stay modest.
constexpr int64_t kMaxRequestPixels = int64_t(1) << 20;
// The decoder object sizes its picture buffer from the header; beyond this
// the sanitizers' allocator, not the library, would set the pace. Larger
// headers are explored with their sides clamped, which the data could have
// said just as well.
constexpr int64_t kMaxImagePixels = int64_t(4) << 20;
constexpr int32_t kMaxFramesTried = 16;

const int32_t kFormats[] = {I420, RGB24, BGR24, RGBA, BGRA, PIXEL_FORMAT_NONE, RGBAPremultiplied,
                            7,    -1};

size_t outputBytes(int32_t format, int32_t width, int32_t height) {
    const size_t w = size_t(width), h = size_t(height);
    switch (format) {
    case I420: {
        const size_t we = (w + 1) / 2 * 2, he = (h + 1) / 2 * 2;
        return we * he * 3 / 2;
    }
    case RGB24:
    case BGR24:
        return w * h * 3;
    case RGBA:
    case BGRA:
    case RGBAPremultiplied:
        return w * h * 4;
    default:
        return 1; // nothing may be written
    }
}

bool isAnimatedType(int32_t type) {
    return type == 3 || type == 4;
}

struct Input {
    const uint8_t* file;
    int32_t length;
};

void runQueries(ImageDecoder* decoder, const Input& in, const ImageInfo& info, fuzz::Rng& rng) {
    ColorMap* map = reinterpret_cast<ColorMap*>(uintptr_t(1));
    for (int round = 0; round < 2; ++round) {
        const int32_t s = oskeltGetColorMap(decoder, in.file, in.length, &map);
        fuzz::expectStatus("oskeltGetColorMap", s,
                           {STATUS_OK, STATUS_BAD_FORMAT, STATUS_UNSUPPORTED, STATUS_TRUNCATED});
        if (s == STATUS_OK && map) {
            if (map->entryCount < 1 || map->entryCount > 65535)
                fuzz::fail("entry count", map->entryCount);
            if (map->depth != 8 || map->flag != 0)
                fuzz::fail("colour map record", map->depth);
            if (map->entries)
                fuzz::touch(map->entries, size_t(map->entryCount) * 3);
        }
    }

    const int32_t frames = isAnimatedType(info.imageType) ? info.frameCount : 1;
    const int32_t probes[] = {0, frames - 1, frames, int32_t(rng.below(uint32_t(kMaxFramesTried))),
                              -1};
    for (int32_t index : probes) {
        int32_t delay = -77;
        const int32_t s = oskeltGetDelayTime(decoder, in.file, in.length, index, &delay);
        fuzz::expectStatus(
            "oskeltGetDelayTime", s,
            {STATUS_OK, STATUS_INVALID_REQUEST, STATUS_BAD_FORMAT, STATUS_TRUNCATED});
        if (s == STATUS_OK && (delay < -1 || delay > 65535))
            fuzz::fail("delay", delay);
        if ((s == STATUS_INVALID_REQUEST || s == STATUS_TRUNCATED) && delay != -1) {
            fuzz::fail("delay after failure", delay);
        }
    }

    // Tags the data itself carries are the interesting ones: take a few
    // 16-bit values from the file, plus values that can never match.
    const int32_t fixedTags[] = {0xFFE0, 0x0015, 0x10000, -1};
    for (int i = 0; i < 6; ++i) {
        int32_t tag;
        if (i < 4) {
            tag = fixedTags[i];
        } else if (in.length >= 2) {
            const uint32_t at = rng.below(uint32_t(in.length - 1));
            tag = int32_t(in.file[at] | in.file[at + 1] << 8);
        } else {
            tag = 0;
        }
        const uint8_t* block = nullptr;
        int32_t blockLength = -1;
        const int32_t s =
            oskeltGetAdditionalInfo(decoder, in.file, in.length, tag, &block, &blockLength);
        fuzz::expectStatus(
            "oskeltGetAdditionalInfo", s,
            {STATUS_OK, STATUS_INVALID_REQUEST, STATUS_BAD_FORMAT, STATUS_TRUNCATED});
        if (s == STATUS_OK) {
            if (!block || blockLength < 0 || blockLength > 65535)
                fuzz::fail("extension block", blockLength);
            if (block < in.file || block + blockLength > in.file + in.length) {
                fuzz::fail("extension block outside the data", long(block - in.file));
            }
            fuzz::touch(block, size_t(blockLength));
        }
    }
}

void runRequests(ImageDecoder* decoder, const Input& in, const ImageInfo& info, const uint8_t* c,
                 fuzz::Rng& rng) {
    const int32_t bound = isAnimatedType(info.imageType) ? info.frameCount : info.stillFrameBound;
    const int32_t tried = bound < kMaxFramesTried ? (bound > 0 ? bound : 0) : kMaxFramesTried;
    std::vector<int32_t> order;
    for (int32_t i = 0; i < tried; ++i)
        order.push_back(i);
    order.push_back(bound); // just out of range
    order.push_back(-1);
    for (size_t i = order.size(); i > 1; --i)
        std::swap(order[i - 1], order[rng.below(uint32_t(i))]);

    const int32_t scaledWidth = 1 + c[1] % 96;
    const int32_t scaledHeight = 1 + c[2] % 96;
    const bool nativeFits =
        info.width > 0 && info.height > 0 && int64_t(info.width) * info.height <= kMaxRequestPixels;
    bool native = (c[0] & 1) != 0;
    for (size_t k = 0; k < order.size(); ++k) {
        const int32_t frame = order[k];
        const int32_t format = kFormats[(c[3] + k) % (sizeof kFormats / sizeof kFormats[0])];
        const bool atNative = native && nativeFits;
        const int32_t width = atNative ? info.width : scaledWidth;
        const int32_t height = atNative ? info.height : scaledHeight;
        if (c[0] & 2)
            native = !native;

        int32_t expected = -1;
        if (!(c[0] & 32)) {
            expected = oskeltCanDecode(decoder, in.file, in.length, frame);
            fuzz::expectStatus(
                "oskeltCanDecode", expected,
                {STATUS_OK, STATUS_INVALID_REQUEST, STATUS_BAD_FORMAT, STATUS_TRUNCATED});
        }

        // Exactly the bytes the request asks for, so that any write past
        // them is caught.
        const size_t bytes = outputBytes(format, width, height);
        uint8_t* buffer = static_cast<uint8_t*>(std::malloc(bytes));
        if (!buffer)
            return;
        std::memset(buffer, 0xA5, bytes);
        OutputImage out{buffer, 0, width, height, format, -77};
        const int32_t s = oskeltDecodeImage(decoder, in.file, in.length, frame, &out);
        fuzz::expectStatus("oskeltDecodeImage", s,
                           {STATUS_OK, STATUS_INVALID_REQUEST, STATUS_BAD_FORMAT,
                            STATUS_UNSUPPORTED, STATUS_DECODE_FAILED, STATUS_TRUNCATED});
        // Where the blocks are all there, decoding or the output may still
        // fail; and a stream that reorders may need the blocks of later
        // frames, which must then be missing or malformed.
        const bool outputFailed = s == STATUS_DECODE_FAILED || s == STATUS_UNSUPPORTED;
        const bool laterBlocksFailed =
            (s == STATUS_TRUNCATED || s == STATUS_BAD_FORMAT) && bound > 0 &&
            oskeltCanDecode(decoder, in.file, in.length, bound - 1) != STATUS_OK;
        if (expected >= 0 && s != expected &&
            !(expected == STATUS_OK && (outputFailed || laterBlocksFailed))) {
            fuzz::fail("oskeltDecodeImage disagrees with oskeltCanDecode", s * 16 + expected);
        }
        if (fuzz::verbose()) {
            std::fprintf(stderr, "frame %d format %d %dx%d: status %d\n", frame, format, width,
                         height, s);
        }
        if (s == STATUS_OK) {
            if (out.delay < 0 || out.delay > 65535)
                fuzz::fail("delay", out.delay);
            if (!isAnimatedType(info.imageType) && out.delay != 0)
                fuzz::fail("still delay", out.delay);
        } else if (out.delay != -77) {
            fuzz::fail("delay written on failure", out.delay);
        }
        if (bytes == 1 && buffer[0] != 0xA5)
            fuzz::fail("format without layout wrote", format);
        fuzz::touch(buffer, bytes);
        std::free(buffer);
    }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    av_log_set_level(AV_LOG_QUIET);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < kControlBytes || size > (1u << 24))
        return 0;
    const uint8_t* c = data;
    const Input in{data + kControlBytes, int32_t(size - kControlBytes)};
    fuzz::Rng rng(fuzz::readLe32(c + 4));

    ImageInfo info;
    std::memset(&info, 0, sizeof info);
    const int32_t parsed = oskeltParseHeader(in.file, in.length, &info);
    fuzz::expectStatus("oskeltParseHeader", parsed,
                       {STATUS_OK, STATUS_INVALID_REQUEST, STATUS_BAD_FORMAT, STATUS_UNSUPPORTED,
                        STATUS_TRUNCATED});
    if (parsed != STATUS_OK && !((c[0] & 16) && info.firstBlockOffset == -1))
        return 0;

    if (int64_t(info.width) * info.height > kMaxImagePixels) {
        if (info.width > 2048)
            info.width = 2048;
        if (info.height > 2048)
            info.height = 2048;
    }
    if ((c[0] & 8) && info.imageType == 1)
        info.imageType = 2;

    ImageDecoder* decoder = oskeltDecCreate(info);
    if (fuzz::verbose()) {
        std::fprintf(stderr, "parse %d: type %d %dx%d frames %d bound %d first %d; decoder %s\n",
                     parsed, info.imageType, info.width, info.height, info.frameCount,
                     info.stillFrameBound, info.firstBlockOffset, decoder ? "made" : "null");
    }
    if (!decoder)
        return 0;
    if (c[0] & 4)
        runQueries(decoder, in, info, rng);
    runRequests(decoder, in, info, c, rng);
    runQueries(decoder, in, info, rng);
    oskeltDecDestroy(decoder);
    return 0;
}

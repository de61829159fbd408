// The library's own decode through its C interface, for the Python tests to
// compare against: every frame of FILE in pixel format FORMAT (the
// PixelFormat code) at WIDTH x HEIGHT (0 0 for the image's size), written
// one after another to standard output.
//
//   reference_decode FILE FORMAT WIDTH HEIGHT
//
// Exit status 0 when every frame decoded, 1 otherwise (the status on
// standard error).
#include <OskeltDec/OskeltDec.h>

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <vector>

#include "support/ImageFixtures.h"

namespace {

size_t frameBytes(int32_t format, int32_t width, int32_t height) {
    const size_t w = size_t(width), h = size_t(height);
    switch (format) {
    case I420:
        return (w + 1) / 2 * 2 * ((h + 1) / 2 * 2) * 3 / 2;
    case RGB24:
    case BGR24:
        return w * h * 3;
    default:
        return w * h * 4;
    }
}

int decodeAll(const std::vector<uint8_t>& file, int32_t format, int32_t width, int32_t height) {
    const int32_t length = int32_t(file.size());
    ImageInfo info{};
    int32_t status = oskeltParseHeader(file.data(), length, &info);
    if (status != STATUS_OK) {
        std::fprintf(stderr, "header: status %d\n", int(status));
        return 1;
    }
    width = width > 0 ? width : info.width;
    height = height > 0 ? height : info.height;
    const bool animated =
        info.imageType == IMAGE_TYPE_ANIMATED || info.imageType == IMAGE_TYPE_ANIMATED_ALPHA;
    const int32_t frames = animated ? info.frameCount : info.stillFrameBound;
    std::vector<uint8_t> pixels(frameBytes(format, width, height));
    ImageDecoder* decoder = oskeltDecCreate(info);
    if (decoder == nullptr) {
        std::fprintf(stderr, "cannot make a decoder\n");
        return 1;
    }
    int result = 0;
    for (int32_t i = 0; i < frames && result == 0; ++i) {
        OutputImage out{pixels.data(), 0, width, height, format, 0};
        status = oskeltDecodeImage(decoder, file.data(), length, i, &out);
        if (status != STATUS_OK) {
            std::fprintf(stderr, "frame %d: status %d\n", int(i), int(status));
            result = 1;
        } else if (std::fwrite(pixels.data(), 1, pixels.size(), stdout) != pixels.size()) {
            result = 1;
        }
    }
    oskeltDecDestroy(decoder);
    return result;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 5) {
        std::fprintf(stderr, "usage: %s FILE FORMAT WIDTH HEIGHT\n", argv[0]);
        return 2;
    }
    try {
        return decodeAll(oskelt_test::readFile(argv[1]), std::atoi(argv[2]), std::atoi(argv[3]),
                         std::atoi(argv[4]));
    } catch (const std::exception& error) {
        std::fprintf(stderr, "%s\n", error.what());
        return 1;
    }
}

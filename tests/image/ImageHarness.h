// A created image decoder over an Oskelt file held by the test.
#ifndef OSKELT_TESTS_IMAGE_IMAGE_HARNESS_H
#define OSKELT_TESTS_IMAGE_IMAGE_HARNESS_H

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include <OskeltDec/OskeltDec.h>

#include "image/PixelOracle.h"

// Pairs one file's bytes with a decoder created from its header, so tests can request frames in
// any sequence through the same decoder state. Construction creates the decoder, decode() passes
// the held bytes again on each request, and destruction releases it; firstDifference() then
// compares outputs.
struct OpenImage {
    std::vector<uint8_t> file;
    ImageInfo info{};
    ImageDecoder* decoder = nullptr;

    explicit OpenImage(std::vector<uint8_t> bytes) : file(std::move(bytes)) {
        // EXPECT rather than ASSERT, which can't return from a constructor: after a failure the
        // test carries on.
        EXPECT_EQ(oskeltParseHeader(file.data(), length(), &info), STATUS_OK);
        decoder = oskeltDecCreate(info);
        EXPECT_NE(decoder, nullptr);
    }
    // Skips parsing and checks nothing, so decoder may be null here. Members initialise in
    // declaration order, so info is set before decoder reads it.
    OpenImage(std::vector<uint8_t> bytes, const ImageInfo& given)
        : file(std::move(bytes)), info(given), decoder(oskeltDecCreate(info)) {}
    ~OpenImage() { oskeltDecDestroy(decoder); }
    // A copy would destroy the same decoder twice.
    OpenImage(const OpenImage&) = delete;
    OpenImage& operator=(const OpenImage&) = delete;

    int32_t length() const { return int32_t(file.size()); }

    // Decodes `frame` into a fresh buffer filled with `fill`.
    int32_t decode(int32_t frame, PixelFormat format, std::vector<uint8_t>* out, int width = 0,
                   int height = 0, int32_t* delay = nullptr, uint8_t fill = 0xCD) {
        width = width ? width : info.width;
        height = height ? height : info.height;
        // I420 rounds odd sides up: 5x3 takes 6 * 4 * 3 / 2 = 36 bytes.
        out->assign(oracle::outputSize(format == PIXEL_FORMAT_NONE ? RGBA : format, width, height),
                    fill);
        OutputImage request{out->data(), 0, width, height, format, -77};
        const int32_t status = oskeltDecodeImage(decoder, file.data(), length(), frame, &request);
        if (delay)
            *delay = request.delay;
        return status;
    }
};

// Index of the first differing byte, or -1.
inline long firstDifference(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
    // Unequal sizes count as differing at byte 0, even when one is a prefix of the other.
    if (a.size() != b.size())
        return 0;
    for (size_t i = 0; i < a.size(); ++i)
        if (a[i] != b[i])
            return long(i);
    return -1;
}

#endif // OSKELT_TESTS_IMAGE_IMAGE_HARNESS_H

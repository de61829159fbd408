// Fresh decoders made one after another share the engines' decoding
// contexts (an idle one serves the next decoder): every image must decode
// to the same bytes and statuses whatever image came before it, as with
// contexts that nobody used before.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <OskeltDec/OskeltDec.h>

#include "codec/IdleContexts.h"
#include "support/ImageFixtures.h"

namespace {

const char* const kImages[] = {
    "images/still.oskelt",           "images/still_alpha.oskelt",
    "images/animated.oskelt",        "images/animated_alpha.oskelt",
    "images/odd_still_alpha.oskelt", "images/odd_animated_alpha.oskelt",
    "images/extensions.oskelt",      "images/still_1080.oskelt",
};

// Every frame to RGBA and to I420, each status after its bytes, with a
// fresh decoder for the image.
std::vector<uint8_t> decodeEveryFrame(const std::vector<uint8_t>& file) {
    std::vector<uint8_t> all;
    const int32_t length = int32_t(file.size());
    ImageInfo info{};
    if (oskeltParseHeader(file.data(), length, &info) != STATUS_OK)
        return all;
    ImageDecoder* decoder = oskeltDecCreate(info);
    if (decoder == nullptr)
        return all;
    const bool animated =
        info.imageType == IMAGE_TYPE_ANIMATED || info.imageType == IMAGE_TYPE_ANIMATED_ALPHA;
    const int32_t frames = animated ? info.frameCount : 1;
    const size_t pixels = size_t(info.width) * size_t(info.height);
    const size_t i420 = size_t(info.width + 1) / 2 * 2 * (size_t(info.height + 1) / 2 * 2) * 3 / 2;
    for (int32_t frame = 0; frame < frames; ++frame) {
        for (PixelFormat format : {RGBA, I420}) {
            std::vector<uint8_t> out(format == RGBA ? 4 * pixels : i420);
            OutputImage request{out.data(), 0, info.width, info.height, format, 0};
            const int32_t status = oskeltDecodeImage(decoder, file.data(), length, frame, &request);
            all.insert(all.end(), out.begin(), out.end());
            all.push_back(uint8_t(status));
        }
    }
    oskeltDecDestroy(decoder);
    return all;
}

TEST(DecoderAfterDecoder, EveryImageDecodesAsWithNewContexts) {
    std::vector<std::vector<uint8_t>> files;
    std::vector<std::vector<uint8_t>> alone;
    for (const char* name : kImages) {
        files.push_back(oskelt_test::readFile(oskelt_test::fixturePath(name)));
        oskelt::drainIdleContexts();
        alone.push_back(decodeEveryFrame(files.back()));
        ASSERT_FALSE(alone.back().empty()) << name;
    }
    for (size_t before = 0; before < files.size(); ++before) {
        for (size_t image = 0; image < files.size(); ++image) {
            oskelt::drainIdleContexts();
            decodeEveryFrame(files[before]);
            ASSERT_GT(oskelt::idleContextCount(), 0u);
            EXPECT_TRUE(decodeEveryFrame(files[image]) == alone[image])
                << kImages[image] << " after " << kImages[before];
        }
    }
}

} // namespace

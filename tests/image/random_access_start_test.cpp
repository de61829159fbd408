// Images whose first frame is a CRA picture (a stream cut at a random access
// point): every frame decodes again, byte for byte, after any rewind, in
// every layout.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "image/ImageHarness.h"

using oskelt_test::FixtureImageOptions;
using oskelt_test::ImageKind;

namespace {

const char* kCraStart = "streams/cra_start.hevc"; // CRA, then 3 P pictures

const PixelFormat kFormats[] = {I420, RGB24, BGR24, RGBA, BGRA, RGBAPremultiplied};

struct KindCase {
    ImageKind kind;
    const char* name;
};

void PrintTo(const KindCase& c, std::ostream* os) {
    *os << c.name;
}

class CraFirstFrame : public ::testing::TestWithParam<KindCase> {};

TEST_P(CraFirstFrame, EveryFrameDecodesAgainAfterRewinds) {
    const ImageKind kind = GetParam().kind;
    const auto frames = oskelt_test::oracleFrames(kCraStart, oskelt_test::kindHasAlpha(kind));
    FixtureImageOptions options;
    if (!oskelt_test::kindIsAnimated(kind)) {
        options.frameLimit = 1;
    }
    OpenImage img(oskelt_test::assembleFixtureImage(kCraStart, kind, options));
    ASSERT_NE(img.decoder, nullptr);
    const int32_t frameCount = oskelt_test::kindIsAnimated(kind) ? img.info.frameCount : 1;
    ASSERT_GE(int32_t(frames.size()), frameCount);

    // Per layout: every frame in order, then each frame again, the first
    // one twice in a row (a rewind onto the CRA picture itself).
    std::vector<int32_t> order;
    for (int32_t f = 0; f < frameCount; ++f)
        order.push_back(f);
    for (int32_t f = frameCount - 1; f >= 0; --f)
        order.push_back(f);
    order.push_back(0);
    for (const PixelFormat format : kFormats) {
        for (const int32_t f : order) {
            SCOPED_TRACE("format " + std::to_string(format) + " frame " + std::to_string(f));
            std::vector<uint8_t> out;
            ASSERT_EQ(img.decode(f, format, &out), STATUS_OK);
            EXPECT_EQ(firstDifference(out, oracle::expectedFrame(frames[size_t(f)],
                                                                 img.info.imageType, format,
                                                                 img.info.width, img.info.height)),
                      -1);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Kinds, CraFirstFrame,
                         ::testing::Values(KindCase{ImageKind::Still, "Still"},
                                           KindCase{ImageKind::StillAlpha, "StillAlpha"},
                                           KindCase{ImageKind::Animated, "Animated"},
                                           KindCase{ImageKind::AnimatedAlpha, "AnimatedAlpha"}),
                         [](const ::testing::TestParamInfo<KindCase>& info) {
                             return std::string(info.param.name);
                         });

} // namespace

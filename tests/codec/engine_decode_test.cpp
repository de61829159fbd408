// Pictures the engine adapter hands out, checked byte for byte against
// plain libavcodec decoding the same stream.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "engine_harness.h"

namespace oskelt_test {
namespace {

struct StreamCase {
    const char* file;
    int width; // after the conformance window
    int height;
};

class EngineMatchesReference : public ::testing::TestWithParam<StreamCase> {};

TEST_P(EngineMatchesReference, EveryPictureInOrder) {
    const StreamCase& c = GetParam();
    const std::vector<uint8_t> stream = loadFixture(std::string("streams/") + c.file);
    const std::vector<ReferencePicture> expected = referenceDecode(stream);
    ASSERT_FALSE(expected.empty());
    // Every fixture has emulation-prevention bytes that the engine must
    // remove when it reads headers and keep when it hands units on.
    const uint8_t epb[] = {0, 0, 3};
    ASSERT_NE(std::search(stream.begin(), stream.end(), epb, epb + 3), stream.end());

    EngineHarness harness;
    ASSERT_NE(harness.engine(), nullptr);
    ASSERT_TRUE(harness.feedByAccessUnit(splitAnnexB(stream)));
    // Held-back pictures come out one per empty unit.
    while (harness.feed(nullptr, 0) == 1) {
    }

    ASSERT_EQ(harness.delivered.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) {
        const DeliveredPicture& got = harness.delivered[i];
        SCOPED_TRACE("picture " + std::to_string(i));
        EXPECT_EQ(got.picture.width, c.width);
        EXPECT_EQ(got.picture.height, c.height);
        EXPECT_EQ(got.copied, c.width * c.height);
        EXPECT_EQ(got.picture.width, expected[i].width);
        EXPECT_EQ(got.picture.height, expected[i].height);
        EXPECT_TRUE(got.picture.planes == expected[i].planes);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Streams, EngineMatchesReference,
    ::testing::Values(StreamCase{"single.hevc", 128, 96}, StreamCase{"slices.hevc", 128, 96},
                      StreamCase{"wpp.hevc", 128, 96}, StreamCase{"bframes1.hevc", 128, 96},
                      StreamCase{"bframes2.hevc", 128, 96}, StreamCase{"temporal.hevc", 128, 96},
                      StreamCase{"opengop.hevc", 128, 96}, StreamCase{"odd.hevc", 102, 78},
                      StreamCase{"crop_left_top.hevc", 124, 94},
                      // HRD parameters in the SPS's VUI
                      StreamCase{"hrd.hevc", 64, 64}, StreamCase{"intra1080.hevc", 1920, 1080},
                      StreamCase{"lowdelay640.hevc", 640, 480}),
    [](const ::testing::TestParamInfo<StreamCase>& info) {
        std::string name = info.param.file;
        return name.substr(0, name.find('.'));
    });

} // namespace
} // namespace oskelt_test

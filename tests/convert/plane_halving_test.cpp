// The box halving of one plane against the 2x2 mean written out, at every
// size up to a few vector steps (odd sides included), and the number of
// halvings a reduction takes.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "convert/PlaneHalving.h"

using namespace oskelt; // the library's internal names

namespace {

TEST(PlaneHalvingTest, EverySizeGivesTheRoundedMeanOfEachBlock) {
    std::mt19937 random(5);
    for (size_t height = 1; height <= 5; ++height) {
        for (size_t width = 1; width <= 40; ++width) {
            SCOPED_TRACE(testing::Message() << width << "x" << height);
            const size_t stride = width + 3;
            std::vector<uint8_t> source(stride * height);
            for (auto& b : source) {
                b = uint8_t(random());
            }
            const size_t outWidth = (width + 1) / 2;
            const size_t outHeight = (height + 1) / 2;
            const size_t outStride = outWidth + 1;
            std::vector<uint8_t> out(outStride * outHeight + 8, 0xA5);
            halvePlane(PlaneView{source.data(), stride, width, height}, out.data(), outStride);
            const auto at = [&](size_t x, size_t j) {
                return int(source[std::min(j, height - 1) * stride + std::min(x, width - 1)]);
            };
            for (size_t j = 0; j < outHeight; ++j) {
                for (size_t x = 0; x < outWidth; ++x) {
                    const int mean = (at(2 * x, 2 * j) + at(2 * x + 1, 2 * j) +
                                      at(2 * x, 2 * j + 1) + at(2 * x + 1, 2 * j + 1) + 2) >>
                                     2;
                    ASSERT_EQ(out[j * outStride + x], mean) << x << "," << j;
                }
                if (j + 1 < outHeight) {
                    ASSERT_EQ(out[j * outStride + outWidth], 0xA5) << "row gap written";
                }
            }
            for (size_t i = outStride * (outHeight - 1) + outWidth; i < out.size(); ++i) {
                ASSERT_EQ(out[i], 0xA5) << "written past the plane";
            }
        }
    }
}

TEST(PlaneHalvingTest, HalvesWhileTwiceTheTargetRemainsAndSidesDivideByFour) {
    struct Case {
        int64_t width, height, targetWidth, targetHeight;
        int halvings;
    };
    const Case cases[] = {
        {3840, 2160, 320, 180, 2}, // to 960x540; 480x270 would be under twice the target
        {3840, 2160, 1920, 1080, 0}, {3840, 2160, 960, 540, 1},
        {4000, 3000, 256, 192, 2}, // to 1000x750, and 750 is no multiple of 4
        {64, 48, 1, 1, 3},         // to 8x6
        {102, 76, 5, 3, 0},        // 102 is no multiple of 4
        {1024, 60, 16, 16, 0},     // 30 rows would be under twice the target
        {1024, 1024, 1, 1, 9},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.width << "x" << c.height << " to " << c.targetWidth
                                        << "x" << c.targetHeight);
        EXPECT_EQ(halvingsFor(c.width, c.height, c.targetWidth, c.targetHeight), c.halvings);
    }
}

} // namespace

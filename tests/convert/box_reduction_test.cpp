// The box reduction of one plane against the block mean written out, for
// every block side and plane sizes over a few vector steps, its refusals,
// and the block side a reduction takes.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "convert/BoxReduction.h"

using namespace oskelt; // the library's internal names

namespace {

TEST(BoxReductionTest, EveryBlockIsItsRoundedMean) {
    std::mt19937 random(5);
    for (int log2Box = 1; log2Box <= kMaxBoxLog2; ++log2Box) {
        const size_t box = size_t(1) << log2Box;
        for (size_t blocksDown = 1; blocksDown <= 3; ++blocksDown) {
            for (size_t blocksAcross = 1; blocksAcross <= 40 / box + 2; ++blocksAcross) {
                const size_t width = blocksAcross * box;
                const size_t height = blocksDown * box;
                SCOPED_TRACE(testing::Message() << width << "x" << height << " by " << box);
                const size_t stride = width + 3;
                std::vector<uint8_t> source(stride * height);
                for (auto& b : source) {
                    // Mostly extremes, so that sums near the 16-bit limit occur.
                    const uint32_t r = random();
                    b = r % 4 == 0 ? uint8_t(r >> 8) : (r % 4 == 1 ? 0 : 255);
                }
                const size_t outStride = blocksAcross + 1;
                std::vector<uint8_t> out(outStride * blocksDown + 8, 0xA5);
                ASSERT_TRUE(boxReducePlane(PlaneView{source.data(), stride, width, height}, log2Box,
                                           out.data(), outStride));
                for (size_t j = 0; j < blocksDown; ++j) {
                    for (size_t x = 0; x < blocksAcross; ++x) {
                        uint32_t sum = 0;
                        for (size_t r = 0; r < box; ++r) {
                            for (size_t c = 0; c < box; ++c) {
                                sum += source[(j * box + r) * stride + x * box + c];
                            }
                        }
                        const uint32_t count = uint32_t(box * box);
                        ASSERT_EQ(out[j * outStride + x], (sum + count / 2) / count)
                            << x << "," << j;
                    }
                    ASSERT_EQ(out[j * outStride + blocksAcross], 0xA5) << "row gap written";
                }
                for (size_t i = outStride * blocksDown; i < out.size(); ++i) {
                    ASSERT_EQ(out[i], 0xA5) << "written past the plane";
                }
            }
        }
    }
}

// The largest block side over white: the largest sums still fit.
TEST(BoxReductionTest, LargestBlockOverWhiteStaysWhite) {
    const size_t side = size_t(1) << kMaxBoxLog2;
    const std::vector<uint8_t> source(side * side * 2, 255);
    uint8_t out[2] = {0, 0};
    ASSERT_TRUE(
        boxReducePlane(PlaneView{source.data(), side * 2, side * 2, side}, kMaxBoxLog2, out, 2));
    EXPECT_EQ(out[0], 255);
    EXPECT_EQ(out[1], 255);
}

TEST(BoxReductionTest, RefusesPartialBlocksAndBadSides) {
    const std::vector<uint8_t> source(64 * 64, 9);
    struct Case {
        const char* name;
        size_t width, height;
        int log2Box;
    };
    const Case cases[] = {
        {"width not a multiple", 30, 32, 2},
        {"height not a multiple", 32, 30, 2},
        {"block side 1", 32, 32, 0},
        {"block side beyond the largest", 64, 64, kMaxBoxLog2 + 1},
        {"empty plane", 0, 32, 1},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> out(64 * 64, 0xA5);
        EXPECT_FALSE(boxReducePlane(PlaneView{source.data(), 64, c.width, c.height}, c.log2Box,
                                    out.data(), 64))
            << c.name;
        EXPECT_EQ(out, std::vector<uint8_t>(out.size(), 0xA5)) << c.name;
    }
    uint8_t out[4];
    EXPECT_FALSE(boxReducePlane(PlaneView{nullptr, 64, 32, 32}, 1, out, 4));
    EXPECT_FALSE(boxReducePlane(PlaneView{source.data(), 64, 32, 32}, 1, nullptr, 4));
}

TEST(BoxReductionTest, BlockSideLeavesOneAndAHalfTargetsAndChromaAligned) {
    struct Case {
        int64_t width, height, targetWidth, targetHeight;
        int log2Box;
    };
    const Case cases[] = {
        {3840, 2160, 320, 180, 3},   // to 480x270, 1.5 times the target
        {3840, 2160, 1280, 720, 1},  // to 1920x1080; 960x540 would be under 1.5 times
        {3840, 2160, 1920, 1080, 0}, // 1920x1080 would be under 1.5 times the target
        {3840, 2160, 3840, 2160, 0},
        {4000, 3000, 256, 192, 2}, // to 1000x750
        {64, 48, 1, 1, 3},         // to 8x6, whose height is no multiple of 4
        {64, 48, 32, 24, 0},       // a halving is left to the resampler
        {102, 76, 5, 3, 0},        // 102 is no multiple of 4
        {1024, 60, 16, 24, 0},     // 30 rows would be under 1.5 times the target
        {1024, 1024, 1, 1, kMaxBoxLog2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.width << "x" << c.height << " to " << c.targetWidth
                                        << "x" << c.targetHeight);
        EXPECT_EQ(boxLog2For(c.width, c.height, c.targetWidth, c.targetHeight), c.log2Box);
    }
}

} // namespace

/*
 * Checks the alpha merges and the premultiplication of four-byte pixels at every converter level,
 * each test running once per level. A merge writes luma into byte 3 of each pixel, as it is or
 * split at 128; premultiplication then scales bytes 0 to 2 by that alpha. Fixed examples and an
 * exhaustive table pin the rounding, and random runs chain both steps and compare them with scalar
 * formulas. Refused calls and the bytes behind a run are checked to leave the buffer as it was.
 */
#include <gtest/gtest.h>

#include <array>
#include <vector>

#include <random>

#include "convert/AlphaOps.h"
#include "convert/converter_list.h"

using namespace oskelt; // the library's internal names

namespace {

// The alpha slots of every level, through the dispatch; the merge by image
// type (3: copy, 4: threshold).
class AlphaLevelTest : public testing::TestWithParam<ConverterLevel> {
protected:
    // Skipping in SetUp keeps the test body from running at all, which a skip in a helper called
    // by the body would not.
    void SetUp() override { OSKELT_SKIP_LEVEL_NOT_HERE(GetParam()); }
    ConvertFn copyMerge() const { return tableAt(GetParam(), IMAGE_TYPE_STILL_ALPHA).mergeAlpha; }
    ConvertFn thresholdMerge() const {
        return tableAt(GetParam(), IMAGE_TYPE_ANIMATED_ALPHA).mergeAlpha;
    }
    PremultiplyFn premultiply() const { return tableAt(GetParam()).premultiply; }
};

using Pixel = std::array<uint8_t, 4>;

// The step 7 is odd, so 256 successive values all differ before the pattern repeats; index 37
// gives 262, stored as 6. A pixel taken from the wrong place nearby therefore shows.
std::vector<uint8_t> rampLuma(size_t count) {
    std::vector<uint8_t> luma(count);
    for (size_t i = 0; i < count; ++i) {
        luma[i] = uint8_t(i * 7 + 3);
    }
    return luma;
}

// The first pixel is 1, 14, 27, 40: its four bytes differ, so a swapped or overwritten channel is
// noticed.
std::vector<uint8_t> colourPixels(size_t count) {
    std::vector<uint8_t> pixels(count * 4);
    for (size_t i = 0; i < pixels.size(); ++i) {
        pixels[i] = uint8_t(i * 13 + 1);
    }
    return pixels;
}

TEST_P(AlphaLevelTest, CopyStoresLumaInByteThreeOnly) {
    // An odd width and 333 pixels in all leave a remainder after any power-of-two vector step.
    constexpr uint16_t kWidth = 37;
    constexpr uint16_t kHeight = 9;
    const std::vector<uint8_t> luma = rampLuma(kWidth * kHeight);
    const std::vector<uint8_t> before = colourPixels(kWidth * kHeight);
    std::vector<uint8_t> pixels = before;
    ASSERT_EQ(copyMerge()(luma.data(), nullptr, nullptr, pixels.data(), kWidth, kHeight),
              CONVERT_OK);
    for (size_t i = 0; i < luma.size(); ++i) {
        ASSERT_EQ(pixels[4 * i + 0], before[4 * i + 0]) << i;
        ASSERT_EQ(pixels[4 * i + 1], before[4 * i + 1]) << i;
        ASSERT_EQ(pixels[4 * i + 2], before[4 * i + 2]) << i;
        ASSERT_EQ(pixels[4 * i + 3], luma[i]) << i;
    }
}

TEST_P(AlphaLevelTest, ThresholdSplitsAt128) {
    std::vector<uint8_t> luma(256);
    for (int i = 0; i < 256; ++i) {
        luma[i] = uint8_t(i);
    }
    const std::vector<uint8_t> before = colourPixels(256);
    std::vector<uint8_t> pixels = before;
    // The 16x16 image holds each luma value once, so both sides of the split are covered: 127
    // gives 0 and 128 gives 255.
    ASSERT_EQ(thresholdMerge()(luma.data(), nullptr, nullptr, pixels.data(), 16, 16), CONVERT_OK);
    for (int i = 0; i < 256; ++i) {
        ASSERT_EQ(pixels[4 * i + 3], i < 128 ? 0 : 255) << "luma " << i;
        ASSERT_EQ(pixels[4 * i], before[4 * i]);
        ASSERT_EQ(pixels[4 * i + 1], before[4 * i + 1]);
        ASSERT_EQ(pixels[4 * i + 2], before[4 * i + 2]);
    }
}

// Each case breaks a single argument of an otherwise valid 8x8 call. The null chroma pointers are
// not the reason for the refusal, since the successful merges pass them too.
TEST_P(AlphaLevelTest, MergeBadArgumentsWriteNothing) {
    const std::vector<uint8_t> luma(64, 200);
    for (ConvertFn merge : {copyMerge(), thresholdMerge()}) {
        struct Case {
            const char* name;
            bool nullY, nullDestination;
            uint16_t width, height;
        };
        for (const Case& c :
             {Case{"null y", true, false, 8, 8}, Case{"null dst", false, true, 8, 8},
              Case{"zero width", false, false, 0, 8}, Case{"zero height", false, false, 8, 0}}) {
            // A fresh buffer for each case, so that a stray write is blamed on the right one. When
            // the destination is null this buffer isn't passed at all.
            std::vector<uint8_t> pixels(64 * 4, 0x5A);
            EXPECT_EQ(merge(c.nullY ? nullptr : luma.data(), nullptr, nullptr,
                            c.nullDestination ? nullptr : pixels.data(), c.width, c.height),
                      CONVERT_BAD_ARGUMENT)
                << c.name;
            EXPECT_EQ(pixels, std::vector<uint8_t>(pixels.size(), 0x5A)) << c.name;
        }
    }
}

// The results round down: 255 at alpha 128 gives 127, though the exact quotient is 128. Opaque
// pixels keep their colour and alpha 0 clears it.
TEST_P(AlphaLevelTest, PremultiplyDocumentedPixels) {
    const std::pair<Pixel, Pixel> cases[] = {
        {{200, 100, 50, 255}, {200, 100, 50, 255}},
        {{200, 100, 50, 128}, {100, 50, 25, 128}},
        {{255, 255, 255, 128}, {127, 127, 127, 128}},
        {{255, 255, 255, 254}, {253, 253, 253, 254}},
        {{10, 20, 30, 0}, {0, 0, 0, 0}},
    };
    std::vector<uint8_t> pixels;
    for (const auto& c : cases) {
        pixels.insert(pixels.end(), c.first.begin(), c.first.end());
    }
    // All cases go in as one row, so opaque, partly transparent and fully transparent pixels sit
    // side by side in the same call.
    ASSERT_EQ(premultiply()(pixels.data(), uint16_t(std::size(cases)), 1), CONVERT_OK);
    for (size_t i = 0; i < std::size(cases); ++i) {
        const Pixel got{pixels[4 * i], pixels[4 * i + 1], pixels[4 * i + 2], pixels[4 * i + 3]};
        EXPECT_EQ(got, cases[i].second) << "pixel " << i;
    }
}

// Over every colour value and every alpha below 255: never above c * a / 255,
// at most one below its floor, and one below in exactly 1230 of the pairs.
TEST_P(AlphaLevelTest, PremultiplyNeverExceedsExactQuotient) {
    // One row per colour value and one column per alpha 0..254, hence width 255 and height 256.
    // Alpha 255 is left out because it keeps the colour unchanged.
    std::vector<uint8_t> pixels(256 * 255 * 4);
    for (int c = 0; c < 256; ++c) {
        for (int a = 0; a < 255; ++a) {
            uint8_t* px = &pixels[(size_t(c) * 255 + a) * 4];
            px[0] = px[1] = px[2] = uint8_t(c);
            px[3] = uint8_t(a);
        }
    }
    ASSERT_EQ(premultiply()(pixels.data(), 255, 256), CONVERT_OK);
    int belowFloor = 0;
    for (int c = 0; c < 256; ++c) {
        for (int a = 0; a < 255; ++a) {
            const uint8_t* px = &pixels[(size_t(c) * 255 + a) * 4];
            const int floorQuotient = c * a / 255;
            ASSERT_EQ(px[0], px[1]);
            ASSERT_EQ(px[0], px[2]);
            ASSERT_EQ(px[3], a);
            // Multiplied out to compare integers; dividing c * a by 255 first would lose the
            // fraction.
            ASSERT_LE(px[0] * 255, c * a) << "c=" << c << " a=" << a;
            ASSERT_GE(px[0], floorQuotient - 1) << "c=" << c << " a=" << a;
            // Scaling by 257 / 65536 is slightly less than dividing by 255, so the result drops
            // one below just where c * a is a nonzero multiple of 255, as with c = 255 and a =
            // 128. The exact count tells this rounding from a true floor, which would give 0.
            belowFloor += px[0] < floorQuotient;
        }
    }
    EXPECT_EQ(belowFloor, 1230);
}

TEST_P(AlphaLevelTest, PremultiplyNullBufferAndEmptySides) {
    const PremultiplyFn premultiplyAlpha = premultiply();
    // Unlike the merges, premultiplication has its own code for a null buffer and accepts an empty
    // side as success with nothing to do.
    EXPECT_EQ(premultiplyAlpha(nullptr, 4, 4), CONVERT_NULL_BUFFER);
    std::vector<uint8_t> pixels(16 * 4, 77);
    EXPECT_EQ(premultiplyAlpha(pixels.data(), 0, 4), CONVERT_OK);
    EXPECT_EQ(premultiplyAlpha(pixels.data(), 4, 0), CONVERT_OK);
    EXPECT_EQ(pixels, std::vector<uint8_t>(pixels.size(), 77));
}

// Every run length up to a few vector steps, on random pixels with alpha
// values crowded at 0 and 255 (the vector paths treat opaque runs apart),
// against the formulas written out; bytes behind the run stay untouched.
TEST_P(AlphaLevelTest, EveryRunLengthMatchesTheFormulas) {
    // The fixed seed gives the same pixels on every run and for every level, so a failure can be
    // repeated.
    std::mt19937 random(77);
    for (uint16_t width = 1; width <= 70; ++width) {
        for (uint16_t height : {1, 3}) {
            SCOPED_TRACE(testing::Message() << width << "x" << height);
            const size_t count = size_t(width) * height;
            std::vector<uint8_t> luma(count);
            // The 16 extra bytes lie behind the last pixel and catch a vector store that runs past
            // the end.
            std::vector<uint8_t> colour(count * 4 + 16);
            for (auto& b : luma) {
                const uint32_t r = random();
                // A third of the values are 255, a third are any byte, and a third are 0 or 1.
                b = r % 3 == 0 ? 255 : (r % 3 == 1 ? uint8_t(r >> 8) : uint8_t((r >> 8) & 1));
            }
            for (auto& b : colour) {
                b = uint8_t(random());
            }
            for (const bool threshold : {false, true}) {
                std::vector<uint8_t> merged = colour;
                const ConvertFn merge = threshold ? thresholdMerge() : copyMerge();
                ASSERT_EQ(merge(luma.data(), nullptr, nullptr, merged.data(), width, height),
                          CONVERT_OK);
                // Premultiplies the merge's own output, so the alpha it scales by is the one just
                // stored. After the threshold merge that is only 0 or 255.
                std::vector<uint8_t> premultiplied = merged;
                ASSERT_EQ(premultiply()(premultiplied.data(), width, height), CONVERT_OK);
                for (size_t i = 0; i < count; ++i) {
                    const int a = threshold ? (luma[i] < 128 ? 0 : 255) : luma[i];
                    ASSERT_EQ(merged[4 * i + 3], a) << "pixel " << i;
                    ASSERT_EQ(premultiplied[4 * i + 3], a) << "pixel " << i;
                    for (size_t c = 0; c < 3; ++c) {
                        const int value = colour[4 * i + c];
                        ASSERT_EQ(merged[4 * i + c], value) << "pixel " << i;
                        // Opaque pixels need their own case: the formula would turn 255 at alpha
                        // 255 into 254.
                        const int expected = a == 255 ? value : (value * a * 257) >> 16;
                        ASSERT_EQ(premultiplied[4 * i + c], expected) << "pixel " << i;
                    }
                }
                for (size_t i = count * 4; i < colour.size(); ++i) {
                    ASSERT_EQ(merged[i], colour[i]);
                    ASSERT_EQ(premultiplied[i], colour[i]);
                }
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Levels, AlphaLevelTest, testing::ValuesIn(kConverterLevels), levelName);

} // namespace

// The image-fixture helpers build the same files as the committed fixtures
// and pair the oracle's pictures into frames.
#include "support/AnnexB.h"
#include "support/ImageFixtures.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace {

using oskelt_test::ImageKind;

// Holds the image helpers to files on disk and to each other. Whole files are rebuilt from raw
// HEVC streams and compared byte for byte, frames are compared with the pictures split from the
// same stream, and the oracle's frames with the reference decoder's pictures. Where a stream has
// alpha, colour and alpha pictures alternate, so frame i is made of pictures 2i and 2i+1. Requests
// that do not fit the stream have to end in std::runtime_error.
TEST(ImageFixtures, AssemblesTheCommittedFiles) {
    oskelt_test::FixtureImageOptions animated;
    animated.delays = {10, 20, 30};
    animated.colorMap = {0x10, 0x20, 0x30, 0xF0, 0xE0, 0xD0};
    EXPECT_EQ(
        oskelt_test::assembleFixtureImage("images/animated.hevc", ImageKind::Animated, animated),
        oskelt_test::loadFixture("images/animated.oskelt"));

    // The header size comes from the pictures unless given.
    EXPECT_EQ(oskelt_test::assembleFixtureImage("images/still_alpha.hevc", ImageKind::StillAlpha),
              oskelt_test::loadFixture("images/still_alpha.oskelt"));

    oskelt_test::FixtureImageOptions odd;
    // The last test shows this stream's alpha pictures decoding to 102x76, so the odd size is
    // stated here.
    odd.width = 101;
    odd.height = 75;
    odd.delays = {1, 2, 3};
    EXPECT_EQ(oskelt_test::assembleFixtureImage("images/odd_animated_alpha.hevc",
                                                ImageKind::AnimatedAlpha, odd),
              oskelt_test::loadFixture("images/odd_animated_alpha.oskelt"));
}

TEST(ImageFixtures, PairsPicturesIntoFrames) {
    const auto image =
        oskelt_test::fixtureWriterImage("images/animated_alpha.hevc", ImageKind::AnimatedAlpha);
    const auto stream = oskelt_test::loadFixture("images/animated_alpha.hevc");
    const auto pictures = oskelt::splitAccessUnits(stream.data(), stream.size());
    // Both counts are asserted before the loop, because frame 2 reads pictures[5].
    ASSERT_EQ(image.frames.size(), 3u);
    ASSERT_EQ(pictures.size(), 6u);
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(image.frames[i].colour, pictures[2 * i]);
        EXPECT_EQ(image.frames[i].alpha, pictures[2 * i + 1]);
    }
    EXPECT_EQ(image.width, 80u);
    EXPECT_EQ(image.height, 64u);

    oskelt_test::FixtureImageOptions two;
    // The stream has three pictures, so a count of two shows that the limit cut it short.
    two.frameLimit = 2;
    EXPECT_EQ(oskelt_test::fixtureWriterImage("images/animated.hevc", ImageKind::Still, two)
                  .frames.size(),
              2u);
}

TEST(ImageFixtures, RefusesMismatchedRequests) {
    oskelt_test::FixtureImageOptions wrongDelays;
    // Two delays for three frames.
    wrongDelays.delays = {1, 2};
    EXPECT_THROW(
        oskelt_test::fixtureWriterImage("images/animated.hevc", ImageKind::Animated, wrongDelays),
        std::runtime_error);
    // Three pictures can't be colour/alpha pairs.
    EXPECT_THROW(oskelt_test::fixtureWriterImage("images/animated.hevc", ImageKind::StillAlpha),
                 std::runtime_error);
    // A still image has no delays to hold.
    oskelt_test::FixtureImageOptions delay;
    delay.delays = {5};
    EXPECT_THROW(oskelt_test::assembleFixtureImage("images/still.hevc", ImageKind::Still, delay),
                 std::runtime_error);
    EXPECT_THROW(oskelt_test::readFile(oskelt_test::fixturePath("images/missing.hevc")),
                 std::runtime_error);
}

TEST(ImageFixtures, OracleFramesAreTheReferencePicturesPaired) {
    const auto frames = oskelt_test::oracleFrames("images/odd_animated_alpha.hevc", true);
    const auto pictures =
        oskelt_test::referenceDecode(oskelt_test::loadFixture("images/odd_animated_alpha.hevc"));
    ASSERT_EQ(frames.size(), 3u);
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(frames[i].colour.planes, pictures[2 * i].planes);
        EXPECT_EQ(frames[i].alpha.planes, pictures[2 * i + 1].planes);
        // 102 and 76 are the even sizes above the 101 and 75 given for the header, so oracle
        // frames keep the decoded size.
        EXPECT_EQ(frames[i].alpha.width, 102);
        EXPECT_EQ(frames[i].alpha.height, 76);
    }
    const auto still = oskelt_test::oracleFrames("images/still.hevc", false);
    ASSERT_EQ(still.size(), 1u);
    // Without alpha the alpha picture stays empty, which shows as width 0.
    EXPECT_EQ(still[0].alpha.width, 0);
    EXPECT_EQ(still[0].colour.width, 64);
    // Three pictures leave one without a partner when alpha is asked for.
    EXPECT_THROW(oskelt_test::oracleFrames("images/animated.hevc", true), std::runtime_error);
}

} // namespace

// A frame block always holds whole pictures, so the end of every block ends
// its picture, whatever the block ends with: a block that ends with a
// parameter set (as a host cutting inside access units would) must not make
// the decoder object wait for the next block before it hands a picture out.
#include <gtest/gtest.h>

#include <vector>

#include "image/ImageHarness.h"
#include "support/AnnexB.h"

namespace {

const char* kAnimated = "images/animated.hevc";
constexpr int kSps = 33;

TEST(FrameBlockCuts, BlockEndingWithAParameterSetKeepsEveryFrameInItsCall) {
    const auto frames = oskelt_test::oracleFrames(kAnimated, false);
    oskelt::WriterImage image =
        oskelt_test::fixtureWriterImage(kAnimated, oskelt_test::ImageKind::Animated);
    ASSERT_EQ(image.frames.size(), frames.size());
    ASSERT_GE(image.frames.size(), 2u);
    // Frame 0's block: its access unit, then its SPS once more.
    std::vector<oskelt_test::NalUnit> units = oskelt_test::splitAnnexB(image.frames[0].colour);
    std::vector<oskelt_test::NalUnit> sps;
    for (const oskelt_test::NalUnit& unit : units) {
        if (unit.type() == kSps)
            sps.push_back(unit);
    }
    ASSERT_EQ(sps.size(), 1u);
    units.push_back(sps[0]);
    image.frames[0].colour = oskelt_test::joinAnnexB(units);

    OpenImage img(oskelt_test::writeImage(image));
    for (size_t f = 0; f < frames.size(); ++f) {
        std::vector<uint8_t> out;
        ASSERT_EQ(img.decode(int32_t(f), RGBA, &out), STATUS_OK) << "frame " << f;
        EXPECT_EQ(firstDifference(out, oracle::expectedFrame(frames[f], img.info.imageType, RGBA,
                                                             img.info.width, img.info.height)),
                  -1)
            << "frame " << f;
    }
}

} // namespace

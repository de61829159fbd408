// Animations whose stream reorders its pictures (B pictures). The frame
// blocks hold the pictures in decoding order and the decoder object hands a
// picture out only once more of them wait than the SPS's reorder limit k
// allows, earliest in display order first: in order, frames 0 .. k-1 show
// nothing and fail, and frame n shows display picture n - k (libavcodec's
// n - k-th output picture of the whole stream), in whatever order frames
// are asked for.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "image/ImageDecoder.h"
#include "image/ImageHarness.h"
#include "support/AnnexB.h"

using oskelt_test::ImageKind;

namespace {

struct Reordered {
    const char* name;
    const char* stream;
    int32_t reorderLimit; // sps_max_num_reorder_pics
};

void PrintTo(const Reordered& r, std::ostream* os) {
    *os << r.name;
}

// bframes1: I P B P B ... in decoding order; bframes2: two closed groups
// of four, each I P B B, the second one from frame 4.
const Reordered kBframes1{"bframes1", "streams/bframes1.hevc", 1};
const Reordered kBframes2{"bframes2", "streams/bframes2.hevc", 2};
constexpr int32_t kBframes2SecondIdr = 4;

// One stream's image and its oracle pictures in display order.
class ReorderedImage : public ::testing::Test {
protected:
    void load(const Reordered& r) {
        oracle = oskelt_test::oracleFrames(r.stream, false);
        file = oskelt_test::assembleFixtureImage(r.stream, ImageKind::Animated);
    }

    // Whether `frame` decoded by `img` shows display picture `shown`.
    ::testing::AssertionResult shows(OpenImage& img, int32_t frame, int32_t shown) {
        std::vector<uint8_t> out;
        const int32_t status = img.decode(frame, RGBA, &out);
        if (status != STATUS_OK)
            return ::testing::AssertionFailure() << "frame " << frame << ": status " << status;
        const std::vector<uint8_t> expected = oracle::expectedFrame(
            oracle[size_t(shown)], img.info.imageType, RGBA, img.info.width, img.info.height);
        const long at = firstDifference(out, expected);
        if (at != -1)
            return ::testing::AssertionFailure()
                   << "frame " << frame << " differs from display picture " << shown << " at byte "
                   << at;
        return ::testing::AssertionSuccess();
    }

    std::vector<oskelt_test::OracleFrame> oracle;
    std::vector<uint8_t> file;
};

class ReorderedStream : public ReorderedImage, public ::testing::WithParamInterface<Reordered> {
protected:
    void SetUp() override { load(GetParam()); }
};

TEST_P(ReorderedStream, InOrderEachFrameShowsThePictureReorderLimitFramesBack) {
    const int32_t k = GetParam().reorderLimit;
    OpenImage img(file);
    ASSERT_EQ(img.info.frameCount, int32_t(oracle.size()));
    for (int32_t n = 0; n < img.info.frameCount; ++n) {
        if (n < k) {
            std::vector<uint8_t> out;
            EXPECT_EQ(img.decode(n, RGBA, &out), STATUS_DECODE_FAILED) << "frame " << n;
        } else {
            EXPECT_TRUE(shows(img, n, n - k));
        }
    }
}

// A fresh decoder asked for a frame decodes from frame 0 when no later
// frame can be a restart point, and shows what decoding in order shows.
TEST_P(ReorderedStream, AFreshDecoderShowsWhatDecodingInOrderShows) {
    const int32_t k = GetParam().reorderLimit;
    for (int32_t n = k; n < int32_t(oracle.size()); ++n) {
        OpenImage img(file);
        EXPECT_TRUE(shows(img, n, n - k));
    }
}

// With the parameter sets repeated in the second IDR frame, that frame is a
// restart point. A fresh decoder asked for a frame from k frames past it
// on starts there; for the k frames just after it, whose pictures a start
// there would hold back, it decodes from frame 0 instead, so every frame
// shows what decoding in order shows.
class ReorderedRestart : public ReorderedImage {
protected:
    void SetUp() override { load(kBframes2); }
};

TEST_F(ReorderedRestart, AfterARestartPointFramesShowWhatDecodingInOrderShows) {
    const Reordered& r = kBframes2;
    const int32_t idr = kBframes2SecondIdr;
    oskelt::WriterImage image = oskelt_test::fixtureWriterImage(r.stream, ImageKind::Animated);
    std::vector<oskelt_test::NalUnit> units;
    for (const oskelt_test::NalUnit& unit : oskelt_test::splitAnnexB(image.frames[0].colour)) {
        if (!unit.isVcl())
            units.push_back(unit);
    }
    for (const oskelt_test::NalUnit& unit :
         oskelt_test::splitAnnexB(image.frames[size_t(idr)].colour))
        units.push_back(unit);
    image.frames[size_t(idr)].colour = oskelt_test::joinAnnexB(units);
    file = oskelt_test::writeImage(image);

    const int32_t k = r.reorderLimit;
    for (int32_t n = idr; n < int32_t(oracle.size()); ++n) {
        OpenImage img(file);
        EXPECT_TRUE(shows(img, n, n - k));
        const uint32_t fromRestart = uint32_t(n - idr + 1);
        const uint32_t pictures = img.decoder->pictureCount;
        if (n < idr + k) {
            EXPECT_EQ(pictures, fromRestart + uint32_t(n + 1)) << "frame " << n;
        } else {
            EXPECT_EQ(pictures, fromRestart) << "frame " << n;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Streams, ReorderedStream, ::testing::Values(kBframes1, kBframes2),
                         [](const ::testing::TestParamInfo<Reordered>& i) {
                             return std::string(i.param.name);
                         });

} // namespace

// Animations and stills whose stream reorders its pictures (B pictures).
// The frame blocks hold the pictures in decoding order; frame n shows the
// stream's n-th picture in display order (with alpha, display pictures 2n
// and 2n + 1 are its colour and alpha), as libavcodec's own decode of the
// whole stream outputs them, whatever order frames are asked for in, and
// in every layout.
#include <gtest/gtest.h>

#include <algorithm>
#include <ostream>
#include <random>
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
    ImageKind kind;
    int32_t reorderLimit; // sps_max_num_reorder_pics
};

void PrintTo(const Reordered& r, std::ostream* os) {
    *os << r.name;
}

// bframes1: I P B P B ... in decoding order; bframes2: two closed groups of
// four, each I P B B. The others come from tests/fixtures/make_reordered.sh:
// x265's defaults (a CRA picture with RASL pictures mid-stream), closed
// groups with IDR pictures every 5 frames, a pyramid of seven B pictures,
// IDR pictures led by two RADL pictures, and colour and alpha reordered in
// one stream.
const Reordered kStreams[] = {
    {"bframes1", "streams/bframes1.hevc", ImageKind::Animated, 1},
    {"bframes2", "streams/bframes2.hevc", ImageKind::Animated, 2},
    {"x265_default", "streams/x265_default.hevc", ImageKind::Animated, 2},
    {"closed_gop", "streams/closed_gop.hevc", ImageKind::Animated, 2},
    {"pyramid7", "streams/pyramid7.hevc", ImageKind::Animated, 2},
    {"radl2", "streams/radl2.hevc", ImageKind::Animated, 2},
    {"alpha", "streams/reordered_alpha.hevc", ImageKind::AnimatedAlpha, 2},
};

const PixelFormat kFormats[] = {RGBA, I420, RGB24, BGR24, BGRA, RGBAPremultiplied};

// One stream's image and its oracle pictures in display order.
class ReorderedImage : public ::testing::Test {
protected:
    void load(const Reordered& r) {
        oracle = oskelt_test::oracleFrames(r.stream, oskelt_test::kindHasAlpha(r.kind));
        file = oskelt_test::assembleFixtureImage(r.stream, r.kind);
    }

    // Whether `frame` decoded by `img` in `format` shows display picture
    // `frame` (its colour and alpha with alpha).
    ::testing::AssertionResult shows(OpenImage& img, int32_t frame, PixelFormat format = RGBA) {
        std::vector<uint8_t> out;
        const int32_t status = img.decode(frame, format, &out);
        if (status != STATUS_OK)
            return ::testing::AssertionFailure() << "frame " << frame << ": status " << status;
        const std::vector<uint8_t> expected = oracle::expectedFrame(
            oracle[size_t(frame)], img.info.imageType, format, img.info.width, img.info.height);
        const long at = firstDifference(out, expected);
        if (at != -1)
            return ::testing::AssertionFailure()
                   << "frame " << frame << " in format " << format
                   << " differs from its display picture at byte " << at;
        return ::testing::AssertionSuccess();
    }

    // Decodes the frames in `order` with one decoder, cycling the layouts.
    void showsInOrder(const std::vector<int32_t>& order) {
        OpenImage img(file);
        for (size_t i = 0; i < order.size(); ++i)
            EXPECT_TRUE(shows(img, order[i], kFormats[i % std::size(kFormats)])) << "request " << i;
    }

    int32_t frames() const { return int32_t(oracle.size()); }

    std::vector<oskelt_test::OracleFrame> oracle;
    std::vector<uint8_t> file;
};

class ReorderedStream : public ReorderedImage, public ::testing::WithParamInterface<Reordered> {
protected:
    void SetUp() override { load(GetParam()); }
};

// In order, every frame shows its own picture, the first one too, and the
// last frames' pictures come from the end of the stream. Each request feeds
// at most one frame beyond what the reorder limit keeps waiting.
TEST_P(ReorderedStream, InOrderEveryFrameShowsItsDisplayPicture) {
    const int32_t k = GetParam().reorderLimit;
    OpenImage img(file);
    ASSERT_EQ(img.info.frameCount, frames());
    const uint32_t perFrame = oskelt_test::kindHasAlpha(GetParam().kind) ? 2 : 1;
    for (int32_t n = 0; n < frames(); ++n) {
        EXPECT_TRUE(shows(img, n));
        EXPECT_LE(img.decoder->picturesFed, uint32_t(n + 1 + k) * perFrame) << "frame " << n;
    }
    EXPECT_EQ(img.decoder->picturesFed, uint32_t(frames()) * perFrame) << "each picture once";
}

TEST_P(ReorderedStream, EveryOrderOfRequestsShowsTheSamePictures) {
    std::vector<int32_t> twice, backwards, shuffled;
    for (int32_t n = 0; n < frames(); ++n) {
        twice.insert(twice.end(), {n, n});
        backwards.insert(backwards.begin(), n);
        shuffled.push_back(n);
    }
    std::shuffle(shuffled.begin(), shuffled.end(), std::mt19937(7));
    // The end first, then the start again: nothing is left over from the
    // walk that drained the stream.
    std::vector<int32_t> endThenStart = {frames() - 1, 0, 1, 2, 3, frames() - 1};
    for (const std::vector<int32_t>* order : {&twice, &backwards, &shuffled, &endThenStart}) {
        SCOPED_TRACE(::testing::PrintToString(*order));
        showsInOrder(*order);
    }
}

TEST_P(ReorderedStream, AFreshDecoderPerFrameShowsTheSamePictures) {
    for (int32_t n = 0; n < frames(); ++n) {
        OpenImage img(file);
        EXPECT_TRUE(shows(img, n, kFormats[size_t(n) % std::size(kFormats)]));
    }
}

INSTANTIATE_TEST_SUITE_P(Streams, ReorderedStream, ::testing::ValuesIn(kStreams),
                         [](const ::testing::TestParamInfo<Reordered>& i) {
                             return std::string(i.param.name);
                         });

// Every IDR frame of these streams repeats the parameter sets, so it is a
// restart point: a fresh decoder asked for a frame decodes from the latest
// IDR frame whose pictures start at or before the frame's, at most the
// distance plus the reorder limit. In radl2 an IDR frame's picture is shown
// two frames late, behind the RADL pictures of the two frames after it: the
// IDR picture of frame 4 is display picture 6, so frames 4 to 9 start there.
struct RestartStream {
    const char* name;
    const char* stream;
    std::vector<int32_t> idrFrames;
    int32_t reorderLimit;
};

void PrintTo(const RestartStream& r, std::ostream* os) {
    *os << r.name;
}

class ReorderedRestart : public ReorderedImage,
                         public ::testing::WithParamInterface<RestartStream> {
protected:
    void SetUp() override {
        load(Reordered{GetParam().name, GetParam().stream, ImageKind::Animated, 0});
    }

    // Pictures a request for frame n may decode.
    uint32_t costBound(int32_t n) const {
        const std::vector<int32_t>& idr = GetParam().idrFrames;
        const int32_t restart = *std::prev(std::upper_bound(idr.begin(), idr.end(), n));
        return uint32_t(n - restart + 1 + GetParam().reorderLimit);
    }
};

TEST_P(ReorderedRestart, AFreshDecoderStartsAtTheLatestIdrFrame) {
    for (int32_t n = 0; n < frames(); ++n) {
        OpenImage img(file);
        EXPECT_TRUE(shows(img, n));
        EXPECT_LE(img.decoder->picturesFed, costBound(n)) << "frame " << n;
    }
}

// Going back from the end to each frame in turn costs the same bound.
TEST_P(ReorderedRestart, SteppingBackStartsAtTheLatestIdrFrame) {
    OpenImage img(file);
    ASSERT_TRUE(shows(img, frames() - 1));
    for (int32_t n = frames() - 2; n >= 0; --n) {
        const uint32_t before = img.decoder->picturesFed;
        EXPECT_TRUE(shows(img, n));
        EXPECT_LE(img.decoder->picturesFed - before, costBound(n)) << "frame " << n;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Streams, ReorderedRestart,
    ::testing::Values(RestartStream{"closed_gop", "streams/closed_gop.hevc", {0, 5, 10, 15}, 2},
                      RestartStream{"radl2", "streams/radl2.hevc", {0, 4, 10}, 2}),
    [](const ::testing::TestParamInfo<RestartStream>& i) { return std::string(i.param.name); });

// A still whose SPS declares reordering it never does shows its picture on
// the first request, in every layout; with alpha too (the same picture as
// colour and as alpha: both are IDR pictures that declare reordering).
TEST(ReorderDeclaredStill, TheFirstRequestShowsThePicture) {
    const char* const stream = "streams/reorder_declared_still.hevc";
    const std::vector<oskelt_test::OracleFrame> pictures = oskelt_test::oracleFrames(stream, false);
    ASSERT_EQ(pictures.size(), 1u);
    oskelt::WriterImage withAlpha = oskelt_test::fixtureWriterImage(stream, ImageKind::Still);
    withAlpha.hasAlpha = true;
    withAlpha.frames[0].alpha = withAlpha.frames[0].colour;
    const oskelt_test::OracleFrame asAlpha{pictures[0].colour, pictures[0].colour};
    const struct {
        std::vector<uint8_t> file;
        oskelt_test::OracleFrame expected;
    } images[] = {{oskelt_test::assembleFixtureImage(stream, ImageKind::Still), pictures[0]},
                  {oskelt_test::writeImage(withAlpha), asAlpha}};
    for (const auto& image : images) {
        for (PixelFormat format : kFormats) {
            OpenImage img(image.file);
            std::vector<uint8_t> out;
            ASSERT_EQ(img.decode(0, format, &out), STATUS_OK) << "format " << format;
            EXPECT_EQ(firstDifference(out, oracle::expectedFrame(image.expected, img.info.imageType,
                                                                 format, img.info.width,
                                                                 img.info.height)),
                      -1)
                << "type " << img.info.imageType << ", format " << format;
        }
    }
}

// A stream that starts with a CRA picture whose RASL pictures follow it:
// libavcodec skips the RASL pictures, so the stream has fewer pictures than
// frame blocks. The first frames show its pictures; the frames left without
// one fail with STATUS_DECODE_FAILED, the same way in any order of requests.
TEST(FramesWithoutPictures, FailTheSameWayEveryTime) {
    oskelt::WriterImage image =
        oskelt_test::fixtureWriterImage("streams/opengop.hevc", ImageKind::Animated);
    std::vector<oskelt_test::NalUnit> sets;
    for (const oskelt_test::NalUnit& unit : oskelt_test::splitAnnexB(image.frames[0].colour)) {
        if (!unit.isVcl())
            sets.push_back(unit);
    }
    const auto cra = std::find_if(image.frames.begin(), image.frames.end(), [](const auto& f) {
        for (const oskelt_test::NalUnit& unit : oskelt_test::splitAnnexB(f.colour)) {
            if (unit.isVcl())
                return unit.type() == 21;
        }
        return false;
    });
    ASSERT_NE(cra, image.frames.end());
    image.frames.erase(image.frames.begin(), cra);
    for (const oskelt_test::NalUnit& unit : oskelt_test::splitAnnexB(image.frames[0].colour))
        sets.push_back(unit);
    image.frames[0].colour = oskelt_test::joinAnnexB(sets);
    std::vector<uint8_t> stream;
    for (const oskelt::WriterFrame& frame : image.frames)
        stream.insert(stream.end(), frame.colour.begin(), frame.colour.end());
    const std::vector<oskelt_test::ReferencePicture> pictures =
        oskelt_test::referenceDecode(stream);
    const int32_t frames = int32_t(image.frames.size());
    ASSERT_LT(int32_t(pictures.size()), frames) << "the RASL pictures are skipped";
    ASSERT_GT(pictures.size(), 0u);
    const std::vector<uint8_t> file = oskelt_test::writeImage(image);

    const auto expect = [&](OpenImage& img, int32_t n) {
        std::vector<uint8_t> out;
        const int32_t status = img.decode(n, RGBA, &out);
        if (n >= int32_t(pictures.size())) {
            EXPECT_EQ(status, STATUS_DECODE_FAILED) << "frame " << n;
            return;
        }
        ASSERT_EQ(status, STATUS_OK) << "frame " << n;
        const oskelt_test::OracleFrame picture{pictures[size_t(n)], {}};
        EXPECT_EQ(firstDifference(out, oracle::expectedFrame(picture, img.info.imageType, RGBA,
                                                             img.info.width, img.info.height)),
                  -1)
            << "frame " << n;
    };
    std::vector<int32_t> order;
    for (int32_t n = 0; n < frames; ++n)
        order.insert(order.end(), {n, n});
    for (int32_t n = frames - 1; n >= 0; --n)
        order.push_back(n);
    OpenImage kept(file);
    for (int32_t n : order)
        expect(kept, n);
    for (int32_t n = 0; n < frames; ++n) {
        OpenImage fresh(file);
        expect(fresh, n);
    }
}

// A picture larger than the header's size fails; an odd side is carried
// as a picture one larger (x265 codes no odd 4:2:0 sizes), which is cropped.
TEST(PictureSize, LargerThanTheHeaderFailsOneLargerOnAnOddSideIsCropped) {
    const std::vector<oskelt_test::OracleFrame> pictures =
        oskelt_test::oracleFrames("streams/single.hevc", false); // 128x96
    const struct {
        uint32_t width, height;
        int32_t status;
    } cases[] = {{128, 96, STATUS_OK},
                 {127, 95, STATUS_OK},
                 {128, 90, STATUS_DECODE_FAILED},
                 {126, 96, STATUS_DECODE_FAILED},
                 {125, 95, STATUS_DECODE_FAILED}};
    for (const auto& c : cases) {
        oskelt_test::FixtureImageOptions options;
        options.width = c.width;
        options.height = c.height;
        options.frameLimit = 1;
        OpenImage img(
            oskelt_test::assembleFixtureImage("streams/single.hevc", ImageKind::Still, options));
        std::vector<uint8_t> out;
        const int32_t status = img.decode(0, RGBA, &out);
        EXPECT_EQ(status, c.status) << c.width << "x" << c.height;
        if (status == STATUS_OK) {
            EXPECT_EQ(
                firstDifference(out, oracle::expectedFrame(pictures[0], img.info.imageType, RGBA,
                                                           int(c.width), int(c.height))),
                -1)
                << c.width << "x" << c.height;
        }
    }
}

} // namespace

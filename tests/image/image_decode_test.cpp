// The whole road from an Oskelt file in memory to pixels, checked against
// libavcodec's own decode of the same pictures.
#include <gtest/gtest.h>

#include <cmath>
#include <ostream>
#include <string>

#include "image/FixtureImages.h"
#include "image/ImageHarness.h"

extern "C" {
#include <libavutil/cpu.h>
}

namespace {

using namespace fixture_images;

const PixelFormat kFormats[] = {I420, RGB24, BGR24, RGBA, BGRA, RGBAPremultiplied};

// Holds no state; it only gives the parameterised test its suite name and its Fixture parameter.
class EveryFormat : public ::testing::TestWithParam<Fixture> {};

// Every frame of every fixture, in order, in every layout.
TEST_P(EveryFormat, MatchesTheReferenceDecode) {
    const Fixture& f = GetParam();
    const auto frames = oracleOf(f);
    // With no reference frames the loops below would compare nothing and the test would pass.
    ASSERT_FALSE(frames.empty());
    for (PixelFormat format : kFormats) {
        // A fresh image for each layout makes every pass start at frame 0 and only go forward;
        // rewinding is left to the sequence tests.
        OpenImage img(build(f));
        ASSERT_NE(img.decoder, nullptr);
        for (size_t k = 0; k < frames.size(); ++k) {
            std::vector<uint8_t> out;
            ASSERT_EQ(img.decode(int32_t(k), format, &out), STATUS_OK)
                << "frame " << k << " format " << format;
            const auto expected = oracle::expectedFrame(frames[k], img.info.imageType, format,
                                                        img.info.width, img.info.height);
            // firstDifference gives -1 when the two buffers are equal.
            EXPECT_EQ(firstDifference(out, expected), -1) << "frame " << k << " format " << format;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Fixtures, EveryFormat, ::testing::ValuesIn(kFixtures),
                         [](const auto& info) { return info.param.name; });

// The expected bytes are built from the colour picture alone, with an empty alpha picture and
// image type 0 instead of the image's own. I420 isn't a three-byte layout, but it has no room for
// alpha either, so the same rule holds for it.
TEST(ImageDecode, AlphaImagesInThreeByteLayoutsEqualTheColourPicture) {
    const Fixture& alpha = fixture("StillAlpha");
    const auto frames = oracleOf(alpha);
    OpenImage img(build(alpha));
    for (PixelFormat format : {RGB24, BGR24, I420}) {
        std::vector<uint8_t> out;
        ASSERT_EQ(img.decode(0, format, &out), STATUS_OK);
        oskelt_test::OracleFrame colourOnly{frames[0].colour, {}};
        EXPECT_EQ(firstDifference(out, oracle::expectedFrame(colourOnly, 0, format, img.info.width,
                                                             img.info.height)),
                  -1);
    }
}

TEST(ImageDecode, AnimatedAlphaIsThresholded) {
    OpenImage img(build(fixture("AnimatedAlpha")));
    std::vector<uint8_t> out;
    ASSERT_EQ(img.decode(1, BGRA, &out), STATUS_OK);
    bool sawClear = false, sawOpaque = false;
    // Alpha is the last of the four bytes in BGRA, hence the start at 3 and the step of 4.
    for (size_t i = 3; i < out.size(); i += 4) {
        ASSERT_TRUE(out[i] == 0 || out[i] == 255) << i;
        sawClear |= out[i] == 0;
        sawOpaque |= out[i] == 255;
    }
    // Without this a decoder that gave every pixel the same alpha would pass the loop above.
    EXPECT_TRUE(sawClear && sawOpaque) << "the fixture's alpha spans both sides of 128";
}

// Where alpha is 255 everywhere, premultiplying multiplies each colour by 255/255, so both layouts
// must give identical bytes.
TEST(ImageDecode, OpaqueImagesPremultiplyToRgba) {
    OpenImage img(build(fixture("Animated")));
    std::vector<uint8_t> rgba, premultiplied;
    ASSERT_EQ(img.decode(0, RGBA, &rgba), STATUS_OK);
    ASSERT_EQ(img.decode(0, RGBAPremultiplied, &premultiplied), STATUS_OK);
    EXPECT_EQ(rgba, premultiplied);
    for (size_t i = 3; i < rgba.size(); i += 4)
        ASSERT_EQ(rgba[i], 255);
}

TEST(ImageDecode, FormatsWithoutLayoutWriteNothing) {
    OpenImage img(build(fixture("Still")));
    for (PixelFormat format :
         {PixelFormat(5), PixelFormat(7), PixelFormat(-1), PixelFormat(1000)}) {
        std::vector<uint8_t> out;
        ASSERT_EQ(img.decode(0, format, &out, 0, 0, nullptr, 0x5A), STATUS_OK) << format;
        // decode() is handed 0x5A as the fill for the buffer, so a count equal to the buffer's
        // size means that no byte was changed although the status is OK.
        EXPECT_EQ(std::count(out.begin(), out.end(), 0x5A), long(out.size())) << format;
    }
}

TEST(ImageDecode, DelaysComeBackWithTheFrame) {
    oskelt_test::FixtureImageOptions options;
    options.delays = {10, 20, 30};
    OpenImage animated(build(fixture("Animated"), options));
    std::vector<uint8_t> out;
    // The last step goes back from frame 2 to frame 1, so a delay must also be right after a
    // rewind.
    for (int32_t k : {0, 1, 2, 1}) {
        int32_t delay = -5;
        ASSERT_EQ(animated.decode(k, RGBA, &out, 0, 0, &delay), STATUS_OK);
        EXPECT_EQ(delay, options.delays[k]);
    }
    OpenImage still(build(fixture("Still")));
    int32_t delay = -5;
    ASSERT_EQ(still.decode(0, RGBA, &out, 0, 0, &delay), STATUS_OK);
    EXPECT_EQ(delay, 0);
    EXPECT_EQ(still.decode(1, RGBA, &out, 0, 0, &delay), STATUS_INVALID_REQUEST);
    // The successful call before left 0 here and this test only ever stores -5, so the -77 comes
    // from within the harness's decode().
    EXPECT_EQ(delay, -77) << "a failed call leaves delay alone";
}

// A request for another size is served from the pictures scaled to it: the
// average colour survives, and the fixture's flat alpha bands (columns 0-15
// fully transparent, the last 16 fully opaque) stay flat, alpha scaled with
// its colour picture.
TEST(ImageDecode, ScalesToTheRequestedSize) {
    const Fixture& f = fixture("StillAlpha");
    const auto frames = oracleOf(f);
    OpenImage img(build(f));
    const int w = img.info.width, h = img.info.height;
    // The columns checked below are written out for a 64-pixel width, so another fixture size has
    // to stop the test here.
    ASSERT_EQ(w, 64);
    const auto full = oracle::expectedFrame(frames[0], img.info.imageType, RGBA, w, h);
    std::vector<uint8_t> half;
    ASSERT_EQ(img.decode(0, RGBA, &half, w / 2, h / 2), STATUS_OK);
    for (int c = 0; c < 4; ++c) {
        double fullMean = 0, halfMean = 0;
        for (size_t i = c; i < full.size(); i += 4)
            fullMean += full[i];
        for (size_t i = c; i < half.size(); i += 4)
            halfMean += half[i];
        // Both sums are divided by their own pixel count, size / 4, so the means compare although
        // the pictures differ in size. Scaling may shift a channel's mean by up to 3 levels.
        EXPECT_NEAR(fullMean / (full.size() / 4), halfMean / (half.size() / 4), 3.0)
            << "channel " << c;
    }
    // At half width the transparent band covers columns 0-7 and the opaque one 24-31. Only 0-4 and
    // 27-31 are checked: the three columns next to each band's inner edge may mix in neighbours
    // through the scaling filter.
    for (int j = 0; j < h / 2; ++j) {
        for (int x : {0, 1, 2, 3, 4})
            EXPECT_EQ(half[(size_t(j) * 32 + x) * 4 + 3], 0);
        for (int x : {27, 28, 29, 30, 31})
            EXPECT_EQ(half[(size_t(j) * 32 + x) * 4 + 3], 255);
    }

    // Odd and enlarged requests are served too.
    for (auto size : {std::pair<int, int>{33, 21}, {w * 2, h + 1}, {1, 1}}) {
        std::vector<uint8_t> out;
        EXPECT_EQ(img.decode(0, I420, &out, size.first, size.second), STATUS_OK);
        EXPECT_EQ(img.decode(0, RGBAPremultiplied, &out, size.first, size.second), STATUS_OK);
    }
}

// Scaled bytes don't depend on the processor: libswscale's vector code and
// its C code (what a processor without the vector extensions, or the
// WebAssembly build, runs) give the same scaled picture. 200x1080 of the
// 1080p sample is one of the sizes where libswscale's x86 code rounds
// otherwise unless it is asked to be bit-exact.
TEST(ImageDecode, ScaledBytesAreTheSameWithoutVectorCode) {
    OpenImage img(oskelt_test::readFile(oskelt_test::fixturePath("images/still_1080.oskelt")));
    ASSERT_EQ(img.info.width, 1920);
    for (auto size : {std::pair<int, int>{200, 1080}, {320, 180}, {1280, 720}, {161, 97}}) {
        std::vector<uint8_t> vector;
        std::vector<uint8_t> plain;
        ASSERT_EQ(img.decode(0, RGBA, &vector, size.first, size.second), STATUS_OK);
        av_force_cpu_flags(0); // every scaler made from now on runs libswscale's C code
        // The status is kept and checked only after the flags are back to automatic detection. An
        // ASSERT that failed in between would leave the test at once and every later test in this
        // process would run with the C code.
        const int32_t status = img.decode(0, RGBA, &plain, size.first, size.second);
        av_force_cpu_flags(-1);
        ASSERT_EQ(status, STATUS_OK);
        EXPECT_EQ(firstDifference(vector, plain), -1) << size.first << "x" << size.second;
    }
}

} // namespace

// What a stream may make a decoder object hold: one picture per decode()
// call when CTRL_ONE_PICTURE is on, and no picture beyond the announced
// size. Pictures are checked against libavcodec's own decode of the stream.
#include <gtest/gtest.h>

#include <OskeltDec/OskeltCodec.h>

#include "codec_objects.h"

namespace oskelt_test {
namespace {

int32_t decodeWhole(VCodec* codec, const Bytes& stream) {
    return codec->decode(stream.data(), static_cast<int32_t>(stream.size()), 0, 0);
}

TEST(OnePicturePerCall, StopsAtTheSecondPictureAfterDeliveringTheFirst) {
    const Bytes stream = loadFixture("streams/single.hevc"); // 4 pictures
    const std::vector<ReferencePicture> expected = referenceDecode(stream);
    ASSERT_EQ(expected.size(), 4u);
    VCodecPtr codec = makeVCodec();
    CallbackRecorder recorder(codec.get(), false);
    ASSERT_EQ(setControl(codec.get(), CTRL_ONE_PICTURE, 1), 1);
    ASSERT_EQ(openVCodec(codec.get()), 1);
    EXPECT_EQ(decodeWhole(codec.get(), stream), 0);
    ASSERT_EQ(recorder.pictures.size(), 1u);
    EXPECT_TRUE(recorder.pictures[0].picture.planes == expected[0].planes);

    // The second picture was dropped, not kept for later: feeding the
    // stream one access unit per call from its start decodes it afresh.
    recorder.pictures.clear();
    for (const Bytes& input : accessUnitInputs(stream))
        ASSERT_EQ(decodeWhole(codec.get(), input), 1);
    ASSERT_EQ(recorder.pictures.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i)
        EXPECT_TRUE(recorder.pictures[i].picture.planes == expected[i].planes) << i;
}

TEST(OnePicturePerCall, OffByDefaultAndWhenSetToZero) {
    const Bytes stream = loadFixture("streams/single.hevc");
    for (const bool setToZero : {false, true}) {
        SCOPED_TRACE(setToZero ? "set to 0" : "default");
        VCodecPtr codec = makeVCodec();
        CallbackRecorder recorder(codec.get(), false);
        if (setToZero) {
            ASSERT_EQ(setControl(codec.get(), CTRL_ONE_PICTURE, 1), 1);
            ASSERT_EQ(setControl(codec.get(), CTRL_ONE_PICTURE, 0), 1);
        }
        ASSERT_EQ(openVCodec(codec.get()), 1);
        EXPECT_EQ(decodeWhole(codec.get(), stream), 1);
        EXPECT_EQ(recorder.pictures.size(), 4u);
    }
}

// A stream whose pictures are larger than the announced size is refused at
// its sequence parameter set, for either object, before any picture.
TEST(PictureBudget, StreamLargerThanTheAnnouncedSizeIsRefused) {
    const Bytes stream = loadFixture("streams/single.hevc"); // 128x96
    struct Announced {
        int32_t width, height;
        int32_t result;
    };
    for (const Announced a : {Announced{128, 96, 1}, Announced{128, 88, 0}, Announced{120, 96, 0},
                              Announced{64, 64, 0}}) {
        SCOPED_TRACE(::testing::Message() << a.width << "x" << a.height);
        VCodecPtr codec = makeVCodec();
        CallbackRecorder recorder(codec.get(), false);
        ASSERT_EQ(setControl(codec.get(), CTRL_USE_SIZE, 1), 1);
        ASSERT_EQ(setControl(codec.get(), CTRL_SIZE_WIDTH, a.width), 1);
        ASSERT_EQ(setControl(codec.get(), CTRL_SIZE_HEIGHT, a.height), 1);
        ASSERT_EQ(openVCodec(codec.get()), 1);
        EXPECT_EQ(decodeWhole(codec.get(), stream), a.result);
        EXPECT_EQ(recorder.pictures.size(), a.result == 1 ? 4u : 0u);
    }
}

} // namespace
} // namespace oskelt_test

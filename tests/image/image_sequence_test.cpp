// Frame positioning through real decodes: order of requests, rewinds,
// damaged files, failures and the messages on standard output.
#include <gtest/gtest.h>

#include "image/ImageDecoder.h"
#include "image/ImageHarness.h"

using namespace oskelt; // the library's internal names

using oskelt_test::FixtureImageOptions;
using oskelt_test::ImageKind;

namespace {

// The two streams hold three frames each. The first codes one picture per frame, the second a
// colour and an alpha picture, which is what the picture counts in the tests below rest on.
const char* kAnimated = "images/animated.hevc";
const char* kAnimatedAlpha = "images/animated_alpha.hevc";

std::vector<uint8_t> animatedFile(FixtureImageOptions options = {}) {
    return oskelt_test::assembleFixtureImage(kAnimated, ImageKind::Animated, options);
}

std::vector<oskelt_test::OracleFrame> animatedOracle() {
    return oskelt_test::oracleFrames(kAnimated, false);
}

// Gives false both for a failed decode and for wrong pixels. It is a real request, so it moves the
// walk and raises the decoder's picture count; its place among the other calls matters.
bool frameMatches(OpenImage& img, int32_t frame, const oskelt_test::OracleFrame& expected) {
    std::vector<uint8_t> out;
    if (img.decode(frame, RGBA, &out) != STATUS_OK)
        return false;
    return firstDifference(out, oracle::expectedFrame(expected, img.info.imageType, RGBA,
                                                      img.info.width, img.info.height)) == -1;
}

TEST(ImageSequence, ForwardBackwardAndRepeatedRequests) {
    const auto frames = animatedOracle();
    ASSERT_EQ(frames.size(), 3u);
    OpenImage img(animatedFile());
    struct Step {
        int32_t frame;
        uint32_t picturesAfter; // coded pictures handed to the decoder object so far
    };
    // 0, 1, 2 decode one frame each; 2 then 0 rewinds; 1 twice decodes 0 and 1 again.
    const Step steps[] = {{0, 1}, {1, 2}, {2, 3}, {0, 4}, {1, 5}, {1, 7}, {2, 8}};
    // picturesFed runs on across rewinds while framesFed starts again at 0. The second request for
    // frame 1 therefore takes the pictures from 5 to 7, as frames 0 and 1 are fed again, yet
    // framesFed ends at 2.
    for (const Step& s : steps) {
        EXPECT_TRUE(frameMatches(img, s.frame, frames[s.frame])) << "frame " << s.frame;
        EXPECT_EQ(img.decoder->picturesFed, s.picturesAfter) << "frame " << s.frame;
        EXPECT_EQ(img.decoder->framesFed, s.frame + 1);
    }
}

// Frames 0 to 2 feed 3 x 2 = 6 pictures; going back to frame 0 feeds its two again, which makes 8.
TEST(ImageSequence, AlphaFramesCostTwoPictures) {
    const auto frames = oskelt_test::oracleFrames(kAnimatedAlpha, true);
    OpenImage img(oskelt_test::assembleFixtureImage(kAnimatedAlpha, ImageKind::AnimatedAlpha));
    EXPECT_TRUE(frameMatches(img, 2, frames[2]));
    EXPECT_EQ(img.decoder->picturesFed, 6u);
    EXPECT_TRUE(frameMatches(img, 0, frames[0]));
    EXPECT_EQ(img.decoder->picturesFed, 8u);
}

TEST(ImageSequence, RefusedIndicesChangeNothing) {
    OpenImage img(animatedFile());
    std::vector<uint8_t> out;
    ASSERT_EQ(img.decode(1, RGBA, &out), STATUS_OK);
    // The walk now stands behind frame 1, with two frames fed. A refused index must leave it
    // there, whether it comes through a decode or through oskeltCanDecode.
    const int32_t offset = img.decoder->nextOffset;
    for (int32_t frame : {3, 100, -1, INT32_MIN}) {
        EXPECT_EQ(img.decode(frame, RGBA, &out), STATUS_INVALID_REQUEST) << frame;
        EXPECT_EQ(oskeltCanDecode(img.decoder, img.file.data(), img.length(), frame),
                  STATUS_INVALID_REQUEST);
        EXPECT_EQ(img.decoder->framesFed, 2);
        EXPECT_EQ(img.decoder->nextOffset, offset);
    }
}

TEST(ImageSequence, CanDecodeRewindsLikeADecode) {
    FixtureImageOptions options;
    OpenImage img(animatedFile(options));
    const auto frames = animatedOracle();
    ASSERT_TRUE(frameMatches(img, 2, frames[2]));
    EXPECT_EQ(oskeltCanDecode(img.decoder, img.file.data(), img.length(), 0), STATUS_OK);
    // The check itself moves the walk back to the start, so it isn't free of side effects: the
    // next request for frame 2 has to pay for frames 0 and 1 as well.
    EXPECT_EQ(img.decoder->framesFed, 0);
    // Read after the check, so that the difference below counts only what the next decode feeds.
    const uint32_t before = img.decoder->picturesFed;
    EXPECT_TRUE(frameMatches(img, 2, frames[2]));
    EXPECT_EQ(img.decoder->picturesFed, before + 3) << "frames 0 to 2 decoded again";
    EXPECT_EQ(oskeltCanDecode(nullptr, img.file.data(), img.length(), 0), STATUS_INVALID_REQUEST);
}

TEST(ImageSequence, FileCutInsideAFrame) {
    const std::vector<uint8_t> full = animatedFile();
    ImageInfo info{};
    ASSERT_EQ(oskeltParseHeader(full.data(), int32_t(full.size()), &info), STATUS_OK);
    // Find frame 1's payload: cut the file in its middle.
    size_t frame1 = size_t(info.firstBlockOffset);
    // Steps over frame 0's block: byte 2 of a frame block is its header's size and the payload
    // length starts at byte 3, lowest byte first. A 9-byte header with a 10-byte payload, for
    // example, puts the next block 19 bytes on.
    frame1 +=
        full[frame1 + 2] + (full[frame1 + 3] | full[frame1 + 4] << 8 | full[frame1 + 5] << 16);
    const size_t payload1 = full[frame1 + 3] | full[frame1 + 4] << 8 | full[frame1 + 5] << 16;
    // From 3 bytes up, half the payload is at least one byte and less than the whole, so the cut
    // really falls inside it.
    ASSERT_GT(payload1, 2u);
    std::vector<uint8_t> cut(full.begin(), full.begin() + frame1 + full[frame1 + 2] + payload1 / 2);
    OpenImage img(cut);
    std::vector<uint8_t> out;
    // Frame 2 fails as well, because the walk can reach it only through the damaged frame 1.
    for (int32_t frame : {1, 2}) {
        EXPECT_EQ(oskeltCanDecode(img.decoder, img.file.data(), img.length(), frame),
                  STATUS_TRUNCATED);
        EXPECT_EQ(img.decode(frame, RGBA, &out), STATUS_TRUNCATED);
    }
    // Frame 0 lies in front of the cut and must still decode, even after the failed requests.
    EXPECT_EQ(oskeltCanDecode(img.decoder, img.file.data(), img.length(), 0), STATUS_OK);
    EXPECT_TRUE(frameMatches(img, 0, animatedOracle()[0]));
}

TEST(ImageSequence, RefusedHeaderGivesTruncated) {
    const std::vector<uint8_t> file = animatedFile();
    ImageInfo info{};
    ASSERT_EQ(oskeltParseHeader(file.data(), int32_t(file.size()), &info), STATUS_OK);
    // The file itself stays intact; only the parsed header handed to OpenImage is changed. The
    // decoder must still be created, and it is the later requests that report the missing first
    // block.
    info.firstBlockOffset = -1;
    OpenImage img(file, info);
    ASSERT_NE(img.decoder, nullptr);
    std::vector<uint8_t> out;
    for (int32_t frame : {0, 2}) {
        EXPECT_EQ(oskeltCanDecode(img.decoder, img.file.data(), img.length(), frame),
                  STATUS_TRUNCATED);
        EXPECT_EQ(img.decode(frame, RGBA, &out), STATUS_TRUNCATED);
    }
}

TEST(ImageSequence, ExtensionBlocksBetweenFrames) {
    FixtureImageOptions options;
    // Each entry is the block's type, its payload and the frame it stands in front of; index 3
    // puts the last one behind all three frames.
    options.extensions = {{0x0100, {1, 2, 3}, 0}, {0x0200, {4}, 1}, {0x0300, {5, 6}, 3}};
    const auto frames = animatedOracle();
    {
        OpenImage img(animatedFile(options));
        for (int32_t k = 0; k < 3; ++k)
            EXPECT_TRUE(frameMatches(img, k, frames[k])) << k;
    }
    // The same file with the block in front of frame 1 given L = 0.
    std::vector<uint8_t> file = animatedFile(options);
    ImageInfo info{};
    ASSERT_EQ(oskeltParseHeader(file.data(), int32_t(file.size()), &info), STATUS_OK);
    size_t o = size_t(info.firstBlockOffset);
    o += 4 + 3; // the extension block in front of frame 0
    // Steps over frame 0's block, header size plus the payload length in four bytes, and lands on
    // the 0x0200 block.
    o += file[o + 2] + (file[o + 3] | file[o + 4] << 8 | file[o + 5] << 16 | file[o + 6] << 24);
    // The type is stored low byte first, so 0x0200 reads 00 02. Checking it makes sure that the
    // patch below hits this block's length and not some other byte.
    ASSERT_EQ(file[o], 0x00);
    ASSERT_EQ(file[o + 1], 0x02);
    file[o + 2] = 0;
    OpenImage img(file);
    // Frame 0 lies in front of the damaged block and is not affected. Frames 1 and 2 both lie
    // behind it, so each of them reports the bad format.
    EXPECT_TRUE(frameMatches(img, 0, frames[0]));
    std::vector<uint8_t> out;
    EXPECT_EQ(img.decode(1, RGBA, &out), STATUS_BAD_FORMAT);
    EXPECT_EQ(oskeltCanDecode(img.decoder, img.file.data(), img.length(), 2), STATUS_BAD_FORMAT);
}

// A picture the decoder object refuses (here: a 10-bit stream, which it
// doesn't decode) as frame 3 of six while frame 5 is asked for.
TEST(ImageSequence, DecoderFailureStopsAtTheFailingFrame) {
    oskelt::WriterImage image = oskelt_test::fixtureWriterImage(kAnimated, ImageKind::Animated);
    const auto tenBit = oskelt_test::readFile(oskelt_test::fixturePath("streams/10bit.hevc"));
    oskelt::WriterFrame bad;
    bad.colour = tenBit;
    // The fixture's own frames are 0 to 2, so this becomes frame 3; the two copies of frame 0
    // behind it are 4 and 5.
    image.frames.push_back(bad);
    image.frames.push_back(image.frames[0]);
    image.frames.push_back(image.frames[0]);
    OpenImage img(oskelt_test::writeImage(image));
    std::vector<uint8_t> out;
    testing::internal::CaptureStdout();
    EXPECT_EQ(img.decode(5, RGBA, &out), STATUS_UNSUPPORTED);
    // Only the image decoder's line is expected here; the message the engine writes for the
    // refused unit doesn't go to standard output.
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "decode error\n");
    // The three good frames are counted and the refused one is not, neither as a frame nor as a
    // picture.
    EXPECT_EQ(img.decoder->framesFed, 3);
    EXPECT_EQ(img.decoder->picturesFed, 3u);
    // The next request starts again from the first frame and decodes cleanly.
    const auto frames = animatedOracle();
    EXPECT_TRUE(frameMatches(img, 2, frames[2]));
    EXPECT_TRUE(frameMatches(img, 0, frames[0]));
}

TEST(ImageSequence, MessagesOnStandardOutput) {
    OpenImage img(animatedFile());
    // Room for one full-size frame at four bytes a pixel, shared by all the cases below.
    std::vector<uint8_t> buffer(size_t(img.info.width) * img.info.height * 4);
    // One request that differs from a good one in at most one argument. A bad width is refused
    // silently, while a null data or output pointer also prints a line.
    struct Case {
        const char* name;
        const uint8_t* data;
        uint8_t* out;
        int32_t width;
        int32_t status;
        const char* printed;
    };
    const Case cases[] = {
        {"Good", img.file.data(), buffer.data(), img.info.width, STATUS_OK, ""},
        {"ZeroWidth", img.file.data(), buffer.data(), 0, STATUS_INVALID_REQUEST, ""},
        {"NegativeWidth", img.file.data(), buffer.data(), -4, STATUS_INVALID_REQUEST, ""},
        {"NullData", nullptr, buffer.data(), img.info.width, STATUS_INVALID_REQUEST,
         "pData or pOutBuf is null\n"},
        {"NullBuffer", img.file.data(), nullptr, img.info.width, STATUS_INVALID_REQUEST,
         "pData or pOutBuf is null\n"},
    };
    for (const Case& c : cases) {
        OutputImage request{c.out, 0, c.width, img.info.height, RGBA, 0};
        // gtest allows one capture of a stream at a time, so each pass must fetch its text before
        // the next one starts.
        testing::internal::CaptureStdout();
        EXPECT_EQ(oskeltDecodeImage(img.decoder, c.data, img.length(), 0, &request), c.status)
            << c.name;
        EXPECT_EQ(testing::internal::GetCapturedStdout(), c.printed) << c.name;
    }
    // A missing request or a missing decoder is refused without any message, unlike a null data or
    // output pointer.
    testing::internal::CaptureStdout();
    EXPECT_EQ(oskeltDecodeImage(img.decoder, img.file.data(), img.length(), 0, nullptr),
              STATUS_INVALID_REQUEST);
    OutputImage request{buffer.data(), 0, img.info.width, img.info.height, RGBA, 0};
    EXPECT_EQ(oskeltDecodeImage(nullptr, img.file.data(), img.length(), 0, &request),
              STATUS_INVALID_REQUEST);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");

    // The frame count and image type make frame 0 a valid index, and the request is a good one, so
    // the missing decoder object is the only thing left to refuse. decodeImage is called directly
    // because the record is built by hand.
    ImageDecoder noCodec; // as if creation had lost its decoder object
    noCodec.frameCount = 3;
    noCodec.imageType = IMAGE_TYPE_ANIMATED;
    testing::internal::CaptureStdout();
    EXPECT_EQ(toStatus(decodeImage(&noCodec, img.file.data(), img.length(), 0, &request)),
              STATUS_INVALID_REQUEST);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "dec codec init unsuccessful\n");
}

// Headers that disagree with the pictures they carry.
TEST(ImageSequence, PicturesLargerThanTheHeaderSayFail) {
    FixtureImageOptions options;
    options.width = 32;
    options.height = 32; // the stream's pictures are 80x64
    OpenImage img(animatedFile(options));
    std::vector<uint8_t> out;
    testing::internal::CaptureStdout();
    // Pictures too large for the header's size are not cropped to it: the request fails, with
    // another status than the unsupported stream above gets.
    EXPECT_EQ(img.decode(0, RGBA, &out), STATUS_DECODE_FAILED);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "decode error\n");
}

TEST(ImageSequence, PicturesSmallerThanTheHeaderAreNeverOverread) {
    FixtureImageOptions options;
    options.width = 160;
    options.height = 128; // twice the pictures' size
    OpenImage img(animatedFile(options));
    for (PixelFormat format : {I420, RGB24, RGBA, RGBAPremultiplied}) {
        std::vector<uint8_t> out;
        // A 160x128 RGBA frame takes 81920 bytes, but an 80x64 picture has only 5120 pixels to
        // fill it from. Only the status is compared, not the bytes; the point is that the
        // conversion stays within the picture's planes.
        EXPECT_EQ(img.decode(0, format, &out), STATUS_OK) << format; // ASan watches the reads
    }
}

} // namespace

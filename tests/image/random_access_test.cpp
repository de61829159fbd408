// Random access in animations: requests in any order give the bytes of
// libavcodec's decode of the whole stream, while decoding starts at the
// nearest IDR frame (or goes on from where it stands) instead of frame 0;
// and the frame index is dropped when the host passes another file.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "image/ImageDecoder.h"
#include "image/ImageHarness.h"

using oskelt_test::FixtureImageOptions;
using oskelt_test::ImageKind;

namespace {

struct Animation {
    const char* name;
    const char* stream;
    ImageKind kind;
};

const Animation kKeyint{"keyint", "images/keyint.hevc", ImageKind::Animated};
const Animation kHeaders{"headers", "images/keyint_headers.hevc", ImageKind::Animated};
const Animation kAlpha{"alpha", "images/keyint_alpha.hevc", ImageKind::AnimatedAlpha};
const Animation kCra{"cra", "images/keyint_cra.hevc", ImageKind::Animated};
const Animation kPpsChange{"pps_change", "images/keyint_pps_change.hevc", ImageKind::Animated};

struct Loaded {
    std::vector<oskelt_test::OracleFrame> oracle;
    std::vector<uint8_t> file;
};

// gtest prints parameters; name them rather than dump their padding.
void PrintTo(const Animation& a, std::ostream* os) {
    *os << a.name;
}

Loaded load(const Animation& a) {
    const bool alpha = a.kind == ImageKind::AnimatedAlpha;
    return {oskelt_test::oracleFrames(a.stream, alpha),
            oskelt_test::assembleFixtureImage(a.stream, a.kind)};
}

// Decodes `frame` and compares it with the oracle; returns the coded
// pictures the request cost, or -1 when the bytes differ.
int picturesFor(OpenImage& img, const Loaded& loaded, int32_t frame, PixelFormat format) {
    const uint32_t before = img.decoder->picturesFed;
    std::vector<uint8_t> out;
    if (img.decode(frame, format, &out) != STATUS_OK)
        return -1;
    const std::vector<uint8_t> expected = oracle::expectedFrame(
        loaded.oracle[size_t(frame)], img.info.imageType, format, img.info.width, img.info.height);
    if (firstDifference(out, expected) != -1)
        return -1;
    return int(img.decoder->picturesFed - before);
}

// ---- Every order of requests gives the oracle's bytes ------------------

class AnyOrder : public ::testing::TestWithParam<Animation> {};

TEST_P(AnyOrder, BytesEqualTheDecodeOfTheWholeStream) {
    const Loaded loaded = load(GetParam());
    OpenImage img(loaded.file);
    const int32_t n = int32_t(loaded.oracle.size());
    ASSERT_EQ(img.info.frameCount, n);
    std::vector<int32_t> requests;
    for (int32_t f = 0; f < n; ++f)
        requests.push_back(f); // in order
    for (int32_t f = n - 1; f >= 0; --f)
        requests.push_back(f); // backwards
    for (int32_t f : {n / 2, 3, n - 1, 1, n - 2, n / 2, n / 2, 0, n / 2 + 3, 2})
        requests.push_back(f);
    for (int32_t frame : requests) {
        for (PixelFormat format : {RGBA, I420}) {
            EXPECT_GE(picturesFor(img, loaded, frame, format), 0)
                << GetParam().name << " frame " << frame << " format " << int(format);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Streams, AnyOrder,
                         ::testing::Values(kKeyint, kHeaders, kAlpha, kCra, kPpsChange),
                         [](const ::testing::TestParamInfo<Animation>& info) {
                             return std::string(info.param.name);
                         });

// ---- Where decoding starts ----------------------------------------------

struct StartCase {
    const char* name;
    Animation animation;
    int32_t first;  // decoded first, from a fresh decoder
    int32_t then;   // requested next
    int framesCost; // frames the second request decodes
};

void PrintTo(const StartCase& c, std::ostream* os) {
    *os << c.name;
}

class DecodingStart : public ::testing::TestWithParam<StartCase> {};

TEST_P(DecodingStart, AtTheNearestUsableFrame) {
    const StartCase& c = GetParam();
    const Loaded loaded = load(c.animation);
    OpenImage img(loaded.file);
    ASSERT_GE(picturesFor(img, loaded, c.first, RGBA), 0);
    const int perFrame = c.animation.kind == ImageKind::AnimatedAlpha ? 2 : 1;
    EXPECT_EQ(picturesFor(img, loaded, c.then, RGBA), c.framesCost * perFrame);
    EXPECT_EQ(img.decoder->framesFed, c.then + 1);
}

INSTANTIATE_TEST_SUITE_P(Streams, DecodingStart,
                         ::testing::Values(
                             // One frame back: from the IDR frame before it.
                             StartCase{"back_one", kKeyint, 19, 18, 4},
                             StartCase{"back_to_an_idr_frame", kKeyint, 12, 10, 1},
                             StartCase{"back_into_the_first_gop", kKeyint, 12, 3, 4},
                             // The same frame again.
                             StartCase{"same_frame", kKeyint, 7, 7, 3},
                             // Forward past an IDR frame: from there, not from where it stood.
                             StartCase{"forward_past_idr", kKeyint, 1, 12, 3},
                             StartCase{"forward_before_idr", kKeyint, 1, 4, 3},
                             // Parameter sets repeated at every IDR frame restore themselves.
                             StartCase{"repeated_sets", kHeaders, 19, 7, 3},
                             // Only colour IDR pictures count: frame 7's IDR is its alpha picture.
                             StartCase{"alpha_idr_ignored", kAlpha, 11, 8, 4},
                             StartCase{"colour_idr", kAlpha, 11, 9, 5},
                             // CRA pictures are not restart points.
                             StartCase{"cra_not_a_restart", kCra, 11, 10, 11},
                             // Frame 10 changed the PPS: going back behind it starts at frame 0
                             // (frames 5 to 7 would decode with the wrong PPS otherwise) ...
                             StartCase{"changed_sets_behind", kPpsChange, 14, 7, 8},
                             // ... while frames after it may start at its IDR frames.
                             StartCase{"changed_sets_ahead", kPpsChange, 14, 12, 3},
                             StartCase{"skipping_to_the_change", kPpsChange, 3, 11, 2},
                             // Skipping over frame 10 to frame 15 would miss its parameter sets:
                             // it starts at frame 10.
                             StartCase{"skipping_over_the_change", kPpsChange, 3, 16, 7}),
                         [](const ::testing::TestParamInfo<StartCase>& info) {
                             return std::string(info.param.name);
                         });

// A failed decode leaves the decoder object's state unknown: the next
// request starts at frame 0 even where an IDR frame would do.
TEST(DecodingStart, AfterAFailureFromFrameZero) {
    const Loaded loaded = load(kKeyint);
    std::vector<uint8_t> damaged = loaded.file;
    OpenImage probe(loaded.file);
    ASSERT_EQ(oskeltCanDecode(probe.decoder, probe.file.data(), probe.length(), 19), STATUS_OK);
    // Frame 12's payload behind its start code: bytes no decoder takes.
    const oskelt::KnownFrame& twelve = probe.decoder->frames.frame(12);
    for (int32_t i = twelve.offset + 9 + 4; i < twelve.end; ++i)
        damaged[size_t(i)] = 0xFF;
    OpenImage img(damaged);
    std::vector<uint8_t> out;
    ASSERT_EQ(img.decode(11, RGBA, &out), STATUS_OK);
    EXPECT_EQ(img.decode(12, RGBA, &out), STATUS_DECODE_FAILED);
    EXPECT_EQ(img.decoder->framesInEngine, 0);
    Loaded sameOracle{loaded.oracle, damaged};
    EXPECT_EQ(picturesFor(img, sameOracle, 11, RGBA), 12);
    EXPECT_EQ(picturesFor(img, sameOracle, 6, RGBA), 2) << "state known again after the rewind";
}

// ---- The frame index ------------------------------------------------------

std::vector<uint8_t> keyintFile(uint16_t firstDelay, bool extensionInFront) {
    FixtureImageOptions options;
    for (int i = 0; i < 20; ++i)
        options.delays.push_back(uint16_t(firstDelay + i));
    if (extensionInFront)
        options.extensions.push_back({0x0101, std::vector<uint8_t>(40, 7), 0});
    return oskelt_test::assembleFixtureImage(kKeyint.stream, kKeyint.kind, options);
}

int32_t delayOf(OpenImage& img, const std::vector<uint8_t>& file, int32_t frame) {
    int32_t delay = -2;
    const int32_t status =
        oskeltGetDelayTime(img.decoder, file.data(), int32_t(file.size()), frame, &delay);
    return status == STATUS_OK ? delay : -1000 - status;
}

TEST(FrameIndex, LearnsFromEveryWalk) {
    OpenImage img(keyintFile(10, true));
    EXPECT_EQ(img.decoder->frames.knownFrames(), 0);
    EXPECT_EQ(delayOf(img, img.file, 6), 16);
    EXPECT_EQ(img.decoder->frames.knownFrames(), 7);
    EXPECT_EQ(oskeltCanDecode(img.decoder, img.file.data(), img.length(), 9), STATUS_OK);
    EXPECT_EQ(img.decoder->frames.knownFrames(), 10);
    std::vector<uint8_t> out;
    int32_t delay = 0;
    ASSERT_EQ(img.decode(12, RGBA, &out, 0, 0, &delay), STATUS_OK);
    EXPECT_EQ(delay, 22);
    EXPECT_EQ(img.decoder->frames.knownFrames(), 13);
    for (int32_t f = 19; f >= 0; --f)
        EXPECT_EQ(delayOf(img, img.file, f), 10 + f);
    EXPECT_EQ(img.decoder->frames.knownFrames(), 20);
}

TEST(FrameIndex, DroppedWhenTheFileChanges) {
    const std::vector<uint8_t> first = keyintFile(10, false);
    // Another length: offsets shift behind an extension block.
    const std::vector<uint8_t> longer = keyintFile(100, true);
    // The same length, another first block (its delay differs).
    const std::vector<uint8_t> sameLength = keyintFile(200, false);
    ASSERT_EQ(first.size(), sameLength.size());
    ASSERT_NE(first.size(), longer.size());

    OpenImage img(first);
    EXPECT_EQ(delayOf(img, first, 19), 29);
    EXPECT_EQ(delayOf(img, longer, 7), 107);
    EXPECT_EQ(delayOf(img, longer, 19), 119);
    EXPECT_EQ(delayOf(img, sameLength, 19), 219);
    EXPECT_EQ(delayOf(img, first, 3), 13);

    // Decoding goes by the file passed, too.
    const Loaded loaded = load(kKeyint);
    EXPECT_EQ(oskeltCanDecode(img.decoder, longer.data(), int32_t(longer.size()), 19), STATUS_OK);
    std::vector<uint8_t> out;
    OutputImage request{nullptr, 0, img.info.width, img.info.height, RGBA, 0};
    out.assign(oracle::outputSize(RGBA, img.info.width, img.info.height), 0);
    request.buffer = out.data();
    ASSERT_EQ(oskeltDecodeImage(img.decoder, longer.data(), int32_t(longer.size()), 8, &request),
              STATUS_OK);
    EXPECT_EQ(request.delay, 108);
    EXPECT_EQ(firstDifference(out, oracle::expectedFrame(loaded.oracle[8], img.info.imageType, RGBA,
                                                         img.info.width, img.info.height)),
              -1);
}

// A file cut short: the frames before the cut stay known and decodable, the
// ones after it keep failing the same way.
TEST(FrameIndex, TruncatedFileKeepsWhatItFound) {
    const std::vector<uint8_t> whole = keyintFile(10, false);
    OpenImage probe(whole);
    ASSERT_EQ(oskeltCanDecode(probe.decoder, probe.file.data(), probe.length(), 19), STATUS_OK);
    const int32_t cut = probe.decoder->frames.frame(9).end - 5;
    OpenImage img(std::vector<uint8_t>(whole.begin(), whole.begin() + cut));
    for (int round = 0; round < 2; ++round) {
        EXPECT_EQ(oskeltCanDecode(img.decoder, img.file.data(), img.length(), 15),
                  STATUS_TRUNCATED);
        EXPECT_EQ(delayOf(img, img.file, 9), -1000 - STATUS_TRUNCATED);
        EXPECT_EQ(delayOf(img, img.file, 8), 18);
        EXPECT_EQ(img.decoder->frames.knownFrames(), 9);
    }
}

} // namespace

// Damaged picture data fails its frame with STATUS_DECODE_FAILED, as
// libavcodec reports it (broken slice data, a picture that doesn't match its
// MD5 hash), while the intact images made from the same streams decode to
// libavcodec's own pictures; and libavcodec's log lines stay out of the
// host's standard error.
#include <gtest/gtest.h>

#include <string>
#include <vector>

extern "C" {
#include <libavutil/log.h>
}

#include "base/Diagnostics.h"
#include "image/ImageHarness.h"
#include "support/ImageFixtures.h"
#include "support/ReferenceDecoder.h"

namespace {

using oskelt_test::fixturePath;
using oskelt_test::readFile;

std::vector<uint8_t> damaged(const std::string& name) {
    return readFile(fixturePath("damaged/" + name));
}

struct DamageCase {
    const char* name;
    const char* file;
    const char* intactStream; // the stream the undamaged frames come from
    int32_t firstDamagedFrame;
    int32_t frames;
};

class DamagedData : public ::testing::TestWithParam<DamageCase> {};

// Frames before the damaged one show libavcodec's pictures (the images'
// sides are even, so I420 output is exactly the three planes); the damaged
// one and every frame after it (predicted from it) fail, in any order of
// requests and from fresh decoders alike.
TEST_P(DamagedData, FailsFromTheDamagedFrameOn) {
    const DamageCase& c = GetParam();
    const std::vector<oskelt_test::ReferencePicture> reference =
        oskelt_test::referenceDecode(damaged(c.intactStream));
    ASSERT_EQ(int32_t(reference.size()), c.frames);
    const auto check = [&](OpenImage& img, int32_t frame) {
        std::vector<uint8_t> out;
        const int32_t status = img.decode(frame, I420, &out);
        if (frame < c.firstDamagedFrame) {
            ASSERT_EQ(status, STATUS_OK) << "frame " << frame;
            EXPECT_EQ(firstDifference(out, reference[size_t(frame)].planes), -1)
                << "frame " << frame;
        } else {
            EXPECT_EQ(status, STATUS_DECODE_FAILED) << "frame " << frame;
        }
    };
    testing::internal::CaptureStdout(); // the library's "decode error" lines
    OpenImage inOrder(damaged(c.file));
    for (int32_t frame = 0; frame < c.frames; ++frame)
        check(inOrder, frame);
    OpenImage backwards(damaged(c.file));
    for (int32_t frame = c.frames - 1; frame >= 0; --frame) {
        check(backwards, frame);
        check(backwards, frame);
    }
    for (int32_t frame = 0; frame < c.frames; ++frame) {
        OpenImage fresh(damaged(c.file));
        check(fresh, frame);
    }
    testing::internal::GetCapturedStdout();
}

INSTANTIATE_TEST_SUITE_P(
    Fixtures, DamagedData,
    ::testing::Values(
        // Slice data libavcodec finds broken, in a stream without hashes.
        DamageCase{"StillBrokenSlice", "still_broken_slice.oskelt", "still_hash.hevc", 0, 1},
        // Slice data that decodes to a picture other than its MD5 hash.
        DamageCase{"StillBrokenHash", "still_broken_hash.oskelt", "still_hash.hevc", 0, 1},
        DamageCase{"AnimationFrame2", "animated_broken_frame2.oskelt", "animated_hash.hevc", 2, 4},
        // The intact images of the same streams.
        DamageCase{"StillIntact", "still.oskelt", "still_hash.hevc", 1, 1},
        DamageCase{"AnimationIntact", "animated.oskelt", "animated_hash.hevc", 4, 4}),
    [](const ::testing::TestParamInfo<DamageCase>& info) { return std::string(info.param.name); });

// Where libavcodec's decode of 16x16 coding tree blocks with SAO differs
// from the MD5 hash x265 wrote, the stream decodes as it did before hashes
// were checked: to libavcodec's pictures.
TEST(DamagedData, HashesOfSmallCodingTreeBlocksAreNotChecked) {
    const std::vector<uint8_t> stream = damaged("ctu16_hash.hevc");
    const std::vector<oskelt_test::ReferencePicture> reference =
        oskelt_test::referenceDecode(stream);
    ASSERT_EQ(reference.size(), 2u);
    OpenImage img(oskelt_test::assembleFixtureImage("damaged/ctu16_hash.hevc",
                                                    oskelt_test::ImageKind::Animated));
    ASSERT_EQ(img.info.frameCount, 2);
    for (int32_t frame = 0; frame < 2; ++frame) {
        std::vector<uint8_t> out;
        ASSERT_EQ(img.decode(frame, I420, &out), STATUS_OK) << frame;
        EXPECT_EQ(firstDifference(out, reference[size_t(frame)].planes), -1) << frame;
    }
}

// Whatever the host asks libavcodec to log, its lines about a damaged
// picture don't reach standard error from inside the library; the library's
// own lines (the engine error) still do.
TEST(DamagedData, LibavcodecWritesNothingOnStandardError) {
    const int hostLevel = av_log_get_level();
    av_log_set_level(AV_LOG_TRACE);
    std::string errors;
    {
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        for (const char* file : {"still_broken_slice.oskelt", "still_broken_hash.oskelt",
                                 "animated_broken_frame2.oskelt", "animated.oskelt"}) {
            OpenImage img(damaged(file));
            std::vector<uint8_t> out;
            for (int32_t frame = 0; frame < img.info.frameCount; ++frame)
                (void)img.decode(frame, RGBA, &out);
        }
        errors = testing::internal::GetCapturedStderr();
        testing::internal::GetCapturedStdout();
    }
    av_log_set_level(hostLevel);
    const std::string ownLine = oskelt::messageEntry(oskelt::Message::kEngineError).text;
    size_t ownLines = 0;
    for (size_t at; (at = errors.find(ownLine)) != std::string::npos; ++ownLines)
        errors.erase(at, ownLine.size());
    EXPECT_EQ(errors, "");
    EXPECT_GE(ownLines, 3u);
}

} // namespace

// Streams of a profile, bit depth or chroma format the decoder object
// refuses give STATUS_UNSUPPORTED for every frame, whatever came before the
// request (damaged data keeps STATUS_DECODE_FAILED: damaged_data_test.cpp).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "image/ImageHarness.h"
#include "support/ImageFixtures.h"

namespace {

using oskelt_test::fixturePath;
using oskelt_test::readFile;

class UnsupportedStream : public ::testing::TestWithParam<const char*> {};

// For three frames one decoder gets the requests 0, 0, 1, 1, 2, 2, 2, 1, 0, so repeated, forward
// and backward steps all follow earlier refusals.
TEST_P(UnsupportedStream, EveryFrameInEveryOrder) {
    const std::vector<uint8_t> file =
        readFile(fixturePath(std::string("unsupported/") + GetParam()));
    // gtest allows one stdout capture at a time, so this must be paired with GetCapturedStdout at
    // the end. The checks between are EXPECT, which do not return on failure, so the capture is
    // still released.
    testing::internal::CaptureStdout(); // the library's "decode error" lines
    OpenImage img(file);
    const int32_t frames = img.info.frameCount;
    std::vector<int32_t> requests;
    for (int32_t frame = 0; frame < frames; ++frame)
        requests.insert(requests.end(), {frame, frame});
    for (int32_t frame = frames - 1; frame >= 0; --frame)
        requests.push_back(frame);
    std::vector<uint8_t> out;
    for (const int32_t frame : requests)
        EXPECT_EQ(img.decode(frame, RGBA, &out), STATUS_UNSUPPORTED) << "frame " << frame;
    // Here each frame is the first request its decoder sees, so the status can't come from
    // remembered failures. I420 also covers a second output format.
    for (int32_t frame = 0; frame < frames; ++frame) {
        OpenImage fresh(file);
        EXPECT_EQ(fresh.decode(frame, I420, &out), STATUS_UNSUPPORTED) << "frame " << frame;
    }
    testing::internal::GetCapturedStdout();
}

INSTANTIATE_TEST_SUITE_P(Fixtures, UnsupportedStream,
                         ::testing::Values("main10.oskelt", "main10_animated.oskelt",
                                           "yuv444.oskelt", "yuv400.oskelt", "rext420.oskelt"),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                             // gtest accepts only letters, digits and underscores in a parameter
                             // name, so the extension is cut: "main10_animated.oskelt" gives
                             // "main10_animated".
                             const std::string name = info.param;
                             return name.substr(0, name.find('.'));
                         });

} // namespace

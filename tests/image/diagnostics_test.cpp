// Every line the library writes leaves through one function: with a sink
// installed, the image decoder's and the engine adapter's messages reach
// the sink, in the order they arise, and nothing reaches the real streams.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/Diagnostics.h"
#include "image/ImageHarness.h"

namespace {

std::vector<std::string> gSeen;

void recordMessage(oskelt::Message, const char* text) {
    gSeen.emplace_back(text);
}

struct SinkInstalled {
    SinkInstalled() {
        gSeen.clear();
        oskelt::setDiagnosticSink(recordMessage);
    }
    ~SinkInstalled() { oskelt::setDiagnosticSink(nullptr); }
};

} // namespace

TEST(Diagnostics, MessagesReachTheSinkInsteadOfTheStreams) {
    oskelt::WriterImage image =
        oskelt_test::fixtureWriterImage("images/animated.hevc", oskelt_test::ImageKind::Animated);
    oskelt::WriterFrame bad;
    bad.colour = oskelt_test::readFile(oskelt_test::fixturePath("streams/10bit.hevc"));
    image.frames.push_back(bad);
    OpenImage img(oskelt_test::writeImage(image));
    const int32_t badFrame = int32_t(image.frames.size()) - 1;
    std::vector<uint8_t> out;

    SinkInstalled sink;
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    EXPECT_EQ(img.decode(badFrame, RGBA, &out), STATUS_UNSUPPORTED);
    OutputImage request{nullptr, 0, img.info.width, img.info.height, RGBA, 0};
    EXPECT_EQ(oskeltDecodeImage(img.decoder, img.file.data(), img.length(), 0, &request),
              STATUS_INVALID_REQUEST);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");

    // The engine reports the refused unit first, then the image decoder the
    // refused picture, then the request without a buffer.
    const std::vector<std::string> expected = {"Error while decoding frame \n", "decode error\n",
                                               "pData or pOutBuf is null\n"};
    EXPECT_EQ(gSeen, expected);
}

// The host's logger through the shared library: it receives the library's
// lines in the order they arise, with its cookie, and nothing of the
// library's reaches the standard streams; without it the lines go to their
// default streams again.
#include <gtest/gtest.h>

#include <OskeltDec/OskeltDec.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "support/ImageFixtures.h"

namespace {

void recordLine(void* cookie, const char* line) {
    static_cast<std::vector<std::string>*>(cookie)->emplace_back(line);
}

// An animation whose last frame carries a 10-bit picture, which the decoder
// objects refuse.
std::vector<uint8_t> imageWithBadLastFrame(int32_t* badFrame) {
    oskelt::WriterImage image =
        oskelt_test::fixtureWriterImage("images/animated.hevc", oskelt_test::ImageKind::Animated);
    oskelt::WriterFrame bad;
    bad.colour = oskelt_test::readFile(oskelt_test::fixturePath("streams/10bit.hevc"));
    image.frames.push_back(bad);
    *badFrame = int32_t(image.frames.size()) - 1;
    return oskelt_test::writeImage(image);
}

struct Opened {
    explicit Opened(std::vector<uint8_t> bytes) : file(std::move(bytes)) {
        EXPECT_EQ(oskeltParseHeader(file.data(), int32_t(file.size()), &info), STATUS_OK);
        decoder = oskeltDecCreate(info);
        EXPECT_NE(decoder, nullptr);
    }
    ~Opened() { oskeltDecDestroy(decoder); }
    // A failed decode of `frame` (a 10-bit picture: refused as unsupported),
    // then a request without a buffer.
    void provokeLines(int32_t frame) {
        std::vector<uint8_t> out(size_t(info.width) * size_t(info.height) * 4);
        OutputImage request{out.data(), 0, info.width, info.height, RGBA, 0};
        EXPECT_EQ(oskeltDecodeImage(decoder, file.data(), int32_t(file.size()), frame, &request),
                  STATUS_UNSUPPORTED);
        request.buffer = nullptr;
        EXPECT_EQ(oskeltDecodeImage(decoder, file.data(), int32_t(file.size()), 0, &request),
                  STATUS_INVALID_REQUEST);
    }
    std::vector<uint8_t> file;
    ImageInfo info{};
    ImageDecoder* decoder = nullptr;
};

// What the library's calls in provokeLines wrote on standard output and
// standard error.
struct Streams {
    std::string out;
    std::string err;
};
Streams provokeAndCapture(Opened& image, int32_t frame) {
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    image.provokeLines(frame);
    Streams streams;
    streams.out = testing::internal::GetCapturedStdout();
    streams.err = testing::internal::GetCapturedStderr();
    return streams;
}

TEST(HostLogger, TakesTheLinesInOrderAndTheStreamsStayClean) {
    int32_t badFrame = 0;
    Opened image(imageWithBadLastFrame(&badFrame));
    std::vector<std::string> lines;
    const OskeltLogger logger{&lines, recordLine};
    oskeltSetLogger(&logger);
    const Streams streams = provokeAndCapture(image, badFrame);
    oskeltSetLogger(nullptr);
    EXPECT_EQ(streams.out, "");
    EXPECT_EQ(streams.err, "");
    // The decoder object reports the refused unit first, then the image
    // decoder the refused picture, then the request without a buffer.
    const std::vector<std::string> expected = {"Error while decoding frame \n", "decode error\n",
                                               "pData or pOutBuf is null\n"};
    EXPECT_EQ(lines, expected);
}

TEST(HostLogger, WithoutOneTheLinesGoToTheirStreams) {
    int32_t badFrame = 0;
    Opened image(imageWithBadLastFrame(&badFrame));
    std::vector<std::string> lines;
    const OskeltLogger logger{&lines, recordLine};
    oskeltSetLogger(&logger);
    const OskeltLogger noCallback{&lines, nullptr};
    oskeltSetLogger(&noCallback); // a null callback brings back the streams too
    const Streams streams = provokeAndCapture(image, badFrame);
    EXPECT_EQ(lines.size(), 0u);
    EXPECT_EQ(streams.out, "decode error\npData or pOutBuf is null\n");
    EXPECT_EQ(streams.err, "Error while decoding frame \n");
}

void countLine(void* cookie, const char*) {
    static_cast<std::atomic<int>*>(cookie)->fetch_add(1);
}

// Decoders on several threads write through one logger at once; another
// thread keeps setting it again meanwhile. Every line arrives.
TEST(HostLogger, TakesLinesFromManyThreads) {
    int32_t badFrame = 0;
    const std::vector<uint8_t> file = imageWithBadLastFrame(&badFrame);
    std::atomic<int> count{0};
    const OskeltLogger logger{&count, countLine};
    oskeltSetLogger(&logger);
    constexpr int kThreads = 6;
    std::atomic<bool> done{false};
    std::thread setter([&] {
        while (!done.load()) {
            oskeltSetLogger(&logger);
        }
    });
    std::vector<std::thread> workers;
    for (int t = 0; t < kThreads; ++t) {
        workers.emplace_back([&] {
            Opened image(file);
            image.provokeLines(badFrame);
        });
    }
    for (std::thread& worker : workers) {
        worker.join();
    }
    done = true;
    setter.join();
    oskeltSetLogger(nullptr);
    EXPECT_EQ(count.load(), 3 * kThreads);
}

} // namespace

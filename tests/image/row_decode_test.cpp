// Frames handed to a row sink in bands: the bytes of libavcodec's own decode
// of the same pictures, every row once, top to bottom, in bands of at most
// 64 rows, and the sink able to stop the decode.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <thread>

#include "image/FixtureImages.h"
#include "image/ImageDecoder.h"
#include "image/ImageHarness.h"

namespace {

using namespace fixture_images;

// What a sink saw of one decode.
struct Gathered {
    std::vector<uint8_t> frame; // the rows put where they belong
    size_t rowBytes = 0;
    int32_t nextRow = 0; // the row the next band must start at
    int32_t bands = 0;   // calls of the sink
    int32_t largest = 0; // rows of the largest band
    bool inOrder = true; // every band began where the one before ended, within the frame
    int32_t stopAt = -1; // the call (from 1) that stops the decode; -1 for none
    std::thread::id caller = std::this_thread::get_id();
    bool onCaller = true; // every call came on the thread that asked for the rows
};

int32_t gather(void* user, const uint8_t* rows, int32_t firstRow, int32_t count) {
    Gathered& g = *static_cast<Gathered*>(user);
    ++g.bands;
    g.onCaller = g.onCaller && std::this_thread::get_id() == g.caller;
    g.largest = std::max(g.largest, count);
    if (rows == nullptr || firstRow != g.nextRow || count < 1 ||
        (size_t(firstRow) + size_t(count)) * g.rowBytes > g.frame.size()) {
        g.inOrder = false;
    } else {
        std::memcpy(g.frame.data() + size_t(firstRow) * g.rowBytes, rows,
                    size_t(count) * g.rowBytes);
    }
    g.nextRow = firstRow + count;
    return g.bands == g.stopAt ? 1 : 0;
}

int32_t decodeRows(OpenImage& img, int32_t frame, PixelFormat format, Gathered* g, int width = 0,
                   int height = 0, int32_t* delay = nullptr) {
    width = width ? width : img.info.width;
    height = height ? height : img.info.height;
    g->rowBytes = size_t(width) * size_t(oracle::bytesPerPixel(format));
    g->frame.assign(g->rowBytes * size_t(height), 0xCD);
    g->nextRow = 0;
    g->bands = 0;
    g->largest = 0;
    g->inOrder = true;
    RowOutputImage request{gather, g, width, height, format, -77};
    const int32_t status =
        oskeltDecodeImageRows(img.decoder, img.file.data(), img.file.size(), frame, &request);
    if (delay)
        *delay = request.delay;
    return status;
}

const PixelFormat kPackedFormats[] = {RGB24, BGR24, RGBA, BGRA, RGBAPremultiplied};

class RowsOfEveryFormat : public ::testing::TestWithParam<Fixture> {};

// Every frame in order, then the first again (a rewind), in every layout.
TEST_P(RowsOfEveryFormat, MatchTheReferenceDecode) {
    const Fixture& f = GetParam();
    const auto frames = oracleOf(f);
    ASSERT_FALSE(frames.empty());
    for (PixelFormat format : kPackedFormats) {
        OpenImage img(build(f));
        ASSERT_NE(img.decoder, nullptr);
        std::vector<size_t> order;
        for (size_t k = 0; k < frames.size(); ++k)
            order.push_back(k);
        order.push_back(0);
        for (size_t k : order) {
            Gathered g;
            ASSERT_EQ(decodeRows(img, int32_t(k), format, &g), STATUS_OK)
                << "frame " << k << " format " << format;
            EXPECT_TRUE(g.inOrder);
            EXPECT_EQ(g.nextRow, img.info.height);
            EXPECT_LE(g.largest, 64);
            const auto expected = oracle::expectedFrame(frames[k], img.info.imageType, format,
                                                        img.info.width, img.info.height);
            EXPECT_EQ(firstDifference(g.frame, expected), -1)
                << "frame " << k << " format " << format;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Fixtures, RowsOfEveryFormat, ::testing::ValuesIn(kFixtures),
                         [](const auto& info) { return info.param.name; });

// A picture of many bands, on one thread and on four, and requests the
// library serves whole first (scaled ones): the bytes of the buffer decode,
// which the reference checks above hold to libavcodec's pictures.
TEST(RowDecode, ManyBandsAndScaledRequestsGiveTheBufferDecodesBytes) {
    const auto file = oskelt_test::readFile(oskelt_test::fixturePath("images/still_1080.oskelt"));
    for (int32_t threads : {1, 4}) {
        OpenImage img(file);
        oskeltDecDestroy(img.decoder);
        img.decoder = oskeltDecCreateWithThreads(img.info, threads);
        ASSERT_NE(img.decoder, nullptr);
        for (auto size : {std::pair<int, int>{1920, 1080}, {1920, 1079}, {320, 180}, {161, 97}}) {
            std::vector<uint8_t> whole;
            ASSERT_EQ(img.decode(0, RGB24, &whole, size.first, size.second), STATUS_OK);
            Gathered g;
            ASSERT_EQ(decodeRows(img, 0, RGB24, &g, size.first, size.second), STATUS_OK);
            EXPECT_TRUE(g.inOrder);
            EXPECT_TRUE(g.onCaller);
            EXPECT_EQ(g.nextRow, size.second);
            EXPECT_EQ(g.bands, (size.second + 63) / 64) << size.first << "x" << size.second;
            EXPECT_EQ(firstDifference(g.frame, whole), -1)
                << size.first << "x" << size.second << " on " << threads << " threads";
        }
    }
}

// A sink that stops gets no further band and the decode fails; the decoder
// then serves the frame whole again, and the delay comes back on success.
TEST(RowDecode, ASinkStopsTheDecode) {
    const Fixture& animated = fixture("Animated");
    const auto frames = oracleOf(animated);
    OpenImage img(build(animated));
    ASSERT_GE(frames.size(), 2u);
    const std::vector<uint8_t> second =
        oracle::expectedFrame(frames[1], img.info.imageType, RGBA, img.info.width, img.info.height);
    for (const char* name : {"OddStill", "OddStillAlpha"}) {
        const Fixture& f = fixture(name);
        OpenImage still(build(f));
        Gathered g;
        g.stopAt = 1;
        int32_t delay = 5;
        EXPECT_EQ(decodeRows(still, 0, RGBA, &g, 0, 0, &delay), STATUS_INVALID_REQUEST) << f.name;
        EXPECT_EQ(g.bands, 1) << f.name;
        EXPECT_EQ(delay, -77) << f.name << ": the delay is written on success only";
    }
    Gathered g;
    g.stopAt = 1;
    EXPECT_EQ(decodeRows(img, 1, RGBA, &g), STATUS_INVALID_REQUEST);
    g.stopAt = -1;
    int32_t delay = -1;
    ASSERT_EQ(decodeRows(img, 1, RGBA, &g, 0, 0, &delay), STATUS_OK);
    EXPECT_EQ(firstDifference(g.frame, second), -1);
    std::vector<uint8_t> viaBuffer;
    int32_t bufferDelay = -2;
    ASSERT_EQ(img.decode(1, RGBA, &viaBuffer, 0, 0, &bufferDelay), STATUS_OK);
    EXPECT_EQ(delay, bufferDelay);
}

// Requests without a packed layout or a sink are refused before anything
// is decoded; so is a length beyond the decoder's 32-bit offsets.
TEST(RowDecode, RefusesWhatItCannotHandOut) {
    OpenImage img(build(fixture("Still")));
    const int32_t w = img.info.width;
    const int32_t h = img.info.height;
    const uint8_t* data = img.file.data();
    const size_t length = img.file.size();
    Gathered g;
    const uint32_t fed = img.decoder->picturesFed;
    for (PixelFormat format : {PixelFormat(I420), PixelFormat(PIXEL_FORMAT_NONE), 7, -1}) {
        RowOutputImage request{gather, &g, w, h, format, 0};
        EXPECT_EQ(oskeltDecodeImageRows(img.decoder, data, length, 0, &request),
                  STATUS_INVALID_REQUEST)
            << "format " << format;
    }
    RowOutputImage noSink{nullptr, nullptr, w, h, RGBA, 0};
    EXPECT_EQ(oskeltDecodeImageRows(img.decoder, data, length, 0, &noSink), STATUS_INVALID_REQUEST);
    RowOutputImage rows{gather, &g, w, h, RGBA, 0};
    EXPECT_EQ(oskeltDecodeImageRows(img.decoder, data, size_t(1) << 31, 0, &rows),
              STATUS_UNSUPPORTED);
    EXPECT_EQ(oskeltDecodeImageRows(nullptr, data, length, 0, &rows), STATUS_INVALID_REQUEST);
    EXPECT_EQ(oskeltDecodeImageRows(img.decoder, data, length, 0, nullptr), STATUS_INVALID_REQUEST);
    EXPECT_EQ(g.bands, 0);
    EXPECT_EQ(img.decoder->picturesFed, fed) << "a refused request decodes nothing";
    EXPECT_EQ(decodeRows(img, 0, RGBA, &g), STATUS_OK);
}

} // namespace

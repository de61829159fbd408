// Image decoders with several threads of their own: every fixture and
// sample, in every layout and a scaled size, requested in order, backwards
// and in an order that restarts, must give the bytes, the statuses, the
// delays and the decoding work (pictures fed to the decoder object) of the
// single-threaded decoder. Run in the ThreadSanitizer build (OSKELT_TSAN)
// this also shows that the decoding and converting threads share nothing
// unsynchronised.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <OskeltDec/OskeltDec.h>

#include "image/ImageDecoder.h"
#include "support/ImageFixtures.h"

namespace {

using oskelt_test::ImageKind;

struct ThreadedFile {
    std::string name;
    std::vector<uint8_t> bytes;
};

// The committed fixtures and samples, and animations with restart points
// assembled from the keyframe streams.
std::vector<ThreadedFile> threadedFiles() {
    std::vector<ThreadedFile> files;
    for (const char* name :
         {"images/still.oskelt", "images/still_alpha.oskelt", "images/animated.oskelt",
          "images/animated_alpha.oskelt", "images/odd_still.oskelt",
          "images/odd_still_alpha.oskelt", "images/odd_animated_alpha.oskelt",
          "images/extensions.oskelt", "images/still_1080.oskelt", "images/animated_640.oskelt",
          "../../samples/still.oskelt", "../../samples/still_alpha.oskelt",
          "../../samples/animated.oskelt", "../../samples/animated_alpha.oskelt",
          "../../samples/odd_size.oskelt"}) {
        files.push_back({name, oskelt_test::readFile(oskelt_test::fixturePath(name))});
    }
    const struct {
        const char* stream;
        ImageKind kind;
    } assembled[] = {
        {"images/keyint.hevc", ImageKind::Animated},
        {"images/keyint_alpha.hevc", ImageKind::AnimatedAlpha},
        {"images/keyint_cra.hevc", ImageKind::Animated},
        {"images/keyint_headers.hevc", ImageKind::Animated},
        {"images/keyint_pps_change.hevc", ImageKind::Animated},
    };
    for (const auto& a : assembled) {
        files.push_back({a.stream, oskelt_test::assembleFixtureImage(a.stream, a.kind)});
    }
    // Pictures large enough for their alpha to be merged in bands: the 1080p
    // intra picture as colour and as alpha, a still and a two-frame
    // animation.
    for (const bool animated : {false, true}) {
        oskelt::WriterImage image =
            oskelt_test::fixtureWriterImage("streams/intra1080.hevc", ImageKind::Still);
        image.hasAlpha = true;
        image.animated = animated;
        image.frames[0].alpha = image.frames[0].colour;
        if (animated) {
            image.frames.push_back(image.frames[0]);
            image.frames[0].delay = 40;
            image.frames[1].delay = 80;
        }
        files.push_back({animated ? "1080p animation with alpha" : "1080p still with alpha",
                         oskelt_test::writeImage(image)});
    }
    return files;
}

size_t requestBytes(PixelFormat format, int w, int h) {
    if (format == I420) {
        return size_t(w + 1) / 2 * 2 * (size_t(h + 1) / 2 * 2) * 3 / 2;
    }
    return size_t(format == RGB24 || format == BGR24 ? 3 : 4) * size_t(w) * size_t(h);
}

enum class Order {
    kForward,
    kBackward,
    kRestarting
};

std::vector<int32_t> requestOrder(Order order, int32_t frames) {
    std::vector<int32_t> indices;
    if (order == Order::kForward) {
        for (int32_t f = 0; f < frames; ++f) {
            indices.push_back(f);
        }
    } else if (order == Order::kBackward) {
        for (int32_t f = frames - 1; f >= 0; --f) {
            indices.push_back(f);
        }
    } else {
        // Jumps ahead past restart points, back, the same frame again.
        for (int32_t f : {frames - 1, frames / 2, 0, frames / 2, frames / 2, frames - 1, 1}) {
            indices.push_back(f < frames ? f : frames - 1);
        }
    }
    return indices;
}

// What one decoder gave for a sequence of requests in one layout and size.
struct Outcome {
    std::vector<int32_t> statuses;
    std::vector<int32_t> delays;
    std::vector<std::vector<uint8_t>> pictures;
    uint32_t picturesFed = 0;
    bool operator==(const Outcome& o) const {
        return statuses == o.statuses && delays == o.delays && pictures == o.pictures &&
               picturesFed == o.picturesFed;
    }
};

// Layouts at the image's size, then each at half its size (scaled).
struct Layout {
    PixelFormat format;
    bool halfSize;
};
const Layout kLayouts[] = {{I420, false}, {RGB24, false}, {BGR24, false},
                           {RGBA, false}, {BGRA, false},  {RGBAPremultiplied, false},
                           {I420, true},  {RGB24, true},  {BGR24, true},
                           {RGBA, true},  {BGRA, true},   {RGBAPremultiplied, true}};
constexpr int32_t kLayoutCount = int32_t(sizeof kLayouts / sizeof kLayouts[0]);

// Request k of the order asks for layout (k + firstLayout) of the list.
Outcome decodeInOrder(const std::vector<uint8_t>& file, int32_t threads, Order order,
                      int32_t firstLayout, int32_t layoutCount = kLayoutCount,
                      const Layout* layouts = kLayouts) {
    Outcome outcome;
    const int32_t length = int32_t(file.size());
    ImageInfo info{};
    EXPECT_EQ(oskeltParseHeader(file.data(), length, &info), STATUS_OK);
    ImageDecoder* decoder = oskeltDecCreateWithThreads(info, threads);
    EXPECT_NE(decoder, nullptr);
    if (decoder == nullptr) {
        return outcome;
    }
    const bool animated =
        info.imageType == IMAGE_TYPE_ANIMATED || info.imageType == IMAGE_TYPE_ANIMATED_ALPHA;
    const int32_t frames = animated ? info.frameCount : info.stillFrameBound;
    int32_t k = firstLayout;
    for (int32_t frame : requestOrder(order, frames)) {
        const Layout layout = layouts[k++ % layoutCount];
        const int32_t w = layout.halfSize ? (info.width + 1) / 2 : info.width;
        const int32_t h = layout.halfSize ? (info.height + 1) / 2 : info.height;
        // Filled with a value no decode writes everywhere: unwritten bytes show.
        std::vector<uint8_t> out(requestBytes(layout.format, w, h), 0xA5);
        OutputImage request{out.data(), 0, w, h, layout.format, -1};
        outcome.statuses.push_back(
            oskeltDecodeImage(decoder, file.data(), length, frame, &request));
        outcome.delays.push_back(request.delay);
        outcome.pictures.push_back(std::move(out));
    }
    outcome.picturesFed = decoder->picturesFed;
    oskeltDecDestroy(decoder);
    return outcome;
}

TEST(DecoderThreads, EveryFileLayoutAndOrderGivesTheSingleThreadedBytes) {
    for (const ThreadedFile& file : threadedFiles()) {
        // In order, every frame in every layout (one pass per starting
        // layout); backwards and restarting, the layouts taking turns.
        struct Pass {
            Order order;
            int32_t firstLayout;
        };
        std::vector<Pass> passes;
        for (int32_t first = 0; first < kLayoutCount; ++first) {
            passes.push_back({Order::kForward, first});
        }
        passes.push_back({Order::kBackward, 0});
        passes.push_back({Order::kRestarting, kLayoutCount / 2 + 1});
        for (const Pass& pass : passes) {
            const Outcome alone = decodeInOrder(file.bytes, 1, pass.order, pass.firstLayout);
            ASSERT_FALSE(alone.statuses.empty()) << file.name;
            for (int32_t threads : {2, 4, 8}) {
                EXPECT_TRUE(decodeInOrder(file.bytes, threads, pass.order, pass.firstLayout) ==
                            alone)
                    << file.name << " threads " << threads << " order " << int(pass.order)
                    << " first layout " << pass.firstLayout;
            }
        }
    }
}

// A picture large enough for both the decoding rows and the conversion
// bands to run on several threads; all of its layouts.
TEST(DecoderThreads, LargeStillGivesTheSingleThreadedBytesInEveryLayout) {
    const std::vector<uint8_t> file = oskelt_test::readFile(
        oskelt_test::fixturePath("../python/fixtures/still_4000x3000.oskelt"));
    // The full-size layouts and one scaled request.
    for (int32_t layout = 0; layout <= kLayoutCount / 2; ++layout) {
        const Outcome alone = decodeInOrder(file, 1, Order::kForward, layout);
        ASSERT_EQ(alone.statuses, std::vector<int32_t>{STATUS_OK});
        for (int32_t threads : {2, 4, 8, 0}) {
            EXPECT_TRUE(decodeInOrder(file, threads, Order::kForward, layout) == alone)
                << "threads " << threads << " layout " << layout;
        }
    }
}

// Reductions of the large still whose box pass runs in bands (down to a
// thumbnail, and by two only), and one without it.
TEST(DecoderThreads, ScaledLargeStillGivesTheSingleThreadedBytes) {
    const std::vector<uint8_t> file = oskelt_test::readFile(
        oskelt_test::fixturePath("../python/fixtures/still_4000x3000.oskelt"));
    ImageInfo info{};
    ASSERT_EQ(oskeltParseHeader(file.data(), int32_t(file.size()), &info), STATUS_OK);
    const struct {
        int32_t width;
        int32_t height;
        PixelFormat format;
    } sizes[] = {{256, 192, RGBA}, {333, 251, BGR24}, {1000, 750, I420}, {3000, 2250, RGBA}};
    for (const auto& size : sizes) {
        std::vector<uint8_t> expected;
        for (int32_t threads : {1, 4, 8}) {
            ImageDecoder* decoder = oskeltDecCreateWithThreads(info, threads);
            ASSERT_NE(decoder, nullptr);
            std::vector<uint8_t> out(requestBytes(size.format, size.width, size.height), 0xA5);
            OutputImage request{out.data(), 0, size.width, size.height, size.format, -1};
            EXPECT_EQ(oskeltDecodeImage(decoder, file.data(), int32_t(file.size()), 0, &request),
                      STATUS_OK);
            oskeltDecDestroy(decoder);
            if (threads == 1) {
                expected = std::move(out);
            } else {
                EXPECT_TRUE(out == expected)
                    << size.width << "x" << size.height << " threads " << threads;
            }
        }
    }
}

TEST(DecoderThreads, CountsAreClampedAndNegativeOnesRefused) {
    const std::vector<uint8_t> file =
        oskelt_test::readFile(oskelt_test::fixturePath("images/still.oskelt"));
    ImageInfo info{};
    ASSERT_EQ(oskeltParseHeader(file.data(), int32_t(file.size()), &info), STATUS_OK);
    EXPECT_EQ(oskeltDecCreateWithThreads(info, -1), nullptr);
    const struct {
        int32_t asked;
        int32_t atLeast;
        int32_t atMost;
    } cases[] = {{1, 1, 1}, {3, 3, 3}, {1000, 16, 16}, {0, 1, 16}};
    for (const auto& c : cases) {
        ImageDecoder* decoder = oskeltDecCreateWithThreads(info, c.asked);
        ASSERT_NE(decoder, nullptr) << c.asked;
        EXPECT_GE(decoder->bands.threads(), c.atLeast) << c.asked;
        EXPECT_LE(decoder->bands.threads(), c.atMost) << c.asked;
        oskeltDecDestroy(decoder);
    }
}

} // namespace

// Image decoders on several threads at once, each thread with its own
// decoders: the bytes must equal those of the same requests made on one
// thread. Run in the ThreadSanitizer build (OSKELT_TSAN) this also shows
// that decoders share no unsynchronised state.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include <OskeltDec/OskeltDec.h>

#include "support/ImageFixtures.h"

namespace {

const char* const kImages[] = {
    "images/still.oskelt",
    "images/still_alpha.oskelt",
    "images/animated.oskelt",
    "images/animated_alpha.oskelt",
    "images/odd_still.oskelt",
    "images/odd_still_alpha.oskelt",
    "images/odd_animated_alpha.oskelt",
    "images/extensions.oskelt",
};
constexpr size_t kImageCount = sizeof kImages / sizeof kImages[0];
const PixelFormat kFormats[] = {I420, BGR24, RGBA, RGBAPremultiplied};

size_t requestBytes(PixelFormat format, int w, int h) {
    if (format == I420)
        return size_t(w + 1) / 2 * 2 * (size_t(h + 1) / 2 * 2) * 3 / 2;
    return size_t(format == BGR24 ? 3 : 4) * size_t(w) * size_t(h);
}

// Every frame of one image in every format, in order, with a fresh decoder;
// also its delays. One vector per request, in request order; an empty one
// marks a request that failed.
std::vector<std::vector<uint8_t>> decodeAll(const std::vector<uint8_t>& file) {
    std::vector<std::vector<uint8_t>> results;
    const int32_t length = int32_t(file.size());
    ImageInfo info{};
    if (oskeltParseHeader(file.data(), length, &info) != STATUS_OK)
        return results;
    ImageDecoder* decoder = oskeltDecCreate(info);
    if (!decoder)
        return results;
    const bool animated =
        info.imageType == IMAGE_TYPE_ANIMATED || info.imageType == IMAGE_TYPE_ANIMATED_ALPHA;
    const int32_t frames = animated ? info.frameCount : info.stillFrameBound;
    for (int32_t frame = 0; frame < frames; ++frame) {
        for (PixelFormat format : kFormats) {
            std::vector<uint8_t> out(requestBytes(format, info.width, info.height));
            OutputImage request{out.data(), 0, info.width, info.height, format, -1};
            if (oskeltDecodeImage(decoder, file.data(), length, frame, &request) != STATUS_OK) {
                out.clear();
            }
            out.push_back(uint8_t(request.delay));
            results.push_back(std::move(out));
        }
        int32_t delay = -1;
        oskeltGetDelayTime(decoder, file.data(), length, frame, &delay);
        results.push_back({uint8_t(delay), uint8_t(delay >> 8)});
    }
    ColorMap* map = nullptr;
    if (oskeltGetColorMap(decoder, file.data(), length, &map) == STATUS_OK && map && map->entries) {
        results.emplace_back(map->entries, map->entries + 3 * size_t(map->entryCount));
    }
    oskeltDecDestroy(decoder);
    return results;
}

TEST(Threads, DecodersOnManyThreadsGiveTheSingleThreadedBytes) {
    std::vector<std::vector<uint8_t>> files;
    std::vector<std::vector<std::vector<uint8_t>>> expected;
    for (const char* name : kImages) {
        files.push_back(oskelt_test::readFile(oskelt_test::fixturePath(name)));
        expected.push_back(decodeAll(files.back()));
        ASSERT_FALSE(expected.back().empty()) << name;
    }

    constexpr int kThreads = 8;
    constexpr int kRounds = 3;
    // mismatches[t]: names of images thread t got different bytes for.
    std::vector<std::vector<std::string>> mismatches(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            for (int round = 0; round < kRounds; ++round) {
                // Each thread starts elsewhere, so that different images
                // are decoded at the same moment.
                for (size_t k = 0; k < kImageCount; ++k) {
                    const size_t i = (k + size_t(t) * 3 + size_t(round)) % kImageCount;
                    if (decodeAll(files[i]) != expected[i])
                        mismatches[size_t(t)].push_back(kImages[i]);
                }
            }
        });
    }
    for (std::thread& thread : threads)
        thread.join();
    for (int t = 0; t < kThreads; ++t) {
        EXPECT_TRUE(mismatches[size_t(t)].empty())
            << "thread " << t << " differs on " << mismatches[size_t(t)].size()
            << " decodes, first " << mismatches[size_t(t)].front();
    }
}

TEST(Threads, HeaderParsesRunAlongsideDecoding) {
    // oskeltParseHeader keeps no state: parsing on some threads while
    // others decode gives the single-threaded answers.
    std::vector<std::vector<uint8_t>> files;
    std::vector<ImageInfo> infos;
    for (const char* name : kImages) {
        files.push_back(oskelt_test::readFile(oskelt_test::fixturePath(name)));
        ImageInfo info{};
        ASSERT_EQ(oskeltParseHeader(files.back().data(), int32_t(files.back().size()), &info),
                  STATUS_OK);
        infos.push_back(info);
    }
    std::vector<int> wrong(4, 0);
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&, t] {
            for (int n = 0; n < 2000; ++n) {
                const size_t i = size_t(n + t) % kImageCount;
                if (t % 2) {
                    ImageInfo info{};
                    oskeltParseHeader(files[i].data(), int32_t(files[i].size()), &info);
                    if (std::memcmp(&info, &infos[i], sizeof info) != 0)
                        ++wrong[size_t(t)];
                } else if (n % 200 == 0) {
                    if (decodeAll(files[i]).empty())
                        ++wrong[size_t(t)];
                }
            }
        });
    }
    for (std::thread& thread : threads)
        thread.join();
    for (int t = 0; t < 4; ++t)
        EXPECT_EQ(wrong[size_t(t)], 0) << "thread " << t;
}

} // namespace

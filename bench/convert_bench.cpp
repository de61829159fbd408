// Converting one 1920x1080 picture to each packed layout: our converters at
// every level this processor runs (scalar, SSE2, AVX2) against libswscale and
// libyuv on the same input, in one run so that the ratios are comparable.
// "max_diff" is the largest byte difference of each output from the scalar
// converter's (0 for our levels; small for the outside libraries only when
// the byte orders agree). The summary gives each level's time over
// libswscale's and libyuv's.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdlib>
#include <random>
#include <vector>

#include <OskeltDec/OskeltDec.h>

extern "C" {
#include <libavutil/pixfmt.h>
#include <libswscale/swscale.h>
}
#include <libyuv/convert_argb.h>

#include "BenchRatio.h"
#include "convert/ConverterTable.h"
#include "convert/yuv_oracle.h"

using namespace oskelt; // the library's internal names

namespace {

constexpr int kWidth = 1920;
constexpr int kHeight = 1080;

struct Picture {
    std::vector<uint8_t> y, u, v;
    Picture() : y(size_t(kWidth) * kHeight), u(y.size() / 4), v(y.size() / 4) {
        // Smooth content with noise, like a decoded photograph.
        std::mt19937 random(7);
        for (int j = 0; j < kHeight; ++j) {
            for (int x = 0; x < kWidth; ++x) {
                y[size_t(j) * kWidth + x] = uint8_t(16 + (x + j) % 200 + random() % 20);
            }
        }
        for (size_t i = 0; i < u.size(); ++i) {
            u[i] = uint8_t(64 + (i % 960) / 8 + random() % 16);
            v[i] = uint8_t(192 - (i / 960) / 6 + random() % 16);
        }
    }
};

const Picture& picture() {
    static const Picture p;
    return p;
}

struct Layout {
    int32_t format;
    int bpp;
    AVPixelFormat swsFormat;
    // libyuv names a layout by its 32-bit word, so byte order is reversed:
    // bytes R,G,B,A are "ABGR", bytes B,G,R,A "ARGB", bytes R,G,B "RAW" and
    // bytes B,G,R "RGB24".
    int (*libyuv)(const uint8_t*, int, const uint8_t*, int, const uint8_t*, int, uint8_t*, int, int,
                  int);
};

Layout layoutOf(int32_t format) {
    switch (format) {
    case RGB24:
        return {RGB24, 3, AV_PIX_FMT_RGB24, libyuv::I420ToRAW};
    case BGR24:
        return {BGR24, 3, AV_PIX_FMT_BGR24, libyuv::I420ToRGB24};
    case RGBA:
        return {RGBA, 4, AV_PIX_FMT_RGBA, libyuv::I420ToABGR};
    default:
        return {BGRA, 4, AV_PIX_FMT_BGRA, libyuv::I420ToARGB};
    }
}

// Our converter for a layout at a level, through the dispatch.
ConvertFn converterAt(int32_t format, ConverterLevel level) {
    ConverterTable table{};
    fillConverters(&table, 0, level);
    return converterFor(table, format, false);
}

ConverterLevel highestLevel() {
    CpuFeatures features;
    probeCpuFeatures(&features);
    return converterLevelFor(features);
}

void reportRate(benchmark::State& state) {
    state.counters["Mpixel/s"] = benchmark::Counter(
        double(kWidth) * kHeight * double(state.iterations()) / 1e6, benchmark::Counter::kIsRate);
}

std::vector<uint8_t> ours(const Layout& layout) {
    const Picture& p = picture();
    std::vector<uint8_t> out(size_t(kWidth) * kHeight * layout.bpp);
    converterAt(layout.format, ConverterLevel::Scalar)(p.y.data(), p.u.data(), p.v.data(),
                                                       out.data(), kWidth, kHeight);
    return out;
}

void reportDifference(benchmark::State& state, const Layout& layout,
                      const std::vector<uint8_t>& theirs) {
    const std::vector<uint8_t> reference = ours(layout);
    int worst = 0;
    for (size_t i = 0; i < reference.size(); ++i) {
        worst = std::max(worst, std::abs(int(reference[i]) - int(theirs[i])));
    }
    state.counters["max_diff"] = worst;
}

// range(0): the layout, range(1): the level.
void BM_Ours(benchmark::State& state) {
    const Layout layout = layoutOf(int32_t(state.range(0)));
    const ConverterLevel level = ConverterLevel(state.range(1));
    if (level > highestLevel()) {
        state.SkipWithError("this processor does not run the level");
        return;
    }
    const ConvertFn convert = converterAt(layout.format, level);
    const Picture& p = picture();
    std::vector<uint8_t> out(size_t(kWidth) * kHeight * layout.bpp);
    for (auto _ : state) {
        convert(p.y.data(), p.u.data(), p.v.data(), out.data(), kWidth, kHeight);
        benchmark::ClobberMemory();
    }
    reportRate(state);
    reportDifference(state, layout, out);
}

void BM_Swscale(benchmark::State& state) {
    const Layout layout = layoutOf(int32_t(state.range(0)));
    const Picture& p = picture();
    std::vector<uint8_t> out(size_t(kWidth) * kHeight * layout.bpp);
    SwsContext* context = sws_getContext(kWidth, kHeight, AV_PIX_FMT_YUV420P, kWidth, kHeight,
                                         layout.swsFormat, SWS_BILINEAR, nullptr, nullptr, nullptr);
    if (context == nullptr) {
        state.SkipWithError("sws_getContext failed");
        return;
    }
    const uint8_t* const planes[3] = {p.y.data(), p.u.data(), p.v.data()};
    const int strides[3] = {kWidth, kWidth / 2, kWidth / 2};
    uint8_t* const destination[1] = {out.data()};
    const int destinationStride[1] = {kWidth * layout.bpp};
    for (auto _ : state) {
        sws_scale(context, planes, strides, 0, kHeight, destination, destinationStride);
        benchmark::ClobberMemory();
    }
    sws_freeContext(context);
    reportRate(state);
    reportDifference(state, layout, out);
}

void BM_Libyuv(benchmark::State& state) {
    const Layout layout = layoutOf(int32_t(state.range(0)));
    const Picture& p = picture();
    std::vector<uint8_t> out(size_t(kWidth) * kHeight * layout.bpp);
    for (auto _ : state) {
        layout.libyuv(p.y.data(), kWidth, p.u.data(), kWidth / 2, p.v.data(), kWidth / 2,
                      out.data(), kWidth * layout.bpp, kWidth, kHeight);
        benchmark::ClobberMemory();
    }
    reportRate(state);
    reportDifference(state, layout, out);
}

const int32_t kFormats[] = {RGB24, BGR24, RGBA, BGRA};

void layouts(benchmark::internal::Benchmark* b) {
    b->ArgName("format");
    for (int32_t format : kFormats) {
        b->Arg(format);
    }
    b->Unit(benchmark::kMillisecond)->ComputeStatistics("min", oskelt_bench::leastTime);
}

void layoutsAndLevels(benchmark::internal::Benchmark* b) {
    b->ArgNames({"format", "level"});
    for (int32_t format : kFormats) {
        for (ConverterLevel level : kConverterLevels) {
            b->Args({format, int64_t(level)});
        }
    }
    b->Unit(benchmark::kMillisecond)->ComputeStatistics("min", oskelt_bench::leastTime);
}

BENCHMARK(BM_Ours)->Apply(layoutsAndLevels);
BENCHMARK(BM_Swscale)->Apply(layouts);
BENCHMARK(BM_Libyuv)->Apply(layouts);

// Time ratios; a speed of 1.2 times the outside library's is a time ratio of
// at most 1 / 1.2.
void summary(const oskelt_bench::RatioReporter& r) {
    std::printf("\nOur time / theirs (speed goal >= 1.2x: time ratio <= 0.833)\n");
    for (int32_t format : kFormats) {
        for (ConverterLevel level : kConverterLevels) {
            const std::string ours =
                "BM_Ours/format:" + std::to_string(format) + "/level:" + std::to_string(int(level));
            for (const char* peer : {"BM_Swscale", "BM_Libyuv"}) {
                const std::string label =
                    formatName(format) + " " + converterLevelName(level) + " / " + (peer + 3);
                r.printRatio(label.c_str(), ours,
                             std::string(peer) + "/format:" + std::to_string(format),
                             level == ConverterLevel::Avx2 ? 1 / 1.2 : 0);
            }
        }
    }
}

} // namespace

int main(int argc, char** argv) {
    return oskelt_bench::runWithSummary(argc, argv, summary);
}

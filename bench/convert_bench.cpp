// Converting one 1920x1080 picture to each packed layout: our scalar and SSE2
// converters against libswscale and libyuv on the same input, in one run so
// that the ratios are comparable. "max_diff" is the largest byte difference
// of each outside library's output from ours (it stays small only when the
// byte orders agree).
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

#include "convert/YuvConverters.h"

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
    ConvertFn scalar;
    ConvertFn sse2;
    AVPixelFormat swsFormat;
    // libyuv names a layout by its 32-bit word, so byte order is reversed:
    // bytes R,G,B,A are "ABGR", bytes B,G,R,A "ARGB", bytes R,G,B "RAW" and
    // bytes B,G,R "RGB24".
    int (*libyuv)(const uint8_t*, int, const uint8_t*, int, const uint8_t*, int, uint8_t*, int,
                  int, int);
};

Layout layoutOf(int32_t format) {
    switch (format) {
    case RGB24:
        return {RGB24, 3, convertRgb24Scalar, convertRgb24Sse2, AV_PIX_FMT_RGB24, libyuv::I420ToRAW};
    case BGR24:
        return {BGR24, 3, convertBgr24Scalar, convertBgr24Sse2, AV_PIX_FMT_BGR24,
                libyuv::I420ToRGB24};
    case RGBA:
        return {RGBA, 4, convertRgbaScalar, convertRgbaSse2, AV_PIX_FMT_RGBA, libyuv::I420ToABGR};
    default:
        return {BGRA, 4, convertBgraScalar, convertBgraSse2, AV_PIX_FMT_BGRA, libyuv::I420ToARGB};
    }
}

void reportRate(benchmark::State& state) {
    state.counters["Mpixel/s"] = benchmark::Counter(
        double(kWidth) * kHeight * double(state.iterations()) / 1e6, benchmark::Counter::kIsRate);
}

std::vector<uint8_t> ours(const Layout& layout) {
    const Picture& p = picture();
    std::vector<uint8_t> out(size_t(kWidth) * kHeight * layout.bpp);
    layout.scalar(p.y.data(), p.u.data(), p.v.data(), out.data(), kWidth, kHeight);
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

void BM_Scalar(benchmark::State& state) {
    const Layout layout = layoutOf(int32_t(state.range(0)));
    const Picture& p = picture();
    std::vector<uint8_t> out(size_t(kWidth) * kHeight * layout.bpp);
    for (auto _ : state) {
        layout.scalar(p.y.data(), p.u.data(), p.v.data(), out.data(), kWidth, kHeight);
        benchmark::ClobberMemory();
    }
    reportRate(state);
}

void BM_Sse2(benchmark::State& state) {
    const Layout layout = layoutOf(int32_t(state.range(0)));
    const Picture& p = picture();
    std::vector<uint8_t> out(size_t(kWidth) * kHeight * layout.bpp);
    for (auto _ : state) {
        layout.sse2(p.y.data(), p.u.data(), p.v.data(), out.data(), kWidth, kHeight);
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
                                         layout.swsFormat, SWS_BILINEAR, nullptr, nullptr,
                                         nullptr);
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

void layouts(benchmark::internal::Benchmark* b) {
    b->ArgName("format");
    for (int32_t format : {RGB24, BGR24, RGBA, BGRA}) {
        b->Arg(format);
    }
    b->Unit(benchmark::kMillisecond);
}

BENCHMARK(BM_Scalar)->Apply(layouts);
BENCHMARK(BM_Sse2)->Apply(layouts);
BENCHMARK(BM_Swscale)->Apply(layouts);
BENCHMARK(BM_Libyuv)->Apply(layouts);

} // namespace

BENCHMARK_MAIN();

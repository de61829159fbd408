// Decoding a 3840x2160 still straight to a 320x180 thumbnail against decoding
// it at full size, both to RGBA through the public image interface with one
// kept decoder, interleaved in one run. The thumbnail pays for the halvings
// and the resampling instead of converting 8.3 million pixels; the goal is a
// thumbnail no slower than the full-size decode (time ratio <= 1.00).
//
// The still is made when the program starts: FFmpeg's testsrc2 pattern coded
// as one intra picture by libx265 (keyint above 1: an all-intra setting
// signals a profile the decoder refuses) and wrapped by the test writer.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <stdexcept>
#include <string>
#include <vector>

#include <OskeltDec/OskeltDec.h>

#include "BenchRatio.h"
#include "BenchStreams.h"
#include "convert/ConverterTable.h"
#include "convert/OutputDispatch.h"
#include "writer/OskeltWriter.h"

namespace {

constexpr int32_t kWidth = 3840;
constexpr int32_t kHeight = 2160;

struct Still {
    std::vector<uint8_t> file;
    ImageInfo info{};
};

const Still& still() {
    static const Still made = [] {
        const std::vector<uint8_t> stream = oskelt_bench::x265Stream(
            "testsrc2=size=" + std::to_string(kWidth) + "x" + std::to_string(kHeight) + ":rate=1",
            1, "log-level=error:keyint=25:bframes=0");
        oskelt::WriterImage image;
        image.width = kWidth;
        image.height = kHeight;
        image.frames.push_back(oskelt::WriterFrame{stream, {}, 0});
        Still s;
        s.file = oskelt::writeOskelt(image);
        if (oskeltParseHeader(s.file.data(), int32_t(s.file.size()), &s.info) != STATUS_OK) {
            throw std::runtime_error("the made still does not parse");
        }
        return s;
    }();
    return made;
}

// range(0) x range(1): the requested size.
void BM_StillToSize(benchmark::State& state) {
    const Still& s = still();
    const int32_t width = int32_t(state.range(0));
    const int32_t height = int32_t(state.range(1));
    std::vector<uint8_t> pixels(size_t(width) * height * 4);
    ImageDecoder* decoder = oskeltDecCreate(s.info);
    if (decoder == nullptr) {
        state.SkipWithError("oskeltDecCreate failed");
        return;
    }
    for (auto _ : state) {
        OutputImage out{pixels.data(), 0, width, height, RGBA, 0};
        if (oskeltDecodeImage(decoder, s.file.data(), int32_t(s.file.size()), 0, &out) !=
            STATUS_OK) {
            state.SkipWithError("decode failed");
            break;
        }
        benchmark::DoNotOptimize(pixels.data());
        benchmark::ClobberMemory();
    }
    oskeltDecDestroy(decoder);
}

// The output step alone (what follows the decode) on a 3840x2160 picture of
// smooth content: conversion at full size against halving, resampling and
// converting the thumbnail.
void BM_OutputOnly(benchmark::State& state) {
    const int32_t width = int32_t(state.range(0));
    const int32_t height = int32_t(state.range(1));
    std::vector<uint8_t> picture(size_t(kWidth) * kHeight * 3 / 2);
    for (size_t i = 0; i < picture.size(); ++i) {
        picture[i] = uint8_t(16 + (i * 7 / 3 + i / kWidth) % 200);
    }
    const uint8_t* y = picture.data();
    const uint8_t* u = y + size_t(kWidth) * kHeight;
    const uint8_t* v = u + size_t(kWidth) * kHeight / 4;
    std::vector<uint8_t> pixels(size_t(width) * height * 4);
    oskelt::ConverterTable table{};
    oskelt::selectConverters(&table, IMAGE_TYPE_STILL);
    const oskelt::OutputRequest request{kWidth, kHeight, width, height, RGBA, pixels.data()};
    for (auto _ : state) {
        if (oskelt::outputPicture(request, table, false, y, u, v, kWidth, kHeight) !=
            oskelt::Result::kOk) {
            state.SkipWithError("output failed");
            break;
        }
        benchmark::ClobberMemory();
    }
}

// Full size, the thumbnail, and a moderate reduction.
void sizes(benchmark::internal::Benchmark* b) {
    b->ArgNames({"w", "h"})
        ->Args({kWidth, kHeight})
        ->Args({320, 180})
        ->Args({1280, 720})
        ->Unit(benchmark::kMillisecond)
        ->ComputeStatistics("min", oskelt_bench::leastTime);
}

BENCHMARK(BM_OutputOnly)->Apply(sizes);
BENCHMARK(BM_StillToSize)->Apply(sizes);

void summary(const oskelt_bench::RatioReporter& r) {
    std::printf("\n3840x2160 still to RGBA, kept decoder (ratios of CPU times)\n");
    const std::string full = "BM_StillToSize/w:3840/h:2160";
    r.printRatio("320x180 / full size", "BM_StillToSize/w:320/h:180", full, 1.0);
    r.printRatio("1280x720 / full size", "BM_StillToSize/w:1280/h:720", full);
    std::printf("\nThe output step alone on a 3840x2160 picture\n");
    const std::string fullOutput = "BM_OutputOnly/w:3840/h:2160";
    r.printRatio("320x180 / full size", "BM_OutputOnly/w:320/h:180", fullOutput, 1.0);
    r.printRatio("1280x720 / full size", "BM_OutputOnly/w:1280/h:720", fullOutput);
}

} // namespace

int main(int argc, char** argv) {
    return oskelt_bench::runWithSummary(argc, argv, summary);
}

// A 256-pixel thumbnail of a 4000x3000 still through the gdk-pixbuf loader:
//   BM_LoaderAtSize      gdk_pixbuf_new_from_file_at_size, the loader
//                        decoding straight to 256x192 (what thumbnailers do)
//   BM_LoadThenScale     gdk_pixbuf_new_from_file at full size, then
//                        gdk_pixbuf_scale_simple to 256x192 (bilinear)
//   BM_LibraryAtSize     the library alone decoding to 256x192 from memory:
//                        the floor, to show what the loader adds
// Goal: decode-to-size below the full-size load and scale (ratio < 1).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <vector>

#include <gdk-pixbuf/gdk-pixbuf.h>

#include <OskeltDec/OskeltDec.h>

#include "BenchRatio.h"

namespace {

// Times three routes from one coded still to a small picture and prints CPU-time ratios after the
// runs. stillPath makes the file on first use and the three benchmarks share it; the two
// gdk-pixbuf ones pass their result to checkPixbuf, which checks its size and releases it. main
// sets the environment before anything runs, because gdk-pixbuf reads it when it looks up its
// loaders and file types.
constexpr int kWidth = 4000, kHeight = 3000, kThumb = 256;
// Multiplied before dividing, since kHeight / kWidth alone is 0 in integers: 256 * 3000 / 4000 =
// 192.
constexpr int kThumbHeight = kThumb * kHeight / kWidth;

// The still, made once: FFmpeg's testsrc2 coded by the oskelt tool.
const std::string& stillPath() {
    // Runs on the first call only, which the benchmarks make ahead of their timed loops, so
    // encoding is not measured.
    static const std::string path = [] {
        char dir[] = "/tmp/oskelt-thumb-bench-XXXXXX";
        // mkdtemp writes the final name over the X's, so dir has to be a writable array.
        if (mkdtemp(dir) == nullptr)
            throw std::runtime_error("mkdtemp failed");
        const std::string png = std::string(dir) + "/still.png";
        const std::string still = std::string(dir) + "/still"; // found by content
        // The && chain stops at the first failing step and returns its status. The mv drops the
        // extension, leaving only the content to identify the format.
        const std::string make =
            "ffmpeg -hide_banner -loglevel error -nostdin -y -f lavfi -i testsrc2=size=" +
            std::to_string(kWidth) + "x" + std::to_string(kHeight) + ":rate=1 -frames:v 1 " + png +
            " && " OSKELT_TOOL " encode " + png + " -o " + still +
            ".oskelt --quality 60 --preset ultrafast >/dev/null && mv " + still + ".oskelt " +
            still + " && rm " + png;
        if (std::system(make.c_str()) != 0)
            throw std::runtime_error("could not make the 4000x3000 still: " + make);
        return still;
    }();
    return path;
}

// Takes over both the pixbuf and the error: callers must not touch either afterwards.
void checkPixbuf(benchmark::State& state, GdkPixbuf* pixbuf, GError* error) {
    if (pixbuf == nullptr) {
        state.SkipWithError(error ? error->message : "no pixbuf");
        g_clear_error(&error);
        return;
    }
    if (gdk_pixbuf_get_width(pixbuf) != kThumb || gdk_pixbuf_get_height(pixbuf) != kThumbHeight)
        state.SkipWithError("thumbnail of the wrong size");
    // Also reached when the size is wrong, so that case does not leak.
    g_object_unref(pixbuf);
}

void BM_LoaderAtSize(benchmark::State& state) {
    const std::string& path = stillPath();
    for (auto _ : state) {
        GError* error = nullptr;
        // The size is a box that keeps the aspect ratio: 4000x3000 fitted into 256x256 gives
        // 256x192.
        GdkPixbuf* thumb = gdk_pixbuf_new_from_file_at_size(path.c_str(), kThumb, kThumb, &error);
        checkPixbuf(state, thumb, error);
    }
}

void BM_LoadThenScale(benchmark::State& state) {
    const std::string& path = stillPath();
    for (auto _ : state) {
        GError* error = nullptr;
        GdkPixbuf* full = gdk_pixbuf_new_from_file(path.c_str(), &error);
        if (full == nullptr) {
            // Reports and frees the error; there is nothing to scale, so the loop ends.
            checkPixbuf(state, nullptr, error);
            break;
        }
        GdkPixbuf* thumb = gdk_pixbuf_scale_simple(full, kThumb, kThumbHeight, GDK_INTERP_BILINEAR);
        // The scaled copy is a separate pixbuf, so the full-size one can go before the check.
        g_object_unref(full);
        checkPixbuf(state, thumb, nullptr);
    }
}

void BM_LibraryAtSize(benchmark::State& state) {
    // Read once ahead of the loop, so file access stays out of this floor.
    std::ifstream in(stillPath(), std::ios::binary);
    const std::vector<uint8_t> file((std::istreambuf_iterator<char>(in)),
                                    std::istreambuf_iterator<char>());
    const int32_t length = static_cast<int32_t>(file.size());
    std::vector<uint8_t> pixels(static_cast<size_t>(kThumb) * kThumbHeight * 3);
    for (auto _ : state) {
        ImageInfo info{};
        if (oskeltParseHeader(file.data(), length, &info) != STATUS_OK) {
            state.SkipWithError("header refused");
            break;
        }
        ImageDecoder* decoder = oskeltDecCreate(info);
        OutputImage out{pixels.data(), 0, kThumb, kThumbHeight, RGB24, 0};
        const int32_t status = oskeltDecodeImage(decoder, file.data(), length, 0, &out);
        // Destroyed before the status is looked at, so a failed decode frees it too.
        oskeltDecDestroy(decoder);
        if (status != STATUS_OK) {
            state.SkipWithError("decode failed");
            break;
        }
        benchmark::DoNotOptimize(pixels.data());
    }
}

BENCHMARK(BM_LoaderAtSize)
    ->Unit(benchmark::kMillisecond)
    ->ComputeStatistics("min", oskelt_bench::leastTime);
BENCHMARK(BM_LoadThenScale)
    ->Unit(benchmark::kMillisecond)
    ->ComputeStatistics("min", oskelt_bench::leastTime);
BENCHMARK(BM_LibraryAtSize)
    ->Unit(benchmark::kMillisecond)
    ->ComputeStatistics("min", oskelt_bench::leastTime);

void printSummary(const oskelt_bench::RatioReporter& r) {
    std::printf("\n256-pixel thumbnail of a 4000x3000 still (ratios of CPU times)\n");
    r.printRatio("loader at size / full load + scale_simple", "BM_LoaderAtSize", "BM_LoadThenScale",
                 0.99);
    // No goal is passed here: this ratio is for information.
    r.printRatio("loader at size / library at size", "BM_LoaderAtSize", "BM_LibraryAtSize");
}

} // namespace

int main(int argc, char** argv) {
    // gdk-pixbuf finds our module through the build tree's loader cache and
    // the file's type through the build tree's MIME database.
    g_setenv("GDK_PIXBUF_MODULE_FILE", OSKELT_LOADER_CACHE, TRUE);
    g_setenv("XDG_DATA_HOME", OSKELT_PIXBUF_SHARE, TRUE);
    // /usr/share stays listed so that system-wide data is still found.
    g_setenv("XDG_DATA_DIRS", OSKELT_PIXBUF_SHARE ":/usr/share", TRUE);
    return oskelt_bench::runWithSummary(argc, argv, printSummary);
}

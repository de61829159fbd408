// What checking MD5 picture hashes costs: a 1920x1080 animation whose
// pictures carry the hash SEIs `oskelt encode` writes (x265 --hash 1),
// decoded in order to RGBA through the public image interface, against the
// same file with the hash SEIs taken out, interleaved in one run. libavcodec
// hashes every picture it checks; the stream without hashes pays nothing.
//
// The clip is made when the program starts: FFmpeg's testsrc2 pattern coded
// by libx265 at low delay, one access unit per frame block.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <stdexcept>
#include <string>
#include <vector>

#include <OskeltDec/OskeltDec.h>

#include "BenchRatio.h"
#include "BenchStreams.h"
#include "support/AnnexB.h"
#include "writer/OskeltWriter.h"

namespace {

constexpr int32_t kWidth = 1920;
constexpr int32_t kHeight = 1080;
constexpr int kFrames = 12;
constexpr int kSuffixSei = 40;

struct Clip {
    std::vector<uint8_t> file;
    ImageInfo info{};
};

// The animation of the stream's access units, with or without the suffix
// SEIs (the hashes) behind each picture.
Clip animationOf(const std::vector<oskelt_test::NalUnit>& units, bool withHashes) {
    oskelt::WriterImage image;
    image.width = kWidth;
    image.height = kHeight;
    image.animated = true;
    for (std::vector<oskelt_test::NalUnit> picture : oskelt_test::splitAccessUnits(units)) {
        if (!withHashes) {
            std::vector<oskelt_test::NalUnit> kept;
            for (const oskelt_test::NalUnit& unit : picture)
                if (unit.type() != kSuffixSei)
                    kept.push_back(unit);
            picture = kept;
        }
        image.frames.push_back(oskelt::WriterFrame{oskelt_test::joinAnnexB(picture), {}, 40});
    }
    Clip clip;
    clip.file = oskelt::writeOskelt(image);
    if (oskeltParseHeader(clip.file.data(), int32_t(clip.file.size()), &clip.info) != STATUS_OK ||
        clip.info.frameCount != kFrames) {
        throw std::runtime_error("the made animation does not parse");
    }
    return clip;
}

const std::vector<oskelt_test::NalUnit>& hashedUnits() {
    static const std::vector<oskelt_test::NalUnit> units =
        oskelt_test::splitAnnexB(oskelt_bench::x265Stream(
            "testsrc2=size=" + std::to_string(kWidth) + "x" + std::to_string(kHeight) + ":rate=25",
            kFrames, "log-level=error:bframes=0:hash=1:ctu=64"));
    return units;
}

// range(0): 1 with the hashes, 0 without.
void BM_AnimationInOrder(benchmark::State& state) {
    const Clip clip = animationOf(hashedUnits(), state.range(0) != 0);
    std::vector<uint8_t> pixels(size_t(kWidth) * kHeight * 4);
    for (auto _ : state) {
        ImageDecoder* decoder = oskeltDecCreate(clip.info);
        for (int32_t frame = 0; frame < kFrames; ++frame) {
            OutputImage out{pixels.data(), 0, kWidth, kHeight, RGBA, 0};
            if (oskeltDecodeImage(decoder, clip.file.data(), int32_t(clip.file.size()), frame,
                                  &out) != STATUS_OK) {
                state.SkipWithError("decode failed");
                break;
            }
            benchmark::ClobberMemory();
        }
        oskeltDecDestroy(decoder);
    }
    state.SetItemsProcessed(state.iterations() * kFrames);
}

BENCHMARK(BM_AnimationInOrder)
    ->ArgName("hashes")
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->ComputeStatistics("min", oskelt_bench::leastTime);

void summary(const oskelt_bench::RatioReporter& r) {
    std::printf("\n1920x1080 animation in order to RGBA (ratio of CPU times)\n");
    r.printRatio("with MD5 hashes / without", "BM_AnimationInOrder/hashes:1",
                 "BM_AnimationInOrder/hashes:0");
}

} // namespace

int main(int argc, char** argv) {
    return oskelt_bench::runWithSummary(argc, argv, summary);
}

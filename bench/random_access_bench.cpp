// Random access in animations, through the public image interface.
//
// A player: 1000 frames of 64x64 (each frame the IDR picture of
// images/still.hevc with its parameter sets, behind an extension block of
// 32 bytes), decoded in order by a fresh decoder, once with a delay query
// in front of every frame and once without; the ratio is what the delay
// queries cost (goal <= 1.05).
//
// Seeking: 300 frames of 640x480 (streams/lowdelay640.hevc, 30 pictures from
// an IDR picture, ten times over: an IDR picture every 30 frames), decoding
// one frame back from the last one, against decoding that frame's group of
// 30 frames in order. Going back costs the distance to the IDR frame before
// the requested one (goal: ~1.0 of the in-order time of as many frames),
// not the distance to frame 0 (about ten times as much here).
//
// Choosing where to start: 5000 frames of 64x64, each the IDR picture of
// images/still.hevc with its parameter sets, the last one with one more VPS
// in front. Going back from the last frame, no frame before it restores
// that VPS, so the request decodes from frame 0; choosing that may cost no
// more than a pass over the frames (goal: <= 1.05 of decoding them all in
// order).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <stdexcept>
#include <string>
#include <vector>

#include <OskeltDec/OskeltDec.h>

#include "BenchRatio.h"
#include "support/AnnexB.h"
#include "writer/OskeltWriter.h"

namespace {

using Bytes = std::vector<uint8_t>;

constexpr int32_t kPlayerFrames = 1000;
constexpr int32_t kSeekRepeats = 10; // groups of 30 frames
constexpr int32_t kChoiceFrames = 5000;

struct ImageFile {
    Bytes bytes;
    ImageInfo info{};
    explicit ImageFile(Bytes file) : bytes(std::move(file)) {
        if (bytes.empty() || oskeltParseHeader(bytes.data(), length(), &info) != STATUS_OK)
            throw std::runtime_error("image file not made");
    }
    int32_t length() const { return static_cast<int32_t>(bytes.size()); }
};

// `count` 64x64 frames, each the IDR picture of images/still.hevc with its
// parameter sets, all with delay `delay`.
oskelt::WriterImage stillFrames(int32_t count, uint16_t delay) {
    const Bytes picture = oskelt_test::loadFixture("images/still.hevc");
    oskelt::WriterImage image;
    image.width = 64;
    image.height = 64;
    image.animated = true;
    for (int32_t i = 0; i < count; ++i) {
        oskelt::WriterFrame frame;
        frame.colour = picture;
        frame.delay = delay;
        image.frames.push_back(std::move(frame));
    }
    return image;
}

const ImageFile& playerFile() {
    static const ImageFile file = [] {
        oskelt::WriterImage image = stillFrames(kPlayerFrames, 0);
        for (int32_t i = 0; i < kPlayerFrames; ++i) {
            image.frames[size_t(i)].delay = static_cast<uint16_t>(1 + i % 100);
            image.extensions.push_back(
                oskelt::WriterExtension{0x0042, Bytes(32, uint8_t(i)), size_t(i)});
        }
        return ImageFile(oskelt::writeOskelt(image));
    }();
    return file;
}

const ImageFile& seekFile() {
    static const ImageFile file = [] {
        const Bytes stream = oskelt_test::loadFixture("streams/lowdelay640.hevc");
        const auto pictures = oskelt::splitAccessUnits(stream.data(), stream.size());
        oskelt::WriterImage image;
        image.width = 640;
        image.height = 480;
        image.animated = true;
        for (int32_t repeat = 0; repeat < kSeekRepeats; ++repeat) {
            for (const Bytes& picture : pictures) {
                oskelt::WriterFrame frame;
                frame.colour = picture;
                frame.delay = 4;
                image.frames.push_back(frame);
            }
        }
        return ImageFile(oskelt::writeOskelt(image));
    }();
    return file;
}

const ImageFile& choiceFile() {
    static const ImageFile file = [] {
        oskelt::WriterImage image = stillFrames(kChoiceFrames, 4);
        // A second VPS (id 1, otherwise the same) ahead of the last frame's.
        std::vector<oskelt_test::NalUnit> units =
            oskelt_test::splitAnnexB(image.frames.back().colour);
        oskelt_test::NalUnit extra = units.at(0);
        if (extra.type() != 32 || extra.bytes.size() < 3)
            throw std::runtime_error("still.hevc does not start with a VPS");
        extra.bytes[2] = uint8_t((extra.bytes[2] & 0x0f) | 0x10); // vps_video_parameter_set_id
        units.insert(units.begin(), extra);
        image.frames.back().colour = oskelt_test::joinAnnexB(units);
        return ImageFile(oskelt::writeOskelt(image));
    }();
    return file;
}

class Decoder {
public:
    explicit Decoder(const ImageFile& file)
        : file_(file), decoder_(oskeltDecCreate(file.info)),
          buffer_(size_t(file.info.width) * size_t(file.info.height) * 4),
          output_{buffer_.data(), 0, file.info.width, file.info.height, RGBA, 0} {}
    ~Decoder() { oskeltDecDestroy(decoder_); }
    Decoder(const Decoder&) = delete;
    Decoder& operator=(const Decoder&) = delete;

    bool ok() const { return decoder_ != nullptr; }
    bool decode(int32_t frame) {
        const bool decoded = oskeltDecodeImage(decoder_, file_.bytes.data(), file_.length(), frame,
                                               &output_) == STATUS_OK;
        benchmark::DoNotOptimize(buffer_.data());
        benchmark::ClobberMemory();
        return decoded;
    }
    int32_t delay(int32_t frame) {
        int32_t value = -1;
        if (oskeltGetDelayTime(decoder_, file_.bytes.data(), file_.length(), frame, &value) !=
            STATUS_OK)
            return -1;
        return value;
    }

private:
    const ImageFile& file_;
    ImageDecoder* decoder_;
    Bytes buffer_;
    OutputImage output_;
};

// Arg 0: decode only; 1: the delay query first, as a player does.
void BM_Player(benchmark::State& state) {
    const bool queryDelays = state.range(0) != 0;
    const ImageFile& file = playerFile();
    int64_t delays = 0;
    for (auto _ : state) {
        Decoder decoder(file);
        if (!decoder.ok()) {
            state.SkipWithError("oskeltDecCreate failed");
            return;
        }
        for (int32_t frame = 0; frame < kPlayerFrames; ++frame) {
            if (queryDelays) {
                const int32_t delay = decoder.delay(frame);
                if (delay < 0) {
                    state.SkipWithError("delay query failed");
                    return;
                }
                delays += delay;
            }
            if (!decoder.decode(frame)) {
                state.SkipWithError("decoding failed");
                return;
            }
        }
    }
    benchmark::DoNotOptimize(delays);
}

// Every delay of a fresh decoder, no decoding: the walk alone.
void BM_PlayerDelaysOnly(benchmark::State& state) {
    const ImageFile& file = playerFile();
    int64_t delays = 0;
    for (auto _ : state) {
        Decoder decoder(file);
        for (int32_t frame = 0; frame < kPlayerFrames; ++frame)
            delays += decoder.delay(frame);
    }
    benchmark::DoNotOptimize(delays);
    state.counters["per_query"] = benchmark::Counter(
        kPlayerFrames, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

// From behind the last frame: one frame back, then the last frame again.
// The request for frame 298 starts at the IDR frame 270 (29 frames); the
// request for 299 goes on (1 frame): 30 frames per iteration.
void BM_OneFrameBack(benchmark::State& state) {
    const ImageFile& file = seekFile();
    const int32_t last = file.info.frameCount - 1;
    Decoder decoder(file);
    if (!decoder.ok() || !decoder.decode(last)) {
        state.SkipWithError("decoding the animation failed");
        return;
    }
    for (auto _ : state) {
        if (!decoder.decode(last - 1) || !decoder.decode(last)) {
            state.SkipWithError("decoding the animation failed");
            return;
        }
    }
}

// The first group's 30 frames in order, the first request rewinding: the
// same work as one step back within the last group.
void BM_GroupInOrder(benchmark::State& state) {
    const ImageFile& file = seekFile();
    const int32_t group = file.info.frameCount / kSeekRepeats;
    Decoder decoder(file);
    if (!decoder.ok()) {
        state.SkipWithError("oskeltDecCreate failed");
        return;
    }
    for (auto _ : state) {
        for (int32_t frame = 0; frame < group; ++frame) {
            if (!decoder.decode(frame)) {
                state.SkipWithError("decoding the animation failed");
                return;
            }
        }
    }
}

// Frames 0 to count - 1 of the file in order, with one decoder, every
// iteration (each one's first request rewinds).
void decodeInOrder(benchmark::State& state, const ImageFile& file, int32_t count) {
    Decoder decoder(file);
    for (auto _ : state) {
        for (int32_t frame = 0; frame < count; ++frame) {
            if (!decoder.decode(frame)) {
                state.SkipWithError("decoding the animation failed");
                return;
            }
        }
    }
}

// All 300 frames in order, for what going back to frame 0 would cost.
void BM_AllInOrder(benchmark::State& state) {
    decodeInOrder(state, seekFile(), seekFile().info.frameCount);
}

// The last frame, then the one before it: decoded from frame 0.
void BM_BackPastAnExtraSet(benchmark::State& state) {
    const ImageFile& file = choiceFile();
    const int32_t last = file.info.frameCount - 1;
    Decoder decoder(file);
    for (auto _ : state) {
        state.PauseTiming();
        const bool atEnd = decoder.decode(last);
        state.ResumeTiming();
        if (!atEnd || !decoder.decode(last - 1)) {
            state.SkipWithError("decoding the animation failed");
            return;
        }
    }
}

// Frames 0 to last - 1 in order: the decoding that request needs.
void BM_ChoiceFramesInOrder(benchmark::State& state) {
    decodeInOrder(state, choiceFile(), choiceFile().info.frameCount - 1);
}

#define RANDOM_ACCESS_BENCHMARK(name)                                                              \
    BENCHMARK(name)                                                                                \
        ->Unit(benchmark::kMillisecond)                                                            \
        ->ComputeStatistics("min", oskelt_bench::leastTime)

RANDOM_ACCESS_BENCHMARK(BM_Player)->Arg(0)->Arg(1);
RANDOM_ACCESS_BENCHMARK(BM_PlayerDelaysOnly);
RANDOM_ACCESS_BENCHMARK(BM_OneFrameBack);
RANDOM_ACCESS_BENCHMARK(BM_GroupInOrder);
RANDOM_ACCESS_BENCHMARK(BM_AllInOrder);
RANDOM_ACCESS_BENCHMARK(BM_BackPastAnExtraSet);
RANDOM_ACCESS_BENCHMARK(BM_ChoiceFramesInOrder);

void printSummary(const oskelt_bench::RatioReporter& r) {
    std::printf("\nPlayer, 1000 frames of 64x64 behind extension blocks\n");
    r.printRatio("delay query + decode / decode", "BM_Player/1", "BM_Player/0", 1.05);
    r.printRatio("1000 delay queries / 1000 decodes", "BM_PlayerDelaysOnly", "BM_Player/0");
    std::printf("\nSeeking, 300 frames of 640x480, an IDR frame every 30\n");
    r.printRatio("one frame back + on / 30 frames in order", "BM_OneFrameBack", "BM_GroupInOrder",
                 1.10);
    r.printRatio("one frame back + on / all 300 in order", "BM_OneFrameBack", "BM_AllInOrder");
    std::printf("\nChoosing a start, 5000 frames of 64x64, an extra VPS in the last\n");
    r.printRatio("back from the last frame / 4999 frames in order", "BM_BackPastAnExtraSet",
                 "BM_ChoiceFramesInOrder", 1.05);
}

} // namespace

int main(int argc, char** argv) {
    return oskelt_bench::runWithSummary(argc, argv, printSummary);
}

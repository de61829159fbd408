// The image decoder end to end against bare libavcodec on the same coded
// picture: two intra stills (1920x1080, and 4000x3000 with argument 1) to
// RGBA and to I420, libavcodec alone and libavcodec followed by libswscale
// (yuv420p to RGBA, SWS_BICUBIC; at equal size libswscale takes its
// unscaled converter whatever the filter), each with its decoder kept and
// with a fresh decoder per picture, and the 30-frame 640x480 animation
// requested in order and backwards. Every request of frame 0 on a still
// rewinds and decodes again, so each iteration is one full decode. The
// ratios are printed after the runs:
//   still RGBA / bare libavcodec              goal <= 1.10
//   still RGBA / (libavcodec + libswscale)    goal <= 1.00, decoder kept
//   the same, a fresh decoder per picture     goal <= 1.02
//   animation in order / (libavcodec + libswscale) per frame, goal <= 1.00
//   in-order time per frame for 1 ... 30 frames (flat: linear in frames)
//   backwards time per decoded frame (each request decodes from frame 0,
//   n (n + 1) / 2 frames in all: quadratic by design)
// and, from the BM_Paired benchmarks, the kept, fresh and animation ratios
// again as medians of pairs timed in the same iteration.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <stdexcept>
#include <string>
#include <vector>

#include <OskeltDec/OskeltDec.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/frame.h>
#include <libavutil/pixfmt.h>
#include <libswscale/swscale.h>
}

#include "BenchRatio.h"
#include "support/AnnexB.h"

namespace {

using Bytes = std::vector<uint8_t>;

constexpr int kAnimationFrames = 30;

// An Oskelt file in memory with its parsed header.
struct ImageFile {
    Bytes bytes;
    ImageInfo info{};
    explicit ImageFile(const char* path) : bytes(oskelt_test::loadFixture(path)) {
        if (oskeltParseHeader(bytes.data(), length(), &info) != STATUS_OK)
            throw std::runtime_error(std::string("header refused: ") + path);
    }
    int32_t length() const { return static_cast<int32_t>(bytes.size()); }
};

constexpr int kStillCount = 2;

// 0: the 1920x1080 test pattern; 1: a 4000x3000 one.
const ImageFile& still(int which) {
    static const ImageFile hd("images/still_1080.oskelt");
    static const ImageFile large("../python/fixtures/still_4000x3000.oskelt");
    return which == 0 ? hd : large;
}

const ImageFile& animated640() {
    static const ImageFile file("images/animated_640.oskelt");
    return file;
}

// The coded pictures of a stream as libavcodec packets (padded).
std::vector<Bytes> loadPackets(const char* path, bool wholeStream) {
    std::vector<Bytes> packets;
    if (wholeStream) {
        // The still's frame block carries the stream as it is.
        packets.push_back(oskelt_test::loadFixture(path));
    } else {
        for (const auto& unit : oskelt_test::splitAccessUnits(
                 oskelt_test::splitAnnexB(oskelt_test::loadFixture(path))))
            packets.push_back(oskelt_test::joinAnnexB(unit));
    }
    for (Bytes& packet : packets)
        packet.insert(packet.end(), AV_INPUT_BUFFER_PADDING_SIZE, 0);
    return packets;
}

// The still's coded picture as one packet: the payload of its frame block.
std::vector<Bytes> stillPackets(const ImageFile& file) {
    const size_t block = static_cast<size_t>(file.info.firstBlockOffset);
    const Bytes& bytes = file.bytes;
    const size_t header = bytes.at(block + 2);
    const size_t payload = size_t(bytes.at(block + 3)) | size_t(bytes.at(block + 4)) << 8 |
                           size_t(bytes.at(block + 5)) << 16 | size_t(bytes.at(block + 6)) << 24;
    Bytes packet(bytes.begin() + long(block + header),
                 bytes.begin() + long(block + header + payload));
    packet.insert(packet.end(), AV_INPUT_BUFFER_PADDING_SIZE, 0);
    return {packet};
}

const std::vector<Bytes>& intraPackets(int which) {
    static const std::vector<Bytes> packets[kStillCount] = {stillPackets(still(0)),
                                                            stillPackets(still(1))};
    return packets[which];
}

const std::vector<Bytes>& lowDelay640Packets() {
    static const std::vector<Bytes> packets = loadPackets("streams/lowdelay640.hevc", false);
    return packets;
}

size_t outputSize(const ImageInfo& info, PixelFormat format) {
    const size_t w = static_cast<size_t>(info.width + 1) & ~size_t(1);
    const size_t h = static_cast<size_t>(info.height + 1) & ~size_t(1);
    return format == I420 ? w * h * 3 / 2 : w * h * 4;
}

// ---- The image decoder ------------------------------------------------

class Decoder {
public:
    explicit Decoder(const ImageFile& file) : file_(file), decoder_(oskeltDecCreate(file.info)) {}
    ~Decoder() { oskeltDecDestroy(decoder_); }
    Decoder(const Decoder&) = delete;
    Decoder& operator=(const Decoder&) = delete;

    bool ok() const { return decoder_ != nullptr; }

    int32_t decode(int32_t frame, OutputImage* output) {
        return oskeltDecodeImage(decoder_, file_.bytes.data(), file_.length(), frame, output);
    }
    // A query of frame 0 puts the decoder back in front of the first frame.
    void rewind() { oskeltCanDecode(decoder_, file_.bytes.data(), file_.length(), 0); }

private:
    const ImageFile& file_;
    ImageDecoder* decoder_;
};

void stillDecode(benchmark::State& state, PixelFormat format) {
    const ImageFile& file = still(static_cast<int>(state.range(0)));
    Decoder decoder(file);
    Bytes buffer(outputSize(file.info, format));
    OutputImage output{buffer.data(), 0, file.info.width, file.info.height, format, 0};
    if (!decoder.ok() || decoder.decode(0, &output) != STATUS_OK) {
        state.SkipWithError("decoding the still failed");
        return;
    }
    for (auto _ : state) {
        if (decoder.decode(0, &output) != STATUS_OK) {
            state.SkipWithError("decoding the still failed");
            break;
        }
        benchmark::DoNotOptimize(buffer.data());
        benchmark::ClobberMemory();
    }
}

void BM_StillRgba(benchmark::State& state) {
    stillDecode(state, RGBA);
}
void BM_StillI420(benchmark::State& state) {
    stillDecode(state, I420);
}

// What a host pays for one picture from nothing: parse, create, decode
// frame 0 to RGBA into `rgba`, destroy.
int32_t decodeWithFreshDecoder(const ImageFile& file, uint8_t* rgba) {
    ImageInfo info{};
    const int32_t parsed = oskeltParseHeader(file.bytes.data(), file.length(), &info);
    if (parsed != STATUS_OK)
        return parsed;
    ImageDecoder* decoder = oskeltDecCreate(info);
    OutputImage output{rgba, 0, info.width, info.height, RGBA, 0};
    const int32_t status = oskeltDecodeImage(decoder, file.bytes.data(), file.length(), 0, &output);
    oskeltDecDestroy(decoder);
    return status;
}

// The heap measurement runs this one alone.
void BM_StillRgbaOnce(benchmark::State& state) {
    const ImageFile& file = still(static_cast<int>(state.range(0)));
    Bytes buffer(outputSize(file.info, RGBA));
    for (auto _ : state) {
        if (decodeWithFreshDecoder(file, buffer.data()) != STATUS_OK) {
            state.SkipWithError("parsing or decoding the still failed");
            break;
        }
        benchmark::DoNotOptimize(buffer.data());
        benchmark::ClobberMemory();
    }
}

// Frames 0 .. n-1 in order per iteration; the request of frame 0 rewinds.
void BM_AnimatedInOrder(benchmark::State& state) {
    const int32_t frames = static_cast<int32_t>(state.range(0));
    const ImageFile& file = animated640();
    Decoder decoder(file);
    Bytes buffer(outputSize(file.info, RGBA));
    OutputImage output{buffer.data(), 0, file.info.width, file.info.height, RGBA, 0};
    if (!decoder.ok()) {
        state.SkipWithError("oskeltDecCreate failed");
        return;
    }
    for (auto _ : state) {
        for (int32_t frame = 0; frame < frames; ++frame) {
            if (decoder.decode(frame, &output) != STATUS_OK) {
                state.SkipWithError("decoding the animation failed");
                return;
            }
        }
        benchmark::DoNotOptimize(buffer.data());
        benchmark::ClobberMemory();
    }
    state.counters["frames"] = frames;
    state.counters["per_frame"] = benchmark::Counter(
        frames, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

// Frames n-1, n-2, ..., 0 per iteration. Nothing is cached, so request k
// decodes frames 0 .. k: n (n + 1) / 2 frame decodes per iteration.
void BM_AnimatedBackward(benchmark::State& state) {
    const int32_t frames = static_cast<int32_t>(state.range(0));
    const ImageFile& file = animated640();
    Decoder decoder(file);
    Bytes buffer(outputSize(file.info, RGBA));
    OutputImage output{buffer.data(), 0, file.info.width, file.info.height, RGBA, 0};
    if (!decoder.ok()) {
        state.SkipWithError("oskeltDecCreate failed");
        return;
    }
    for (auto _ : state) {
        // The last request left the decoder behind frame 0; without this
        // the first request would continue from there.
        decoder.rewind();
        for (int32_t frame = frames - 1; frame >= 0; --frame) {
            if (decoder.decode(frame, &output) != STATUS_OK) {
                state.SkipWithError("decoding the animation failed");
                return;
            }
        }
        benchmark::DoNotOptimize(buffer.data());
        benchmark::ClobberMemory();
    }
    const double decoded = frames * (frames + 1) / 2.0;
    state.counters["decoded"] = decoded;
    state.counters["per_decoded"] = benchmark::Counter(
        decoded, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

// ---- Bare libavcodec --------------------------------------------------

// One single-threaded HEVC decoder context, kept across iterations: each
// iteration sends the pictures and receives them. A stream whose picture
// stays queued after its packet is drained, and the context is flushed
// for the next iteration (counted as "drains").
class BareDecoder {
public:
    BareDecoder() {
        const AVCodec* codec = avcodec_find_decoder(AV_CODEC_ID_HEVC);
        context_ = avcodec_alloc_context3(codec);
        context_->thread_count = 1;
        if (avcodec_open2(context_, codec, nullptr) < 0)
            throw std::runtime_error("avcodec_open2 failed");
        packet_ = av_packet_alloc();
        frame_ = av_frame_alloc();
    }
    ~BareDecoder() {
        av_frame_free(&frame_);
        av_packet_free(&packet_);
        avcodec_free_context(&context_);
    }
    BareDecoder(const BareDecoder&) = delete;
    BareDecoder& operator=(const BareDecoder&) = delete;

    // Decodes the packets; `use` sees every picture. Returns the count.
    template <typename Use>
    int decodeAll(const std::vector<Bytes>& packets, Use use) {
        int pictures = 0;
        for (const Bytes& bytes : packets) {
            packet_->data = const_cast<uint8_t*>(bytes.data());
            packet_->size = static_cast<int>(bytes.size() - AV_INPUT_BUFFER_PADDING_SIZE);
            if (avcodec_send_packet(context_, packet_) < 0)
                return -1;
            pictures += receive(use);
        }
        if (pictures < static_cast<int>(packets.size())) {
            avcodec_send_packet(context_, nullptr);
            pictures += receive(use);
            avcodec_flush_buffers(context_);
            ++drains_;
        }
        return pictures;
    }
    int64_t drains() const { return drains_; }

private:
    template <typename Use>
    int receive(Use& use) {
        int pictures = 0;
        while (avcodec_receive_frame(context_, frame_) == 0) {
            use(frame_);
            av_frame_unref(frame_);
            ++pictures;
        }
        return pictures;
    }

    AVCodecContext* context_ = nullptr;
    AVPacket* packet_ = nullptr;
    AVFrame* frame_ = nullptr;
    int64_t drains_ = 0;
};

void bareDecode(benchmark::State& state, const std::vector<Bytes>& packets) {
    BareDecoder bare;
    int64_t pictures = 0;
    for (auto _ : state) {
        const int decoded = bare.decodeAll(
            packets, [](const AVFrame* frame) { benchmark::DoNotOptimize(frame->data[0]); });
        if (decoded != static_cast<int>(packets.size())) {
            state.SkipWithError("libavcodec did not return every picture");
            break;
        }
        pictures += decoded;
    }
    state.counters["pictures"] =
        benchmark::Counter(static_cast<double>(pictures), benchmark::Counter::kAvgIterations);
    state.counters["drains"] =
        benchmark::Counter(static_cast<double>(bare.drains()), benchmark::Counter::kAvgIterations);
}

void BM_BareStill(benchmark::State& state) {
    bareDecode(state, intraPackets(static_cast<int>(state.range(0))));
}

// One picture from nothing with bare libavcodec: the heap measurement's
// baseline for BM_StillRgbaOnce.
void BM_BareStillOnce(benchmark::State& state) {
    const std::vector<Bytes>& packets = intraPackets(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        BareDecoder bare;
        if (bare.decodeAll(packets, [](const AVFrame* frame) {
                benchmark::DoNotOptimize(frame->data[0]);
            }) != 1) {
            state.SkipWithError("libavcodec did not return the picture");
            break;
        }
    }
}
void BM_BareAnimated(benchmark::State& state) {
    bareDecode(state, lowDelay640Packets());
}

// libswscale into the caller's RGBA buffer, as a host would convert
// libavcodec's picture.
class RgbaScaler {
public:
    RgbaScaler(int width, int height, uint8_t* destination)
        : width_(width), height_(height),
          context_(sws_getContext(width, height, AV_PIX_FMT_YUV420P, width, height, AV_PIX_FMT_RGBA,
                                  SWS_BICUBIC, nullptr, nullptr, nullptr)),
          destination_{destination, nullptr, nullptr, nullptr}, stride_{width * 4, 0, 0, 0} {}
    ~RgbaScaler() { sws_freeContext(context_); }
    RgbaScaler(const RgbaScaler&) = delete;
    RgbaScaler& operator=(const RgbaScaler&) = delete;

    bool ok() const { return context_ != nullptr; }
    // False for a picture of another size or layout (nothing converted).
    bool convert(const AVFrame* frame) {
        if (frame->width != width_ || frame->height != height_ ||
            frame->format != AV_PIX_FMT_YUV420P)
            return false;
        sws_scale(context_, frame->data, frame->linesize, 0, frame->height, destination_, stride_);
        return true;
    }

private:
    int width_;
    int height_;
    SwsContext* context_;
    uint8_t* destination_[4];
    int stride_[4];
};

// Decodes the packets with `bare` and converts every picture; false when a
// picture is missing or not the expected one.
bool decodeAndConvert(BareDecoder& bare, const std::vector<Bytes>& packets, RgbaScaler& scaler) {
    bool converted = true;
    const int decoded = bare.decodeAll(
        packets, [&](const AVFrame* frame) { converted = scaler.convert(frame) && converted; });
    return decoded == static_cast<int>(packets.size()) && converted;
}

// Decoding the packets with one kept context and converting every picture
// with one kept libswscale context, per iteration.
void bareSwscaleDecode(benchmark::State& state, const ImageInfo& info,
                       const std::vector<Bytes>& packets) {
    Bytes buffer(outputSize(info, RGBA));
    RgbaScaler scaler(info.width, info.height, buffer.data());
    if (!scaler.ok()) {
        state.SkipWithError("sws_getContext failed");
        return;
    }
    BareDecoder bare;
    for (auto _ : state) {
        if (!decodeAndConvert(bare, packets, scaler)) {
            state.SkipWithError("libavcodec did not return the expected yuv420p pictures");
            break;
        }
        benchmark::DoNotOptimize(buffer.data());
        benchmark::ClobberMemory();
    }
    state.counters["drains"] =
        benchmark::Counter(static_cast<double>(bare.drains()), benchmark::Counter::kAvgIterations);
}

void BM_BareSwscaleStill(benchmark::State& state) {
    const int which = static_cast<int>(state.range(0));
    bareSwscaleDecode(state, still(which).info, intraPackets(which));
}

// The peer of BM_StillRgbaOnce: a fresh libavcodec context and libswscale
// context for every picture.
void BM_BareSwscaleStillOnce(benchmark::State& state) {
    const int which = static_cast<int>(state.range(0));
    const ImageInfo& info = still(which).info;
    Bytes buffer(outputSize(info, RGBA));
    for (auto _ : state) {
        BareDecoder bare;
        RgbaScaler scaler(info.width, info.height, buffer.data());
        if (!scaler.ok() || !decodeAndConvert(bare, intraPackets(which), scaler)) {
            state.SkipWithError("libavcodec did not return the still's yuv420p picture");
            break;
        }
        benchmark::DoNotOptimize(buffer.data());
        benchmark::ClobberMemory();
    }
}

// The peer of BM_AnimatedInOrder/30: the animation's 30 pictures, each
// converted to RGBA.
void BM_BareSwscaleAnimated(benchmark::State& state) {
    bareSwscaleDecode(state, animated640().info, lowDelay640Packets());
}

// ---- Side by side ------------------------------------------------------

// The same comparisons as the rows above, both sides in every iteration
// (oskelt_bench::runPaired): steadier on a busy machine than ratios of
// separately run benchmarks.

// Kept decoders: frames 0 .. frames-1 of `file` by ours against `packets`
// by a kept libavcodec and libswscale context.
void pairKept(benchmark::State& state, const ImageFile& file, int32_t frames,
              const std::vector<Bytes>& packets) {
    Decoder decoder(file);
    Bytes ours(outputSize(file.info, RGBA));
    Bytes theirs(ours.size());
    OutputImage output{ours.data(), 0, file.info.width, file.info.height, RGBA, 0};
    RgbaScaler scaler(file.info.width, file.info.height, theirs.data());
    BareDecoder bare;
    if (!decoder.ok() || !scaler.ok()) {
        state.SkipWithError("a decoder could not be made");
        return;
    }
    oskelt_bench::runPaired(
        state,
        [&] {
            for (int32_t frame = 0; frame < frames; ++frame) {
                if (decoder.decode(frame, &output) != STATUS_OK)
                    return false;
            }
            return true;
        },
        [&] { return decodeAndConvert(bare, packets, scaler); });
}

void BM_PairedStillRgba(benchmark::State& state) {
    const int which = static_cast<int>(state.range(0));
    pairKept(state, still(which), 1, intraPackets(which));
}

// The animation's 30 frames in order against its 30 pictures.
void BM_PairedAnimated(benchmark::State& state) {
    pairKept(state, animated640(), kAnimationFrames, lowDelay640Packets());
}

// A fresh decoder per picture on both sides.
void BM_PairedStillRgbaOnce(benchmark::State& state) {
    const int which = static_cast<int>(state.range(0));
    const ImageFile& file = still(which);
    Bytes ours(outputSize(file.info, RGBA));
    Bytes theirs(ours.size());
    oskelt_bench::runPaired(
        state, [&] { return decodeWithFreshDecoder(file, ours.data()) == STATUS_OK; },
        [&] {
            BareDecoder bare;
            RgbaScaler scaler(file.info.width, file.info.height, theirs.data());
            return scaler.ok() && decodeAndConvert(bare, intraPackets(which), scaler);
        });
}

#define IMAGE_BENCHMARK(name)                                                                      \
    BENCHMARK(name)                                                                                \
        ->Unit(benchmark::kMillisecond)                                                            \
        ->ComputeStatistics("min", oskelt_bench::leastTime)

IMAGE_BENCHMARK(BM_BareStill)->DenseRange(0, kStillCount - 1);
IMAGE_BENCHMARK(BM_BareStillOnce)->DenseRange(0, kStillCount - 1);
IMAGE_BENCHMARK(BM_BareSwscaleStill)->DenseRange(0, kStillCount - 1);
IMAGE_BENCHMARK(BM_BareSwscaleStillOnce)->DenseRange(0, kStillCount - 1);
IMAGE_BENCHMARK(BM_StillRgba)->DenseRange(0, kStillCount - 1);
IMAGE_BENCHMARK(BM_StillI420)->DenseRange(0, kStillCount - 1);
IMAGE_BENCHMARK(BM_StillRgbaOnce)->DenseRange(0, kStillCount - 1);
IMAGE_BENCHMARK(BM_BareAnimated);
IMAGE_BENCHMARK(BM_BareSwscaleAnimated);
IMAGE_BENCHMARK(BM_AnimatedInOrder)->Arg(1)->Arg(10)->Arg(20)->Arg(kAnimationFrames);
IMAGE_BENCHMARK(BM_AnimatedBackward)->Arg(1)->Arg(10)->Arg(20)->Arg(kAnimationFrames);

// One long run each, whatever --benchmark_repetitions says: the pairs are
// the repetitions. About 5 s each when the machine is idle.
#define PAIRED_BENCHMARK(name, pairs)                                                              \
    BENCHMARK(name)->Unit(benchmark::kMillisecond)->Repetitions(1)->Iterations(pairs)
PAIRED_BENCHMARK(BM_PairedStillRgba, 150)->Arg(0);
PAIRED_BENCHMARK(BM_PairedStillRgba, 60)->Arg(1);
PAIRED_BENCHMARK(BM_PairedStillRgbaOnce, 120)->Arg(0);
PAIRED_BENCHMARK(BM_PairedStillRgbaOnce, 50)->Arg(1);
PAIRED_BENCHMARK(BM_PairedAnimated, 70);

void printSummary(const oskelt_bench::RatioReporter& r) {
    const char* const names[kStillCount] = {"1920x1080", "4000x3000"};
    for (int which = 0; which < kStillCount; ++which) {
        const std::string n = "/" + std::to_string(which);
        std::printf("\nStill %s (ratios of CPU times)\n", names[which]);
        r.printRatio("RGBA decode / bare libavcodec", "BM_StillRgba" + n, "BM_BareStill" + n, 1.10);
        r.printRatio("RGBA decode / (libavcodec + libswscale)", "BM_StillRgba" + n,
                     "BM_BareSwscaleStill" + n, 1.00);
        r.printRatio("fresh decoder: the same per picture", "BM_StillRgbaOnce" + n,
                     "BM_BareSwscaleStillOnce" + n, 1.02);
        r.printPaired("side by side: kept decoders", "BM_PairedStillRgba" + n, 1.00);
        r.printPaired("side by side: fresh decoders", "BM_PairedStillRgbaOnce" + n, 1.02);
        r.printRatio("I420 decode / bare libavcodec", "BM_StillI420" + n, "BM_BareStill" + n);
        r.printRatio("parse+create+decode+destroy / RGBA decode", "BM_StillRgbaOnce" + n,
                     "BM_StillRgba" + n);
    }

    std::printf("\nAnimation 640x480, RGBA (ms, min of repetitions)\n");
    const std::string all = "/" + std::to_string(kAnimationFrames);
    const double single = r.time("BM_AnimatedInOrder/1");
    for (int frames : {1, 10, 20, kAnimationFrames}) {
        const std::string n = "/" + std::to_string(frames);
        const double inOrder = r.time("BM_AnimatedInOrder" + n);
        const double backward = r.time("BM_AnimatedBackward" + n);
        if (inOrder <= 0 || backward <= 0 || single <= 0)
            continue;
        const double decoded = frames * (frames + 1) / 2.0;
        std::printf("%2d frames: in order %8.2f (%.3f per frame, %.2f x frame 0 alone);"
                    " backwards %9.2f (%.3f per decoded frame, %.1f x in order)\n",
                    frames, inOrder, inOrder / frames, inOrder / frames / single, backward,
                    backward / decoded, backward / inOrder);
    }
    r.printRatio("in order 30 frames / bare libavcodec 30 pictures", "BM_AnimatedInOrder" + all,
                 "BM_BareAnimated");
    r.printRatio("in order 30 frames / (libavcodec + libswscale)", "BM_AnimatedInOrder" + all,
                 "BM_BareSwscaleAnimated", 1.00);
    r.printPaired("side by side: 30 frames / 30 pictures", "BM_PairedAnimated", 1.00);
    r.printRatio("in order 30 frames / 10 frames (linear: ~3)", "BM_AnimatedInOrder" + all,
                 "BM_AnimatedInOrder/10");
    r.printRatio("backwards 30 frames / in order (quadratic: ~15.5)", "BM_AnimatedBackward" + all,
                 "BM_AnimatedInOrder" + all);
}

} // namespace

int main(int argc, char** argv) {
    return oskelt_bench::runWithSummary(argc, argv, printSummary);
}

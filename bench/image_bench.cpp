// The image decoder end to end against bare libavcodec on the same coded
// picture: the 1920x1080 intra still to RGBA and to I420, libavcodec alone
// and libavcodec followed by libswscale (yuv420p to RGBA, SWS_BICUBIC; at
// equal size libswscale takes its unscaled converter whatever the filter),
// and the 30-frame 640x480 animation requested in order and backwards.
// Every request of frame 0 on a still rewinds and decodes again, so each
// iteration is one full decode. The ratios are printed after the runs:
//   still RGBA / bare libavcodec              goal <= 1.10
//   still RGBA / (libavcodec + libswscale)    goal <= 1.0
//   in-order time per frame for 1 ... 30 frames (flat: linear in frames)
//   backwards time per decoded frame (each request decodes from frame 0,
//   n (n + 1) / 2 frames in all: quadratic by design)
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
    explicit ImageFile(const char* path) : bytes(oskelt_test::loadFixture(path))
    {
        if (oskeltParseHeader(bytes.data(), length(), &info) != STATUS_OK)
            throw std::runtime_error(std::string("header refused: ") + path);
    }
    int32_t length() const { return static_cast<int32_t>(bytes.size()); }
};

const ImageFile& still1080()
{
    static const ImageFile file("images/still_1080.oskelt");
    return file;
}

const ImageFile& animated640()
{
    static const ImageFile file("images/animated_640.oskelt");
    return file;
}

// The coded pictures of a stream as libavcodec packets (padded).
std::vector<Bytes> loadPackets(const char* path, bool wholeStream)
{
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

const std::vector<Bytes>& intra1080Packets()
{
    static const std::vector<Bytes> packets = loadPackets("streams/intra1080.hevc", true);
    return packets;
}

const std::vector<Bytes>& lowDelay640Packets()
{
    static const std::vector<Bytes> packets = loadPackets("streams/lowdelay640.hevc", false);
    return packets;
}

size_t outputSize(const ImageInfo& info, PixelFormat format)
{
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

    int32_t decode(int32_t frame, OutputImage* output)
    {
        return oskeltDecodeImage(decoder_, file_.bytes.data(), file_.length(), frame, output);
    }
    // A query of frame 0 puts the decoder back in front of the first frame.
    void rewind() { oskeltCanDecode(decoder_, file_.bytes.data(), file_.length(), 0); }

private:
    const ImageFile& file_;
    ImageDecoder* decoder_;
};

void stillDecode(benchmark::State& state, PixelFormat format)
{
    const ImageFile& file = still1080();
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

void BM_StillRgba(benchmark::State& state) { stillDecode(state, RGBA); }
void BM_StillI420(benchmark::State& state) { stillDecode(state, I420); }

// What a host pays for one picture from nothing: parse, create, decode
// frame 0 to RGBA, destroy. The heap measurement runs this one alone.
void BM_StillRgbaOnce(benchmark::State& state)
{
    const ImageFile& file = still1080();
    Bytes buffer(outputSize(file.info, RGBA));
    for (auto _ : state) {
        ImageInfo info{};
        if (oskeltParseHeader(file.bytes.data(), file.length(), &info) != STATUS_OK) {
            state.SkipWithError("header refused");
            break;
        }
        ImageDecoder* decoder = oskeltDecCreate(info);
        OutputImage output{buffer.data(), 0, info.width, info.height, RGBA, 0};
        const int32_t status =
            oskeltDecodeImage(decoder, file.bytes.data(), file.length(), 0, &output);
        oskeltDecDestroy(decoder);
        if (status != STATUS_OK) {
            state.SkipWithError("decoding the still failed");
            break;
        }
        benchmark::DoNotOptimize(buffer.data());
        benchmark::ClobberMemory();
    }
}

// Frames 0 .. n-1 in order per iteration; the request of frame 0 rewinds.
void BM_AnimatedInOrder(benchmark::State& state)
{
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
void BM_AnimatedBackward(benchmark::State& state)
{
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
    BareDecoder()
    {
        const AVCodec* codec = avcodec_find_decoder(AV_CODEC_ID_HEVC);
        context_ = avcodec_alloc_context3(codec);
        context_->thread_count = 1;
        if (avcodec_open2(context_, codec, nullptr) < 0)
            throw std::runtime_error("avcodec_open2 failed");
        packet_ = av_packet_alloc();
        frame_ = av_frame_alloc();
    }
    ~BareDecoder()
    {
        av_frame_free(&frame_);
        av_packet_free(&packet_);
        avcodec_free_context(&context_);
    }
    BareDecoder(const BareDecoder&) = delete;
    BareDecoder& operator=(const BareDecoder&) = delete;

    // Decodes the packets; `use` sees every picture. Returns the count.
    template <typename Use>
    int decodeAll(const std::vector<Bytes>& packets, Use use)
    {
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
    int receive(Use& use)
    {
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

void bareDecode(benchmark::State& state, const std::vector<Bytes>& packets)
{
    BareDecoder bare;
    int64_t pictures = 0;
    for (auto _ : state) {
        const int decoded = bare.decodeAll(packets, [](const AVFrame* frame) {
            benchmark::DoNotOptimize(frame->data[0]);
        });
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

void BM_BareStill(benchmark::State& state) { bareDecode(state, intra1080Packets()); }
void BM_BareAnimated(benchmark::State& state) { bareDecode(state, lowDelay640Packets()); }

void BM_BareSwscaleStill(benchmark::State& state)
{
    const ImageInfo& info = still1080().info;
    Bytes buffer(outputSize(info, RGBA));
    SwsContext* scaler = sws_getContext(info.width, info.height, AV_PIX_FMT_YUV420P, info.width,
                                        info.height, AV_PIX_FMT_RGBA, SWS_BICUBIC, nullptr,
                                        nullptr, nullptr);
    if (scaler == nullptr) {
        state.SkipWithError("sws_getContext failed");
        return;
    }
    uint8_t* destination[4] = {buffer.data(), nullptr, nullptr, nullptr};
    const int destinationStride[4] = {info.width * 4, 0, 0, 0};
    bool wrongPicture = false;
    BareDecoder bare;
    for (auto _ : state) {
        const int decoded = bare.decodeAll(intra1080Packets(), [&](const AVFrame* frame) {
            if (frame->width != info.width || frame->height != info.height ||
                frame->format != AV_PIX_FMT_YUV420P) {
                wrongPicture = true;
                return;
            }
            sws_scale(scaler, frame->data, frame->linesize, 0, frame->height, destination,
                      destinationStride);
        });
        if (decoded != 1 || wrongPicture) {
            state.SkipWithError("libavcodec did not return the 1920x1080 yuv420p picture");
            break;
        }
        benchmark::DoNotOptimize(buffer.data());
        benchmark::ClobberMemory();
    }
    sws_freeContext(scaler);
    state.counters["drains"] =
        benchmark::Counter(static_cast<double>(bare.drains()), benchmark::Counter::kAvgIterations);
}

#define IMAGE_BENCHMARK(name)                    \
    BENCHMARK(name)->Unit(benchmark::kMillisecond) \
        ->ComputeStatistics("min", oskelt_bench::leastTime)

IMAGE_BENCHMARK(BM_BareStill);
IMAGE_BENCHMARK(BM_BareSwscaleStill);
IMAGE_BENCHMARK(BM_StillRgba);
IMAGE_BENCHMARK(BM_StillI420);
IMAGE_BENCHMARK(BM_StillRgbaOnce);
IMAGE_BENCHMARK(BM_BareAnimated);
IMAGE_BENCHMARK(BM_AnimatedInOrder)->Arg(1)->Arg(10)->Arg(20)->Arg(kAnimationFrames);
IMAGE_BENCHMARK(BM_AnimatedBackward)->Arg(1)->Arg(10)->Arg(20)->Arg(kAnimationFrames);

void printSummary(const oskelt_bench::RatioReporter& r)
{
    std::printf("\nStill 1920x1080 (ratios of CPU times)\n");
    r.printRatio("RGBA decode / bare libavcodec", "BM_StillRgba", "BM_BareStill", 1.10);
    r.printRatio("RGBA decode / (libavcodec + libswscale)", "BM_StillRgba", "BM_BareSwscaleStill",
                 1.0);
    r.printRatio("I420 decode / bare libavcodec", "BM_StillI420", "BM_BareStill");
    r.printRatio("parse+create+decode+destroy / RGBA decode", "BM_StillRgbaOnce", "BM_StillRgba");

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
    r.printRatio("in order 30 frames / 10 frames (linear: ~3)", "BM_AnimatedInOrder" + all,
                 "BM_AnimatedInOrder/10");
    r.printRatio("backwards 30 frames / in order (quadratic: ~15.5)",
                 "BM_AnimatedBackward" + all, "BM_AnimatedInOrder" + all);
}

} // namespace

int main(int argc, char** argv) { return oskelt_bench::runWithSummary(argc, argv, printSummary); }

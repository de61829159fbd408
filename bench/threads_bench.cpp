// Decoding with several threads: the public image interface with 1, 2, 4
// and 8 threads per decoder against libavcodec + libswscale, single-threaded
// and at libavcodec's own thread settings (slice threads, and for the
// animation frame threads too), on the pictures a user waits for: a
// 4000x3000 still, a 7680x4320 still and a 60-frame 1920x1080 animation in
// order, all to RGBA at full size. Wall time and the process's CPU time
// (every thread's) are both recorded; the summary prints the ratios the
// goals are about. A fresh decoder per picture against a kept one is here
// too (one thread). Every row counts the process's minor page faults per
// iteration (`faults`).
//
// The inputs are made when the program starts: FFmpeg's testsrc2 pattern
// coded by libx265 as `oskelt encode` codes it (medium preset, zero latency:
// no B-frames, wavefront rows, 64x64 coding tree blocks, closed groups of
// pictures) and wrapped by the test writer.
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libswscale/swscale.h>
}

#include <OskeltDec/OskeltDec.h>

#include "BenchRatio.h"
#include "support/AnnexB.h"
#include "writer/OskeltWriter.h"

namespace {

struct Input {
    const char* label;
    int32_t width;
    int32_t height;
    int32_t frames;
    std::vector<uint8_t> file;
    ImageInfo info{};
    std::vector<std::vector<uint8_t>> pictures; // one access unit per frame, for the peer
};

std::vector<uint8_t> readAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// x265Extra: further x265 parameters ("ctu=32", "slices=4", ...).
Input makeInput(const char* label, int32_t width, int32_t height, int32_t frames,
                const std::string& x265Extra = "ctu=64") {
    char dir[] = "/tmp/oskelt-threads-bench-XXXXXX";
    if (mkdtemp(dir) == nullptr) {
        throw std::runtime_error("mkdtemp failed");
    }
    const std::string hevc = std::string(dir) + "/input.hevc";
    const std::string make =
        "ffmpeg -hide_banner -loglevel error -nostdin -y -f lavfi -i testsrc2=size=" +
        std::to_string(width) + "x" + std::to_string(height) + ":rate=25 -frames:v " +
        std::to_string(frames) +
        " -pix_fmt yuv420p -c:v libx265 -preset medium -tune zerolatency -x265-params "
        "log-level=error:keyint=250:bframes=0:open-gop=0:pools=4:" +
        x265Extra + " -f hevc " + hevc;
    if (std::system(make.c_str()) != 0) {
        throw std::runtime_error("could not make the input: " + make);
    }
    const std::vector<uint8_t> stream = readAll(hevc);
    std::remove(hevc.c_str());
    std::remove(dir);
    Input input{label, width, height, frames, {}, {}, {}};
    oskelt::WriterImage image;
    image.width = uint32_t(width);
    image.height = uint32_t(height);
    image.animated = frames > 1;
    for (const auto& unit : oskelt_test::splitAccessUnits(oskelt_test::splitAnnexB(stream))) {
        input.pictures.push_back(oskelt_test::joinAnnexB(unit));
        image.frames.push_back(oskelt::WriterFrame{input.pictures.back(), {}, 0});
    }
    if (int32_t(input.pictures.size()) != frames) {
        throw std::runtime_error(std::string(label) + ": unexpected picture count");
    }
    input.file = oskelt::writeOskelt(image);
    if (oskeltParseHeader(input.file.data(), int32_t(input.file.size()), &input.info) !=
        STATUS_OK) {
        throw std::runtime_error(std::string(label) + ": the made file does not parse");
    }
    return input;
}

const Input& input(int64_t which) {
    static const Input inputs[] = {
        makeInput("4000x3000 still", 4000, 3000, 1),
        makeInput("7680x4320 still", 7680, 4320, 1),
        makeInput("1920x1080 animation, 60 frames", 1920, 1080, 60),
        // What else the encoder could write, on the 4000x3000 still.
        makeInput("4000x3000, 32x32 coding tree blocks", 4000, 3000, 1, "ctu=32"),
        makeInput("4000x3000, 4 slices", 4000, 3000, 1, "ctu=64:slices=4"),
        makeInput("4000x3000, no wavefront rows", 4000, 3000, 1, "ctu=64:wpp=0"),
    };
    return inputs[which];
}

long minorFaults() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_minflt;
}

// Minor page faults of the whole process per iteration: pages the system
// mapped and zeroed for the decoder, which wall and CPU times show only
// through the noise of a shared machine.
void countFaults(benchmark::State& state, long before) {
    state.counters["faults"] =
        benchmark::Counter(double(minorFaults() - before), benchmark::Counter::kAvgIterations);
}

void finish(benchmark::internal::Benchmark* b) {
    b->Unit(benchmark::kMillisecond)
        ->UseRealTime()
        ->MeasureProcessCPUTime()
        ->ComputeStatistics("min", oskelt_bench::leastTime);
}

// range(0): the input; range(1): threads per decoder. A kept decoder
// decodes every frame in order.
void BM_Ours(benchmark::State& state) {
    const Input& in = input(state.range(0));
    ImageDecoder* decoder = oskeltDecCreateWithThreads(in.info, int32_t(state.range(1)));
    if (decoder == nullptr) {
        state.SkipWithError("oskeltDecCreateWithThreads failed");
        return;
    }
    std::vector<uint8_t> pixels(size_t(in.width) * size_t(in.height) * 4);
    const long faults = minorFaults();
    for (auto _ : state) {
        for (int32_t frame = 0; frame < in.frames; ++frame) {
            OutputImage out{pixels.data(), 0, in.width, in.height, RGBA, 0};
            if (oskeltDecodeImage(decoder, in.file.data(), int32_t(in.file.size()), frame, &out) !=
                STATUS_OK) {
                state.SkipWithError("decode failed");
                break;
            }
            benchmark::DoNotOptimize(pixels.data());
        }
    }
    countFaults(state, faults);
    oskeltDecDestroy(decoder);
}

// A fresh decoder for every picture (parse, create, decode, destroy).
void BM_OursFresh(benchmark::State& state) {
    const Input& in = input(state.range(0));
    std::vector<uint8_t> pixels(size_t(in.width) * size_t(in.height) * 4);
    const long faults = minorFaults();
    for (auto _ : state) {
        ImageInfo info{};
        oskeltParseHeader(in.file.data(), int32_t(in.file.size()), &info);
        ImageDecoder* decoder = oskeltDecCreateWithThreads(info, int32_t(state.range(1)));
        OutputImage out{pixels.data(), 0, in.width, in.height, RGBA, 0};
        if (decoder == nullptr ||
            oskeltDecodeImage(decoder, in.file.data(), int32_t(in.file.size()), 0, &out) !=
                STATUS_OK) {
            state.SkipWithError("decode failed");
        }
        oskeltDecDestroy(decoder);
        benchmark::DoNotOptimize(pixels.data());
    }
    countFaults(state, faults);
}

struct ContextFree {
    void operator()(AVCodecContext* c) const { avcodec_free_context(&c); }
};
struct SwsFree {
    void operator()(SwsContext* c) const { sws_freeContext(c); }
};

// libavcodec with `threads` threads of the given type, each picture then
// converted to RGBA by libswscale on the calling thread.
class Peer {
public:
    Peer(const Input& in, int threads, int type) : in_(in) {
        const AVCodec* codec = avcodec_find_decoder(AV_CODEC_ID_HEVC);
        context_.reset(avcodec_alloc_context3(codec));
        context_->thread_count = threads;
        context_->thread_type = type;
        if (avcodec_open2(context_.get(), codec, nullptr) < 0) {
            throw std::runtime_error("avcodec_open2 failed");
        }
        scaler_.reset(sws_getContext(in.width, in.height, AV_PIX_FMT_YUV420P, in.width, in.height,
                                     AV_PIX_FMT_RGBA, SWS_BICUBIC, nullptr, nullptr, nullptr));
        pixels_.resize(size_t(in.width) * size_t(in.height) * 4);
    }

    // Every picture decoded and converted; false on a failure.
    bool run() {
        int converted = 0;
        for (const std::vector<uint8_t>& picture : in_.pictures) {
            packet_->data = const_cast<uint8_t*>(picture.data());
            packet_->size = int(picture.size());
            if (avcodec_send_packet(context_.get(), packet_.get()) < 0) {
                return false;
            }
            converted += receive();
        }
        avcodec_send_packet(context_.get(), nullptr);
        converted += receive();
        avcodec_flush_buffers(context_.get());
        return converted == in_.frames;
    }

private:
    int receive() {
        int converted = 0;
        while (avcodec_receive_frame(context_.get(), frame_.get()) == 0) {
            uint8_t* planes[1] = {pixels_.data()};
            const int strides[1] = {in_.width * 4};
            sws_scale(scaler_.get(), frame_->data, frame_->linesize, 0, in_.height, planes,
                      strides);
            av_frame_unref(frame_.get());
            ++converted;
        }
        return converted;
    }

    struct FrameFree {
        void operator()(AVFrame* f) const { av_frame_free(&f); }
    };
    struct PacketFree {
        void operator()(AVPacket* p) const { av_packet_free(&p); }
    };

    const Input& in_;
    std::unique_ptr<AVCodecContext, ContextFree> context_;
    std::unique_ptr<SwsContext, SwsFree> scaler_;
    std::unique_ptr<AVFrame, FrameFree> frame_{av_frame_alloc()};
    std::unique_ptr<AVPacket, PacketFree> packet_{av_packet_alloc()};
    std::vector<uint8_t> pixels_;
};

// range(0): the input; range(1): libavcodec's threads; range(2): 0 slice
// threads, 1 frame threads.
void BM_Peer(benchmark::State& state) {
    const Input& in = input(state.range(0));
    Peer peer(in, int(state.range(1)), state.range(2) == 0 ? FF_THREAD_SLICE : FF_THREAD_FRAME);
    const long faults = minorFaults();
    for (auto _ : state) {
        if (!peer.run()) {
            state.SkipWithError("the peer failed");
            break;
        }
    }
    countFaults(state, faults);
}

BENCHMARK(BM_Ours)->ArgsProduct({{0, 1, 2}, {1, 2, 4, 8}})->Apply(finish);
BENCHMARK(BM_Ours)->ArgsProduct({{3, 4, 5}, {1, 4}})->Apply(finish);
BENCHMARK(BM_OursFresh)->Args({0, 1})->Args({1, 1})->Apply(finish);
BENCHMARK(BM_Peer)
    ->Args({0, 1, 0})
    ->Args({0, 4, 0})
    ->Args({1, 1, 0})
    ->Args({1, 4, 0})
    ->Args({2, 1, 0})
    ->Args({2, 4, 0})
    ->Args({2, 4, 1})
    ->Apply(finish);

void printSummary(const oskelt_bench::RatioReporter& r) {
    const std::string wall = oskelt_bench::RatioReporter::kWall;
    std::printf("\nBy wall time (least of the repetitions; median beside it):\n");
    const char* const inputs[] = {"0", "1", "2"};
    const char* const labels[] = {"4000x3000 still", "7680x4320 still", "1080p animation"};
    const double goals[] = {0.50, 0.50, 0.45};
    for (int i = 0; i < 3; ++i) {
        const std::string in = inputs[i];
        const std::string label = labels[i];
        const std::string ours1 = "BM_Ours/" + in + "/1" + wall;
        const std::string ours4 = "BM_Ours/" + in + "/4" + wall;
        r.printRatio((label + ": 4 threads / 1").c_str(), ours4, ours1, goals[i]);
        r.printRatio((label + ": 8 threads / 1").c_str(), "BM_Ours/" + in + "/8" + wall, ours1);
        r.printRatio((label + ": 1 thread / lavc+sws").c_str(), ours1,
                     "BM_Peer/" + in + "/1/0" + wall, 1.01);
        r.printRatio((label + ": 4 / lavc 4 slice+sws").c_str(), ours4,
                     "BM_Peer/" + in + "/4/0" + wall, 1.00);
        if (i == 2) {
            r.printRatio((label + ": 4 / lavc 4 frame+sws").c_str(), ours4,
                         "BM_Peer/" + in + "/4/1" + wall);
        }
    }
    std::printf("\nBy the process's CPU time:\n");
    for (int i = 0; i < 3; ++i) {
        const std::string in = inputs[i];
        r.printRatio((std::string(labels[i]) + ": CPU at 4 threads / 1").c_str(),
                     "BM_Ours/" + in + "/4", "BM_Ours/" + in + "/1", 1.15);
        // The same for libavcodec alone: what its wavefront waits and its
        // threads' own decoding state cost, without our bands.
        r.printRatio((std::string(labels[i]) + ": lavc CPU, 4 slice / 1").c_str(),
                     "BM_Peer/" + in + "/4/0", "BM_Peer/" + in + "/1/0");
    }
    r.printRatio("1080p animation: lavc CPU, 4 frame / 1", "BM_Peer/2/4/1", "BM_Peer/2/1/0");
    std::printf("\nWhat the encoder could write (4000x3000 still, wall time, file size):\n");
    const char* const variants[] = {"0", "3", "4", "5"};
    const char* const variantLabels[] = {"64x64 blocks, wavefront rows (as now)", "32x32 blocks",
                                         "4 slices", "no wavefront rows"};
    for (int v = 0; v < 4; ++v) {
        const std::string in = variants[v];
        r.printRatio((std::string(variantLabels[v]) + ": 4 threads / 1").c_str(),
                     "BM_Ours/" + in + "/4" + wall, "BM_Ours/" + in + "/1" + wall);
        r.printRatio((std::string(variantLabels[v]) + ": 1 thread / as now").c_str(),
                     "BM_Ours/" + in + "/1" + wall, "BM_Ours/0/1" + wall);
        std::printf("%-44s %8zu bytes\n", variantLabels[v], input(std::stoi(in)).file.size());
    }
    for (int i = 0; i < 2; ++i) {
        const std::string in = inputs[i];
        r.printRatio((std::string(labels[i]) + ": fresh / kept decoder").c_str(),
                     "BM_OursFresh/" + in + "/1" + wall, "BM_Ours/" + in + "/1" + wall, 1.08);
    }
}

} // namespace

int main(int argc, char** argv) {
    return oskelt_bench::runWithSummary(argc, argv, printSummary);
}

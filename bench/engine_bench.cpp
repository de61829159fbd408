// The engine adapter against bare libavcodec on the same access units: a
// full-HD intra still and a 30-picture VGA low-delay clip. Both sides copy
// each picture out as packed planes, as the decoder objects need it; the
// bare side's copy is plain row copies of the cropped planes. The ratios
// are printed after the runs (goal: adapter at most 1.03 times bare).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/frame.h>
}

#include "BenchRatio.h"
#include "codec/HevcEngine.h"
#include "support/AnnexB.h"

using namespace oskelt; // the library's internal names

namespace {

using oskelt_test::NalUnit;

// One clip in the two forms the two sides take, index for index the same access units, so
// splitting and joining stay out of the timed loops.
struct Clip {
    std::vector<std::vector<NalUnit>> accessUnits;
    std::vector<std::vector<uint8_t>> packets; // each access unit, Annex B, padded
    std::vector<uint8_t> planes;               // room for one packed picture
};

Clip loadClip(const char* file) {
    Clip clip;
    clip.accessUnits = oskelt_test::splitAccessUnits(
        oskelt_test::splitAnnexB(oskelt_test::loadFixture(std::string("streams/") + file)));
    for (const std::vector<NalUnit>& accessUnit : clip.accessUnits) {
        std::vector<uint8_t> packet = oskelt_test::joinAnnexB(accessUnit);
        // libavcodec may read past a packet's end and wants zeroed padding there; bareDecode takes
        // this amount off again for the packet's size.
        packet.resize(packet.size() + AV_INPUT_BUFFER_PADDING_SIZE, 0);
        clip.packets.push_back(std::move(packet));
    }
    // One 8-bit 4:2:0 picture of up to 1920x1088, 3133440 bytes. copyCropped checks no bounds, so
    // a clip with larger pictures needs more room here.
    clip.planes.resize(1920 * 1088 * 3 / 2);
    return clip;
}

const Clip& intra1080() {
    // Loaded by the first benchmark that asks, before its timed loop starts, then shared by the
    // later ones, as is the planes buffer they write to.
    static const Clip clip = loadClip("intra1080.hevc");
    return clip;
}

const Clip& lowDelay640() {
    static const Clip clip = loadClip("lowdelay640.hevc");
    return clip;
}

// One iteration decodes the whole clip. The engine is created once, outside the timing, and
// carries its state from one pass into the next.
void adapterDecode(benchmark::State& state, const Clip& clip) {
    HevcEngine* engine = createEngine();
    if (engine == nullptr)
        throw std::runtime_error("createEngine failed");
    Clip& out = const_cast<Clip&>(clip);
    PlaneCopyRequest request{};
    int64_t pictures = 0;
    for (auto _ : state) {
        for (const std::vector<NalUnit>& accessUnit : clip.accessUnits) {
            for (const NalUnit& unit : accessUnit)
                decodeUnit(engine, unit.bytes.data(), static_cast<int32_t>(unit.bytes.size()));
            // An access unit that gives any other result adds no picture, which shows as a lower
            // "pictures" counter.
            if (completePicture(engine) == 1) {
                readPictureInfo(engine, &request.info);
                // Planes lie back to back, each chroma plane a quarter of luma: at 640x480, U
                // starts at byte 307200 and V at 384000.
                const size_t luma = static_cast<size_t>(request.info.width) * request.info.height;
                request.planeY = out.planes.data();
                request.planeU = request.planeY + luma;
                request.planeV = request.planeU + luma / 4;
                copyPicture(engine, &request);
                ++pictures;
            }
        }
        benchmark::DoNotOptimize(out.planes.data());
    }
    destroyEngine(engine);
    // kAvgIterations divides by the iterations, giving pictures per pass; the two sides' times
    // compare equal work only when these counters agree.
    state.counters["pictures"] =
        benchmark::Counter(static_cast<double>(pictures), benchmark::Counter::kAvgIterations);
}

// Works out the visible size from the crop fields, which bareDecode leaves unapplied: 1088 rows
// with crop_bottom 8 give 1080 luma and 540 chroma rows.
void copyCropped(const AVFrame* frame, uint8_t* out) {
    const int w = frame->width - static_cast<int>(frame->crop_left + frame->crop_right);
    const int h = frame->height - static_cast<int>(frame->crop_top + frame->crop_bottom);
    const int widths[3] = {w, w / 2, w / 2};
    const int heights[3] = {h, h / 2, h / 2};
    for (int plane = 0; plane < 3; ++plane) {
        // Crop offsets count luma samples, so chroma halves them: crop_top 8 skips 4 chroma rows.
        const int shift = plane == 0 ? 0 : 1;
        const uint8_t* source =
            frame->data[plane] +
            (static_cast<ptrdiff_t>(frame->crop_top) >> shift) * frame->linesize[plane] +
            (frame->crop_left >> shift);
        for (int row = 0; row < heights[plane]; ++row) {
            // Rows are copied singly because linesize can exceed the visible width.
            std::memcpy(out, source + static_cast<ptrdiff_t>(row) * frame->linesize[plane],
                        static_cast<size_t>(widths[plane]));
            out += widths[plane];
        }
    }
}

void bareDecode(benchmark::State& state, const Clip& clip, bool copy) {
    const AVCodec* codec = avcodec_find_decoder(AV_CODEC_ID_HEVC);
    AVCodecContext* context = avcodec_alloc_context3(codec);
    // Keeps decoding on the calling thread, whose CPU time the ratios are taken from.
    context->thread_count = 1;
    // Otherwise libavcodec would crop the frame itself and copyCropped would have nothing left to
    // do.
    context->apply_cropping = 0;
    if (avcodec_open2(context, codec, nullptr) < 0)
        throw std::runtime_error("avcodec_open2 failed");
    AVPacket* packet = av_packet_alloc();
    AVFrame* frame = av_frame_alloc();
    Clip& out = const_cast<Clip&>(clip);
    int64_t pictures = 0;
    for (auto _ : state) {
        for (const std::vector<uint8_t>& bytes : clip.packets) {
            // The packet only borrows the clip's bytes; with no buffer reference set,
            // av_packet_free does not free them.
            packet->data = const_cast<uint8_t*>(bytes.data());
            packet->size = static_cast<int>(bytes.size() - AV_INPUT_BUFFER_PADDING_SIZE);
            avcodec_send_packet(context, packet);
            // Takes every frame that is ready, so the decoder can accept the next packet. No
            // end-of-stream packet is sent, which would stop it taking the next pass's packets.
            while (avcodec_receive_frame(context, frame) == 0) {
                if (copy)
                    copyCropped(frame, out.planes.data());
                av_frame_unref(frame);
                ++pictures;
            }
        }
        benchmark::DoNotOptimize(out.planes.data());
    }
    av_frame_free(&frame);
    av_packet_free(&packet);
    avcodec_free_context(&context);
    state.counters["pictures"] =
        benchmark::Counter(static_cast<double>(pictures), benchmark::Counter::kAvgIterations);
}

void BM_Adapter_Intra1080(benchmark::State& state) {
    adapterDecode(state, intra1080());
}
void BM_Bare_Intra1080(benchmark::State& state) {
    bareDecode(state, intra1080(), true);
}
void BM_BareNoCopy_Intra1080(benchmark::State& state) {
    bareDecode(state, intra1080(), false);
}
void BM_Adapter_LowDelay640(benchmark::State& state) {
    adapterDecode(state, lowDelay640());
}
void BM_Bare_LowDelay640(benchmark::State& state) {
    bareDecode(state, lowDelay640(), true);
}
void BM_BareNoCopy_LowDelay640(benchmark::State& state) {
    bareDecode(state, lowDelay640(), false);
}

// RatioReporter::time() looks the least time up under the name "min", so the two must stay the
// same.
#define ENGINE_BENCHMARK(name)                                                                     \
    BENCHMARK(name)                                                                                \
        ->Unit(benchmark::kMillisecond)                                                            \
        ->ComputeStatistics("min", oskelt_bench::leastTime)

ENGINE_BENCHMARK(BM_Bare_Intra1080);
ENGINE_BENCHMARK(BM_Adapter_Intra1080);
ENGINE_BENCHMARK(BM_BareNoCopy_Intra1080);
ENGINE_BENCHMARK(BM_Bare_LowDelay640);
ENGINE_BENCHMARK(BM_Adapter_LowDelay640);
ENGINE_BENCHMARK(BM_BareNoCopy_LowDelay640);

// The ratios by the least and the median time of the repetitions
// (--benchmark_repetitions=N --benchmark_enable_random_interleaving=true).
void printSummary(const oskelt_bench::RatioReporter& r) {
    std::printf("\n");
    for (const std::string clip : {"Intra1080", "LowDelay640"}) {
        // The names must match the benchmark functions, or the line reads "(not run)". The goal is
        // judged on the least times: 10.2 ms over 10.0 ms is 1.020 and meets 1.03.
        r.printRatio((clip + ": adapter / bare").c_str(), "BM_Adapter_" + clip, "BM_Bare_" + clip,
                     1.03);
        // No goal here, since only the adapter's side includes a copy.
        r.printRatio((clip + ": adapter / bare without copy").c_str(), "BM_Adapter_" + clip,
                     "BM_BareNoCopy_" + clip);
    }
}

} // namespace

int main(int argc, char** argv) {
    // printSummary is called from the reporter's Finalize, once the times are recorded.
    return oskelt_bench::runWithSummary(argc, argv, printSummary);
}

// Cost of walking over extension blocks: files of growing numbers of tiny
// blocks (L = 1, 5 bytes each) walked by the extension query looking for a
// tag that isn't there, by the positioning behind oskeltCanDecode (its
// first walk, and a frame it already found), and by the bare stepper; and
// the header search over blocks ahead of the header.
// The items/s counter is blocks per second, so a per-block cost that stays
// flat as the files grow shows a linear walk; Complexity() fits the slope.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include <OskeltDec/OskeltDec.h>

#include "format/BlockStep.h"

using namespace oskelt; // the library's internal names

namespace {

using Bytes = std::vector<uint8_t>;

void put16(Bytes& b, uint32_t v) {
    b.push_back(uint8_t(v));
    b.push_back(uint8_t(v >> 8));
}

// Magic, a still 8x8 header, `blocks` extension blocks of one byte, then a
// frame block with a 4-byte payload.
Bytes extensionFile(int64_t blocks) {
    Bytes b = {'O',  'S',  'K',  'E', 'L', 'T', 0x15, 0x00, 0x01, 0x00, 0x00,
               0xA5, 0x80, 0x46, 8,   0,   0,   8,    0,    0,    1};
    b.reserve(b.size() + size_t(blocks) * 5 + 16);
    for (int64_t i = 0; i < blocks; ++i) {
        put16(b, 0x0100);
        put16(b, 1);
        b.push_back(uint8_t(i));
    }
    const uint8_t frame[] = {0xE0, 0xFF, 7, 4, 0, 0, 0, 0, 0, 0, 1};
    b.insert(b.end(), frame, frame + sizeof frame);
    return b;
}

struct OpenFile {
    Bytes file;
    Bytes longer; // the same blocks and one byte more: another file to the decoder
    ImageDecoder* decoder = nullptr;
    explicit OpenFile(int64_t blocks) : file(extensionFile(blocks)), longer(file) {
        longer.push_back(0);
        ImageInfo info{};
        oskeltParseHeader(file.data(), int32_t(file.size()), &info);
        decoder = oskeltDecCreate(info);
    }
    ~OpenFile() { oskeltDecDestroy(decoder); }
    int32_t length() const { return int32_t(file.size()); }
};

void finish(benchmark::State& state) {
    state.SetItemsProcessed(state.iterations() * state.range(0));
    state.SetComplexityN(state.range(0));
}

void BM_ExtensionQueryMissingTag(benchmark::State& state) {
    OpenFile f(state.range(0));
    const uint8_t* block = nullptr;
    int32_t length = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(
            oskeltGetAdditionalInfo(f.decoder, f.file.data(), f.length(), 0x7777, &block, &length));
    }
    finish(state);
}

// The decoder keeps the frames it found; passing the two files in turn
// makes it forget them, so every call walks.
void BM_CanDecodeBehindExtensions(benchmark::State& state) {
    OpenFile f(state.range(0));
    bool useLonger = false;
    for (auto _ : state) {
        const Bytes& file = useLonger ? f.longer : f.file;
        useLonger = !useLonger;
        benchmark::DoNotOptimize(oskeltCanDecode(f.decoder, file.data(), int32_t(file.size()), 0));
    }
    finish(state);
}

// A frame found before: one lookup, whatever lies in front of it.
void BM_CanDecodeKnownFrame(benchmark::State& state) {
    OpenFile f(state.range(0));
    for (auto _ : state) {
        benchmark::DoNotOptimize(oskeltCanDecode(f.decoder, f.file.data(), f.length(), 0));
    }
    state.SetComplexityN(state.range(0));
}

void BM_StepBlockWalk(benchmark::State& state) {
    const Bytes file = extensionFile(state.range(0));
    const int32_t length = int32_t(file.size());
    for (auto _ : state) {
        int32_t offset = 21;
        BlockStep step;
        while (toStatus(stepBlock(file.data(), length, offset, false, false, &step)) == STATUS_OK) {
            offset = step.nextOffset;
        }
        benchmark::DoNotOptimize(offset);
    }
    finish(state);
}

// Ahead of the header a block advances by L itself: the pattern 00 02 03
// is a block of tag 0x0200 and L = 3 at every third byte.
void BM_HeaderSearchAheadOfHeader(benchmark::State& state) {
    Bytes b = {'O', 'S', 'K', 'E', 'L', 'T'};
    for (int64_t i = 0; i + 1 < state.range(0); ++i)
        b.insert(b.end(), {0x00, 0x02, 0x03});
    b.insert(b.end(), {0x00, 0x02, 0x04, 0x00});
    b.insert(b.end(), {0x15, 0x00, 0x01, 0x00, 0x00, 0xA5, 0x80, 0x46, 8, 0, 0, 8, 0, 0, 1});
    for (auto _ : state) {
        ImageInfo info{};
        benchmark::DoNotOptimize(oskeltParseHeader(b.data(), int32_t(b.size()), &info));
    }
    finish(state);
}

} // namespace

BENCHMARK(BM_ExtensionQueryMissingTag)
    ->RangeMultiplier(8)
    ->Range(1 << 9, 1 << 21)
    ->Complexity(benchmark::oN);
BENCHMARK(BM_CanDecodeBehindExtensions)
    ->RangeMultiplier(8)
    ->Range(1 << 9, 1 << 21)
    ->Complexity(benchmark::oN);
BENCHMARK(BM_CanDecodeKnownFrame)
    ->RangeMultiplier(8)
    ->Range(1 << 9, 1 << 21)
    ->Complexity(benchmark::o1);
BENCHMARK(BM_StepBlockWalk)->RangeMultiplier(8)->Range(1 << 9, 1 << 21)->Complexity(benchmark::oN);
BENCHMARK(BM_HeaderSearchAheadOfHeader)
    ->RangeMultiplier(8)
    ->Range(1 << 9, 1 << 21)
    ->Complexity(benchmark::oN);

BENCHMARK_MAIN();

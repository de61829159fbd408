#include "convert/BoxReduction.h"

#include <cstring>
#include <memory>
#include <new>

#include "convert/ConvertTypes.h"

#if OSKELT_HAVE_SSE2
#include <emmintrin.h>
#endif

namespace oskelt {

namespace {

// sums[x] += row[2x] + row[2x + 1] for x in [0, pairs).
void addPairSums(const uint8_t* row, uint16_t* sums, size_t pairs) {
    size_t x = 0;
#if OSKELT_HAVE_SSE2
    const __m128i lowBytes = _mm_set1_epi16(0xFF);
    for (; x + 8 <= pairs; x += 8) {
        const __m128i samples = _mm_loadu_si128(reinterpret_cast<const __m128i*>(row + 2 * x));
        const __m128i pairSums =
            _mm_add_epi16(_mm_and_si128(samples, lowBytes), _mm_srli_epi16(samples, 8));
        __m128i* sum = reinterpret_cast<__m128i*>(sums + x);
        _mm_storeu_si128(sum, _mm_add_epi16(_mm_loadu_si128(sum), pairSums));
    }
#endif
    for (; x < pairs; ++x) {
        sums[x] = uint16_t(sums[x] + row[2 * x] + row[2 * x + 1]);
    }
}

} // namespace

bool boxReducePlane(const PlaneView& source, int log2Box, uint8_t* target, size_t targetStride) {
    if (source.data == nullptr || target == nullptr || log2Box < 1 || log2Box > kMaxBoxLog2) {
        return false;
    }
    const size_t box = size_t(1) << log2Box;
    if (source.width % box != 0 || source.height % box != 0 || source.width == 0 ||
        source.height == 0) {
        return false;
    }
    const size_t pairs = source.width / 2;
    const size_t pairsPerBox = box / 2;
    std::unique_ptr<uint16_t[]> sums(new (std::nothrow) uint16_t[pairs]);
    if (!sums) {
        return false;
    }
    const int shift = 2 * log2Box;
    const uint32_t half = uint32_t(1) << (shift - 1);
    for (size_t j = 0; j < source.height / box; ++j) {
        std::memset(sums.get(), 0, pairs * sizeof(uint16_t));
        const uint8_t* row = source.data + j * box * source.stride;
        for (size_t r = 0; r < box; ++r, row += source.stride) {
            addPairSums(row, sums.get(), pairs);
        }
        uint8_t* out = target + j * targetStride;
        const uint16_t* s = sums.get();
        for (size_t x = 0; x < source.width / box; ++x, s += pairsPerBox) {
            uint32_t total = half;
            for (size_t p = 0; p < pairsPerBox; ++p) {
                total += s[p];
            }
            out[x] = uint8_t(total >> shift);
        }
    }
    return true;
}

int boxLog2For(int64_t width, int64_t height, int64_t targetWidth, int64_t targetHeight) {
    int log2Box = 0;
    while (log2Box < kMaxBoxLog2 && width % 4 == 0 && height % 4 == 0 &&
           width >= 3 * targetWidth && height >= 3 * targetHeight) {
        width /= 2;
        height /= 2;
        ++log2Box;
    }
    return log2Box;
}

} // namespace oskelt

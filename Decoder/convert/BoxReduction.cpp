/*
 * Shrinks a plane by averaging square blocks and works out how large the blocks may be for a given
 * target. Blocks of side 2 go from two source rows to output in one step; larger ones gather
 * 16-bit sums over all rows of the block, fold them sideways and divide once. The two row helpers
 * take eight output samples at a time with SSE2 where the build has it, and a scalar loop with the
 * same arithmetic finishes the row.
 */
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

constexpr size_t kVectorPairs = 8;

// Output samples [0, pairs) of a 2x2 reduction from two source rows.
void halveRows(const uint8_t* top, const uint8_t* bottom, uint8_t* out, size_t pairs) {
    size_t x = 0;
#if OSKELT_HAVE_SSE2
    const __m128i lowBytes = _mm_set1_epi16(0xFF);
    const __m128i two = _mm_set1_epi16(2);
    for (; x + kVectorPairs <= pairs; x += kVectorPairs) {
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(top + 2 * x));
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bottom + 2 * x));
        // The mask keeps the even byte of each 16-bit lane and the shift brings down the odd one,
        // so a lane adds a horizontal pair from each row. Four samples reach at most 1020, well
        // inside the lane.
        const __m128i sum =
            _mm_add_epi16(_mm_add_epi16(_mm_and_si128(a, lowBytes), _mm_srli_epi16(a, 8)),
                          _mm_add_epi16(_mm_and_si128(b, lowBytes), _mm_srli_epi16(b, 8)));
        const __m128i mean = _mm_srli_epi16(_mm_add_epi16(sum, two), 2);
        // The means are at most 255, so the saturating pack alters nothing; only its low eight
        // bytes are stored.
        _mm_storel_epi64(reinterpret_cast<__m128i*>(out + x), _mm_packus_epi16(mean, mean));
    }
#endif
    for (; x < pairs; ++x) {
        out[x] =
            uint8_t((top[2 * x] + top[2 * x + 1] + bottom[2 * x] + bottom[2 * x + 1] + 2) >> 2);
    }
}

// sums[x] += row[2x] + row[2x + 1] for x in [0, pairs).
void addPairSums(const uint8_t* row, uint16_t* sums, size_t pairs) {
    size_t x = 0;
#if OSKELT_HAVE_SSE2
    const __m128i lowBytes = _mm_set1_epi16(0xFF);
    for (; x + kVectorPairs <= pairs; x += kVectorPairs) {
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

// 2x2 blocks, the common case and the one with the most output, go straight
// from two rows to their means. Larger blocks sum their rows' pairs into one
// row of 16-bit sums, fold neighbouring sums together until each stands for
// a block, and round once.
bool boxReducePlane(const PlaneView& source, int log2Box, uint8_t* target, size_t targetStride) {
    if (source.data == nullptr || target == nullptr || log2Box < 1 || log2Box > kMaxBoxLog2) {
        return false;
    }
    const size_t box = size_t(1) << log2Box;
    // Zero passes the remainder tests, so empty sides need tests of their own.
    if (source.width % box != 0 || source.height % box != 0 || source.width == 0 ||
        source.height == 0) {
        return false;
    }
    const size_t pairs = source.width / 2;
    const size_t rows = source.height / box;
    if (log2Box == 1) {
        for (size_t j = 0; j < rows; ++j) {
            const uint8_t* top = source.data + 2 * j * source.stride;
            halveRows(top, top + source.stride, target + j * targetStride, pairs);
        }
        return true;
    }
    std::unique_ptr<uint16_t[]> sums(new (std::nothrow) uint16_t[pairs]);
    if (!sums) {
        return false;
    }
    // A block holds 2^(2 * log2Box) samples, so the shift is the division: side 4 gives shift 4
    // and half 8.
    const int shift = 2 * log2Box;
    const uint16_t half = uint16_t(1u << (shift - 1));
    for (size_t j = 0; j < rows; ++j) {
        uint16_t* s = sums.get();
        std::memset(s, 0, pairs * sizeof(uint16_t));
        const uint8_t* row = source.data + j * box * source.stride;
        for (size_t r = 0; r < box; ++r, row += source.stride) {
            addPairSums(row, s, pairs);
        }
        // Each sum covers 2 columns, then 4, ...; the last fold is in the rounding.
        size_t count = pairs;
        // Side 16 folds twice here, leaving sums over 8 columns; side 4 does not fold here at all.
        // Working in place is sound because s[x] is written after its two inputs are read, and
        // later steps read only beyond x.
        for (size_t columns = 2; 2 * columns < box; columns *= 2) {
            count /= 2;
            for (size_t x = 0; x < count; ++x) {
                s[x] = uint16_t(s[2 * x] + s[2 * x + 1]);
            }
        }
        count /= 2;
        uint8_t* out = target + j * targetStride;
        for (size_t x = 0; x < count; ++x) {
            out[x] = uint8_t((uint32_t(s[2 * x]) + s[2 * x + 1] + half) >> shift);
        }
    }
    return true;
}

int boxLog2For(int64_t width, int64_t height, int64_t targetWidth, int64_t targetHeight) {
    int log2Box = 0;
    // Asking for 3 times the target before halving leaves at least 1.5 times after it. From 4000 x
    // 3000 towards 500 x 375 the sides become 2000 x 1500, then 1000 x 750, where the loop stops
    // and 2 is returned.
    while (log2Box < kMaxBoxLog2 && width % 4 == 0 && height % 4 == 0 && width >= 3 * targetWidth &&
           height >= 3 * targetHeight) {
        width /= 2;
        height /= 2;
        ++log2Box;
    }
    return log2Box;
}

} // namespace oskelt

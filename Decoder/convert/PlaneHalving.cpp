/*
 * Shrinks 8-bit planes by averaging 2x2 blocks and works out how often that can be repeated for a
 * given reduction. halvePlane walks the source two rows at a time, hands the whole column pairs to
 * halveRowPairs and finishes an odd last column itself. halvingsFor only counts and touches no
 * samples.
 */
#include "convert/PlaneHalving.h"

#include "convert/ConvertTypes.h"

#if OSKELT_HAVE_SSE2
#include <emmintrin.h>
#endif

namespace oskelt {

namespace {

// Output samples [0, pairs) of one row, from two source rows that both have
// a right neighbour for every sample used.
void halveRowPairs(const uint8_t* top, const uint8_t* bottom, uint8_t* out, size_t pairs) {
    size_t x = 0;
#if OSKELT_HAVE_SSE2
    const __m128i lowBytes = _mm_set1_epi16(0xFF);
    const __m128i two = _mm_set1_epi16(2);
    for (; x + 8 <= pairs; x += 8) {
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(top + 2 * x));
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bottom + 2 * x));
        // Each 16-bit lane adds two horizontal neighbours from both rows; the largest total with
        // rounding, 4 * 255 + 2 = 1022, cannot overflow it.
        const __m128i sum = _mm_add_epi16(
            _mm_add_epi16(_mm_and_si128(a, lowBytes), _mm_srli_epi16(a, 8)),
            _mm_add_epi16(_mm_and_si128(b, lowBytes), _mm_srli_epi16(b, 8)));
        const __m128i mean = _mm_srli_epi16(_mm_add_epi16(sum, two), 2);
        _mm_storel_epi64(reinterpret_cast<__m128i*>(out + x), _mm_packus_epi16(mean, mean));
    }
#endif
    for (; x < pairs; ++x) {
        out[x] = uint8_t((top[2 * x] + top[2 * x + 1] + bottom[2 * x] + bottom[2 * x + 1] + 2) >> 2);
    }
}

} // namespace

void halvePlane(const PlaneView& source, uint8_t* target, size_t targetStride) {
    const size_t width = source.width;
    const size_t height = source.height;
    const size_t pairs = width / 2;
    for (size_t j = 0; 2 * j < height; ++j) {
        const uint8_t* top = source.data + 2 * j * source.stride;
        // With an odd height the last row is its own partner, which keeps the read inside the
        // plane.
        const uint8_t* bottom = 2 * j + 1 < height ? top + source.stride : top;
        uint8_t* out = target + j * targetStride;
        halveRowPairs(top, bottom, out, pairs);
        if (width & 1) {
            const size_t last = width - 1;
            out[pairs] = uint8_t((2 * top[last] + 2 * bottom[last] + 2) >> 2);
        }
    }
}

int halvingsFor(int64_t width, int64_t height, int64_t targetWidth, int64_t targetHeight) {
    int halvings = 0;
    // The size tests look at the halved picture: 1920x1080 to 480x270 passes once (960 >= 960, 540
    // >= 540), then 480 < 960 stops it at 1.
    while (width % 4 == 0 && height % 4 == 0 && width / 2 >= 2 * targetWidth &&
           height / 2 >= 2 * targetHeight) {
        width /= 2;
        height /= 2;
        ++halvings;
    }
    return halvings;
}

} // namespace oskelt

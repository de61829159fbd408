// The alpha merges and the premultiplication with AVX2, byte for byte the
// scalar ones (AlphaOps.cpp), which also take the last pixels of a picture.
// Compiled for AVX2 and entered only after the processor probe (see
// YuvAvx2.cpp for why no shared inline code is instantiated here).
#include "convert/AlphaOps.h"

#if OSKELT_HAVE_AVX2

#include <immintrin.h>

#include <cstddef>

namespace oskelt {

namespace {

struct CopyAlpha {
    static __m128i alpha(__m128i luma) { return luma; }
};

// A byte from 128 on is negative as a signed byte: 0xFF, else 0.
struct ThresholdAlpha {
    static __m128i alpha(__m128i luma) { return _mm_cmpgt_epi8(_mm_setzero_si128(), luma); }
};

using ScalarMergeFn = uint32_t (*)(const uint8_t*, const uint8_t*, const uint8_t*, uint8_t*,
                                   uint16_t, uint16_t);

// The picture's rows are packed, so it is one run of width x height pixels.
template <typename Rule, ScalarMergeFn ScalarMerge>
uint32_t mergeAlphaAvx2(const uint8_t* y, uint8_t* destination, uint16_t width, uint16_t height) {
    if (y == nullptr || destination == nullptr || width == 0 || height == 0) {
        return CONVERT_BAD_ARGUMENT;
    }
    const size_t count = size_t(width) * height;
    const __m256i colourBytes = _mm256_set1_epi32(0x00FFFFFF);
    size_t i = 0;
    for (; i + 8 <= count; i += 8) {
        const __m128i luma = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(y + i));
        const __m256i alpha = _mm256_slli_epi32(_mm256_cvtepu8_epi32(Rule::alpha(luma)), 24);
        __m256i* pixels = reinterpret_cast<__m256i*>(destination + 4 * i);
        const __m256i colour = _mm256_and_si256(_mm256_loadu_si256(pixels), colourBytes);
        _mm256_storeu_si256(pixels, _mm256_or_si256(colour, alpha));
    }
    if (i < count) {
        ScalarMerge(y + i, nullptr, nullptr, destination + 4 * i, uint16_t(count - i), 1);
    }
    return CONVERT_OK;
}

} // namespace

uint32_t mergeAlphaCopyAvx2(const uint8_t* y, const uint8_t*, const uint8_t*, uint8_t* destination,
                            uint16_t width, uint16_t height) {
    return mergeAlphaAvx2<CopyAlpha, mergeAlphaCopy>(y, destination, width, height);
}

uint32_t mergeAlphaThresholdAvx2(const uint8_t* y, const uint8_t*, const uint8_t*,
                                 uint8_t* destination, uint16_t width, uint16_t height) {
    return mergeAlphaAvx2<ThresholdAlpha, mergeAlphaThreshold>(y, destination, width, height);
}

// Eight pixels at a time in 16-bit lanes: c * a fits 16 bits unsigned, and
// the high half of its product with 257 is (c * a * 257) >> 16 exactly. Where
// a is 255, and in byte 3 everywhere, the old byte is kept; a run of eight
// opaque pixels is not written at all.
uint32_t premultiplyAlphaAvx2(uint8_t* buffer, uint16_t width, uint16_t height) {
    if (buffer == nullptr) {
        return CONVERT_NULL_BUFFER;
    }
    const size_t count = size_t(width) * height;
    const __m256i zero = _mm256_setzero_si256();
    const __m256i alphaByte = _mm256_set1_epi32(int32_t(0xFF000000u));
    const __m256i factor = _mm256_set1_epi16(257);
    size_t i = 0;
    for (; i + 8 <= count; i += 8) {
        __m256i* pixels = reinterpret_cast<__m256i*>(buffer + 4 * i);
        const __m256i p = _mm256_loadu_si256(pixels);
        const __m256i opaque = _mm256_cmpeq_epi32(_mm256_and_si256(p, alphaByte), alphaByte);
        if (_mm256_movemask_epi8(opaque) == -1) {
            continue;
        }
        const __m256i low = _mm256_unpacklo_epi8(p, zero); // two pixels per 128-bit half
        const __m256i high = _mm256_unpackhi_epi8(p, zero);
        const auto scaled = [factor](__m256i words) {
            const __m256i alpha = _mm256_shufflehi_epi16(
                _mm256_shufflelo_epi16(words, _MM_SHUFFLE(3, 3, 3, 3)), _MM_SHUFFLE(3, 3, 3, 3));
            return _mm256_mulhi_epu16(_mm256_mullo_epi16(words, alpha), factor);
        };
        const __m256i product = _mm256_packus_epi16(scaled(low), scaled(high));
        const __m256i keep = _mm256_or_si256(opaque, alphaByte);
        _mm256_storeu_si256(pixels, _mm256_blendv_epi8(product, p, keep));
    }
    if (i < count) {
        premultiplyAlpha(buffer + 4 * i, uint16_t(count - i), 1);
    }
    return CONVERT_OK;
}

} // namespace oskelt

#endif // OSKELT_HAVE_AVX2

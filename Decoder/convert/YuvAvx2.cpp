// The AVX2 converters: the arithmetic of the SSE2 kernels (YuvVectorArithmetic.h,
// which shows why it gives the scalar byte for every (Y, U, V)) on 32 pixels
// per step.
// What a row has left after its 32-pixel steps goes to the SSE2 kernel in
// steps of 8 and the last 0 to 7 pixels to the scalar equations.
//
// This file is compiled for AVX2 (Decoder/convert/CMakeLists.txt) and runs
// only when the processor probe reports AVX2 with the YMM state enabled. It
// instantiates no shared inline code of the standard library: a copy built
// for AVX2 could be the one the linker keeps for every other caller.
#include "convert/YuvConverters.h"

#if OSKELT_HAVE_AVX2

#include <immintrin.h>

#include "convert/PixelLayouts.h"
#include "convert/YuvVectorArithmetic.h"

namespace oskelt {

namespace {

struct Avx2 {
    using Reg = __m256i;
    static Reg set1(int16_t value) { return _mm256_set1_epi16(value); }
    static Reg hidden(Reg value) {
        __asm__("" : "+x"(value));
        return value;
    }
    static Reg add(Reg a, Reg b) { return _mm256_add_epi16(a, b); }
    static Reg sub(Reg a, Reg b) { return _mm256_sub_epi16(a, b); }
    static Reg mullo(Reg a, Reg b) { return _mm256_mullo_epi16(a, b); }
    static Reg addSaturated(Reg a, Reg b) { return _mm256_adds_epi16(a, b); }
    static Reg halve(Reg a) { return _mm256_srli_epi16(a, 1); }
    static Reg shiftDown7(Reg a) { return _mm256_srai_epi16(a, 7); }
    // Per 128-bit half, so each half is what one SSE2 step of 16 pixels
    // holds: pixels 0-15 in the low half, 16-31 in the high half.
    static Reg packBytes(Reg a, Reg b) { return _mm256_packus_epi16(a, b); }
};

// The 32 luma samples split into even and odd pixels, the 16 chroma samples
// widened in order.
inline StepInput<Avx2> loadStep(const uint8_t* y, const uint8_t* u, const uint8_t* v) {
    const __m256i luma = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(y));
    const __m256i cb = _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(u)));
    const __m256i cr = _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(v)));
    return {_mm256_and_si256(luma, _mm256_set1_epi16(0xFF)), _mm256_srli_epi16(luma, 8), cb, cr};
}

inline void store(uint8_t* d, __m256i value) {
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(d), value);
}

// The SSE2 interleave in both halves at once, then the halves put in order:
// p0 holds pixels 0-3 (low half) and 16-19 (high half), p1 4-7 and 20-23,
// p2 8-11 and 24-27, p3 12-15 and 28-31.
inline void storeFourBytePixels(uint8_t* d, __m256i c0, __m256i c1, __m256i c2) {
    const __m256i opaque = _mm256_cmpeq_epi8(c0, c0);
    const __m256i evenLow = _mm256_unpacklo_epi8(c0, c1);
    const __m256i oddLow = _mm256_unpackhi_epi8(c0, c1);
    const __m256i evenHigh = _mm256_unpacklo_epi8(c2, opaque);
    const __m256i oddHigh = _mm256_unpackhi_epi8(c2, opaque);
    const __m256i even0 = _mm256_unpacklo_epi16(evenLow, evenHigh);
    const __m256i odd0 = _mm256_unpacklo_epi16(oddLow, oddHigh);
    const __m256i even1 = _mm256_unpackhi_epi16(evenLow, evenHigh);
    const __m256i odd1 = _mm256_unpackhi_epi16(oddLow, oddHigh);
    const __m256i p0 = _mm256_unpacklo_epi32(even0, odd0);
    const __m256i p1 = _mm256_unpackhi_epi32(even0, odd0);
    const __m256i p2 = _mm256_unpacklo_epi32(even1, odd1);
    const __m256i p3 = _mm256_unpackhi_epi32(even1, odd1);
    store(d, _mm256_permute2x128_si256(p0, p1, 0x20));
    store(d + 32, _mm256_permute2x128_si256(p2, p3, 0x20));
    store(d + 64, _mm256_permute2x128_si256(p0, p1, 0x31));
    store(d + 96, _mm256_permute2x128_si256(p2, p3, 0x31));
}

// Byte shuffles that gather, in each half, the 48 output bytes of its 16
// pixels in three 16-byte chunks: chunk q takes byte b of output position
// 16q + b (pixel (16q + b) / 3, colour (16q + b) mod 3) from the colour
// vector of that byte offset, -128 (zero) from the two others.
struct alignas(32) ThreeByteShuffles {
    int8_t mask[3][3][32]; // [byte offset in the pixel][chunk][byte]
};

constexpr ThreeByteShuffles makeThreeByteShuffles() {
    ThreeByteShuffles s{};
    for (int offset = 0; offset < 3; ++offset) {
        for (int chunk = 0; chunk < 3; ++chunk) {
            for (int b = 0; b < 16; ++b) {
                const int position = 16 * chunk + b;
                const int pixel = position / 3;
                const int source = pixel % 2 == 0 ? pixel / 2 : 8 + pixel / 2;
                const int8_t value = int8_t(position % 3 == offset ? source : -128);
                s.mask[offset][chunk][b] = value;
                s.mask[offset][chunk][b + 16] = value;
            }
        }
    }
    return s;
}

constexpr ThreeByteShuffles kThreeByteShuffles = makeThreeByteShuffles();

inline __m256i chunk(int q, __m256i c0, __m256i c1, __m256i c2) {
    const auto mask = [q](int offset) {
        return _mm256_load_si256(
            reinterpret_cast<const __m256i*>(kThreeByteShuffles.mask[offset][q]));
    };
    return _mm256_or_si256(
        _mm256_or_si256(_mm256_shuffle_epi8(c0, mask(0)), _mm256_shuffle_epi8(c1, mask(1))),
        _mm256_shuffle_epi8(c2, mask(2)));
}

// q0, q1, q2 hold output bytes 0-47 in their low halves and 48-95 in their
// high halves.
inline void storeThreeBytePixels(uint8_t* d, __m256i c0, __m256i c1, __m256i c2) {
    const __m256i q0 = chunk(0, c0, c1, c2);
    const __m256i q1 = chunk(1, c0, c1, c2);
    const __m256i q2 = chunk(2, c0, c1, c2);
    store(d, _mm256_permute2x128_si256(q0, q1, 0x20));
    store(d + 32, _mm256_permute2x128_si256(q2, q0, 0x30));
    store(d + 64, _mm256_permute2x128_si256(q1, q2, 0x31));
}

template <typename Layout>
inline void convertStep(const uint8_t* y, const uint8_t* u, const uint8_t* v, uint8_t* d,
                        const Factors<Avx2>& f) {
    const PixelBytes<Avx2> c = pixelBytes<Avx2, Layout>(loadStep(y, u, v), f);
    if (Layout::kHasAlpha) {
        storeFourBytePixels(d, c.c0, c.c1, c.c2);
    } else {
        storeThreeBytePixels(d, c.c0, c.c1, c.c2);
    }
}

using Sse2KernelFn = void (*)(const uint8_t*, const uint8_t*, const uint8_t*, uint8_t*, uint32_t);

template <typename Layout, Sse2KernelFn Sse2Kernel>
uint32_t convertAvx2(const uint8_t* y, const uint8_t* u, const uint8_t* v, uint8_t* destination,
                     uint16_t width, uint16_t height) {
    return walkPicture<Layout>(
        y, u, v, destination, width, height,
        [](const uint8_t* yr, const uint8_t* ur, const uint8_t* vr, uint8_t* dr, size_t count) {
            constexpr size_t bpp = Layout::kBytesPerPixel;
            const Factors<Avx2> factors = loadFactors<Avx2>();
            size_t i = 0;
            for (; i + 32 <= count; i += 32) {
                convertStep<Layout>(yr + i, ur + i / 2, vr + i / 2, dr + i * bpp, factors);
            }
            const size_t eights = (count - i) / 8 * 8;
            if (eights > 0) {
                Sse2Kernel(yr + i, ur + i / 2, vr + i / 2, dr + i * bpp, uint32_t(eights));
                i += eights;
            }
            convertRowScalar<Layout>(yr + i, ur + i / 2, vr + i / 2, dr + i * bpp, count - i);
        });
}

} // namespace

uint32_t convertRgb24Avx2(const uint8_t* y, const uint8_t* u, const uint8_t* v,
                          uint8_t* destination, uint16_t width, uint16_t height) {
    return convertAvx2<LayoutRgb24, kernelRgb24>(y, u, v, destination, width, height);
}

uint32_t convertBgr24Avx2(const uint8_t* y, const uint8_t* u, const uint8_t* v,
                          uint8_t* destination, uint16_t width, uint16_t height) {
    return convertAvx2<LayoutBgr24, kernelBgr24>(y, u, v, destination, width, height);
}

uint32_t convertRgbaAvx2(const uint8_t* y, const uint8_t* u, const uint8_t* v, uint8_t* destination,
                         uint16_t width, uint16_t height) {
    return convertAvx2<LayoutRgba, kernelRgba>(y, u, v, destination, width, height);
}

uint32_t convertBgraAvx2(const uint8_t* y, const uint8_t* u, const uint8_t* v, uint8_t* destination,
                         uint16_t width, uint16_t height) {
    return convertAvx2<LayoutBgra, kernelBgra>(y, u, v, destination, width, height);
}

} // namespace oskelt

#endif // OSKELT_HAVE_AVX2

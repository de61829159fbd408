// The SSE2 converters: eight-pixel granularity with SSE2 instructions only
// (the level runs on processors with nothing later), the row's last 0 to 7 pixels by
// the scalar equations, and the same byte as the scalar path for every
// (Y, U, V).
// (YuvVectorArithmetic.h shows why).
#include "convert/ConverterFamilies.h"

#if OSKELT_HAVE_SSE2

#include <emmintrin.h>

#include <cstring>

#include "convert/PixelLayouts.h"
#include "convert/YuvVectorArithmetic.h"

namespace oskelt {

namespace {

struct Sse2 {
    using Reg = __m128i;
    static Reg set1(int16_t value) { return _mm_set1_epi16(value); }
    static Reg hidden(Reg value) {
#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
        __asm__("" : "+x"(value));
#endif
        return value;
    }
    static Reg add(Reg a, Reg b) {
        return _mm_add_epi16(a, b);
    }
    static Reg sub(Reg a, Reg b) {
        return _mm_sub_epi16(a, b);
    }
    static Reg mullo(Reg a, Reg b) {
        return _mm_mullo_epi16(a, b);
    }
    static Reg addSaturated(Reg a, Reg b) {
        return _mm_adds_epi16(a, b);
    }
    static Reg halve(Reg a) {
        return _mm_srli_epi16(a, 1);
    }
    static Reg shiftDown7(Reg a) {
        return _mm_srai_epi16(a, 7);
    }
    static Reg packBytes(Reg a, Reg b) {
        return _mm_packus_epi16(a, b);
    }
};

inline __m128i load4(const uint8_t* p) {
    int32_t value;
    std::memcpy(&value, p, sizeof value);
    return _mm_cvtsi32_si128(value);
}

// A step covers 16 pixels (or, once per row at most, 8).
template <int Pixels>
inline StepInput<Sse2> loadStep(const uint8_t* y, const uint8_t* u, const uint8_t* v) {
    const __m128i zero = _mm_setzero_si128();
    __m128i luma;
    __m128i cb;
    __m128i cr;
    if (Pixels == 16) {
        luma = _mm_loadu_si128(reinterpret_cast<const __m128i*>(y));
        cb = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(u));
        cr = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(v));
    } else {
        luma = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(y));
        cb = load4(u);
        cr = load4(v);
    }
    return {_mm_and_si128(luma, _mm_set1_epi16(0xFF)), _mm_srli_epi16(luma, 8),
            _mm_unpacklo_epi8(cb, zero), _mm_unpacklo_epi8(cr, zero)};
}

// Even and odd pixels are built as separate dwords and meet again in the
// last unpacks.
template <int Pixels>
inline void storeFourBytePixels(uint8_t* d, __m128i c0, __m128i c1, __m128i c2) {
    const __m128i opaque = _mm_cmpeq_epi8(c0, c0);
    const __m128i evenLow = _mm_unpacklo_epi8(c0, c1);      // bytes 0, 1 of even pixels
    const __m128i oddLow = _mm_unpackhi_epi8(c0, c1);       // bytes 0, 1 of odd pixels
    const __m128i evenHigh = _mm_unpacklo_epi8(c2, opaque); // bytes 2, 3 of even pixels
    const __m128i oddHigh = _mm_unpackhi_epi8(c2, opaque);
    const __m128i even0 = _mm_unpacklo_epi16(evenLow, evenHigh); // pixels 0, 2, 4, 6
    const __m128i odd0 = _mm_unpacklo_epi16(oddLow, oddHigh);    // pixels 1, 3, 5, 7
    _mm_storeu_si128(reinterpret_cast<__m128i*>(d), _mm_unpacklo_epi32(even0, odd0));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(d + 16), _mm_unpackhi_epi32(even0, odd0));
    if (Pixels == 16) {
        const __m128i even1 = _mm_unpackhi_epi16(evenLow, evenHigh);
        const __m128i odd1 = _mm_unpackhi_epi16(oddLow, oddHigh);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(d + 32), _mm_unpacklo_epi32(even1, odd1));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(d + 48), _mm_unpackhi_epi32(even1, odd1));
    }
}

// Pixel pairs as 64-bit lanes holding six bytes each (the two top bytes
// zero). The stored words are the lanes run together:
//   word 0 = L0 | L1 << 48,  word 1 = L1 >> 16 | L2 << 32,  word 2 = L2 >> 32 | L3 << 16.
inline __m128i joinWord0(__m128i l0, __m128i l1) {
    return _mm_or_si128(l0, _mm_slli_epi64(l1, 48));
}

inline __m128i joinWord1(__m128i l1, __m128i l2) {
    return _mm_or_si128(_mm_srli_epi64(l1, 16), _mm_slli_epi64(l2, 32));
}

inline __m128i joinWord2(__m128i l2, __m128i l3) {
    return _mm_or_si128(_mm_srli_epi64(l2, 32), _mm_slli_epi64(l3, 16));
}

// SSE2 has no byte shuffle. A pair of pixels is the three 16-bit words
// (c0 c1 of the even pixel), (its c2, c0 of the odd pixel), (c1 c2 of the
// odd pixel); word and dword unpacks gather each pair into a 64-bit lane, and
// lane shifts close the gaps between lanes.
template <int Pixels>
inline void storeThreeBytePixels(uint8_t* d, __m128i c0, __m128i c1, __m128i c2) {
    const __m128i zero = _mm_setzero_si128();
    const __m128i first = _mm_unpacklo_epi8(c0, c1);
    const __m128i second = _mm_unpacklo_epi8(c2, _mm_srli_si128(c0, 8));
    const __m128i third = _mm_unpackhi_epi8(c1, c2);
    const __m128i words0 = _mm_unpacklo_epi16(first, second); // pairs 0-3
    const __m128i thirds0 = _mm_unpacklo_epi16(third, zero);
    const __m128i pairs01 = _mm_unpacklo_epi32(words0, thirds0);
    const __m128i pairs23 = _mm_unpackhi_epi32(words0, thirds0);
    if (Pixels == 8) {
        const __m128i high01 = _mm_srli_si128(pairs01, 8);
        const __m128i high23 = _mm_srli_si128(pairs23, 8);
        _mm_storel_epi64(reinterpret_cast<__m128i*>(d), joinWord0(pairs01, high01));
        _mm_storel_epi64(reinterpret_cast<__m128i*>(d + 8), joinWord1(high01, pairs23));
        _mm_storel_epi64(reinterpret_cast<__m128i*>(d + 16), joinWord2(pairs23, high23));
        return;
    }
    const __m128i words1 = _mm_unpackhi_epi16(first, second); // pairs 4-7
    const __m128i thirds1 = _mm_unpackhi_epi16(third, zero);
    const __m128i pairs45 = _mm_unpacklo_epi32(words1, thirds1);
    const __m128i pairs67 = _mm_unpackhi_epi32(words1, thirds1);
    // Lanes (pair k, pair k + 4) build words 0-2 and 3-5 side by side.
    const __m128i lanes04 = _mm_unpacklo_epi64(pairs01, pairs45);
    const __m128i lanes15 = _mm_unpackhi_epi64(pairs01, pairs45);
    const __m128i lanes26 = _mm_unpacklo_epi64(pairs23, pairs67);
    const __m128i lanes37 = _mm_unpackhi_epi64(pairs23, pairs67);
    const __m128i words03 = joinWord0(lanes04, lanes15);
    const __m128i words14 = joinWord1(lanes15, lanes26);
    const __m128i words25 = joinWord2(lanes26, lanes37);
    const __m128i words23 =
        _mm_castpd_si128(_mm_move_sd(_mm_castsi128_pd(words03), _mm_castsi128_pd(words25)));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(d), _mm_unpacklo_epi64(words03, words14));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(d + 16), words23);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(d + 32), _mm_unpackhi_epi64(words14, words25));
}

template <typename Layout, int Pixels>
inline void convertStep(const uint8_t* y, const uint8_t* u, const uint8_t* v, uint8_t* d,
                        const Factors<Sse2>& f) {
    const PixelBytes<Sse2> c = pixelBytes<Sse2, Layout>(loadStep<Pixels>(y, u, v), f);
    if (Layout::kHasAlpha) {
        storeFourBytePixels<Pixels>(d, c.c0, c.c1, c.c2);
    } else {
        storeThreeBytePixels<Pixels>(d, c.c0, c.c1, c.c2);
    }
}

template <typename Layout>
inline void kernelRow(const uint8_t* y, const uint8_t* u, const uint8_t* v, uint8_t* d,
                      uint32_t count) {
    constexpr size_t bpp = Layout::kBytesPerPixel;
    const Factors<Sse2> factors = loadFactors<Sse2>();
    size_t i = 0;
    for (; i + 16 <= count; i += 16) {
        convertStep<Layout, 16>(y + i, u + i / 2, v + i / 2, d + i * bpp, factors);
    }
    if (i < count) {
        convertStep<Layout, 8>(y + i, u + i / 2, v + i / 2, d + i * bpp, factors);
    }
}

template <typename Layout>
uint32_t tailRow(const uint8_t* y, const uint8_t* u, const uint8_t* v, uint8_t* d, uint32_t count) {
    if (y == nullptr || u == nullptr || v == nullptr) {
        return CONVERT_BAD_ARGUMENT;
    }
    convertRowScalar<Layout>(y, u, v, d, count);
    return CONVERT_OK;
}

using KernelFn = void (*)(const uint8_t*, const uint8_t*, const uint8_t*, uint8_t*, uint32_t);

// The plane walk has checked every plane and the destination, so each row's
// last 0 to 7 pixels go straight to the scalar row: the tail functions'
// own null checks (and their status word) serve callers outside this walk.
template <typename Layout, KernelFn Kernel>
uint32_t convertSse2(const uint8_t* y, const uint8_t* u, const uint8_t* v, uint8_t* destination,
                     uint16_t width, uint16_t height) {
    return walkPicture<Layout>(
        y, u, v, destination, width, height,
        [](const uint8_t* yr, const uint8_t* ur, const uint8_t* vr, uint8_t* dr, size_t count) {
            const size_t main = count - count % 8;
            if (main > 0) {
                Kernel(yr, ur, vr, dr, uint32_t(main));
            }
            convertRowScalar<Layout>(yr + main, ur + main / 2, vr + main / 2,
                                     dr + main * Layout::kBytesPerPixel, count - main);
        });
}

} // namespace

void kernelRgb24(const uint8_t* y, const uint8_t* u, const uint8_t* v, uint8_t* destination,
                 uint32_t count) {
    kernelRow<LayoutRgb24>(y, u, v, destination, count);
}

void kernelBgr24(const uint8_t* y, const uint8_t* u, const uint8_t* v, uint8_t* destination,
                 uint32_t count) {
    kernelRow<LayoutBgr24>(y, u, v, destination, count);
}

void kernelRgba(const uint8_t* y, const uint8_t* u, const uint8_t* v, uint8_t* destination,
                uint32_t count) {
    kernelRow<LayoutRgba>(y, u, v, destination, count);
}

void kernelBgra(const uint8_t* y, const uint8_t* u, const uint8_t* v, uint8_t* destination,
                uint32_t count) {
    kernelRow<LayoutBgra>(y, u, v, destination, count);
}

uint32_t tailRgb24(const uint8_t* y, const uint8_t* u, const uint8_t* v, uint8_t* destination,
                   uint32_t count) {
    return tailRow<LayoutRgb24>(y, u, v, destination, count);
}

uint32_t tailBgr24(const uint8_t* y, const uint8_t* u, const uint8_t* v, uint8_t* destination,
                   uint32_t count) {
    return tailRow<LayoutBgr24>(y, u, v, destination, count);
}

uint32_t tailRgba(const uint8_t* y, const uint8_t* u, const uint8_t* v, uint8_t* destination,
                  uint32_t count) {
    return tailRow<LayoutRgba>(y, u, v, destination, count);
}

uint32_t tailBgra(const uint8_t* y, const uint8_t* u, const uint8_t* v, uint8_t* destination,
                  uint32_t count) {
    return tailRow<LayoutBgra>(y, u, v, destination, count);
}

namespace {

uint32_t convertRgb24Sse2(const uint8_t* y, const uint8_t* u, const uint8_t* v,
                          uint8_t* destination, uint16_t width, uint16_t height) {
    return convertSse2<LayoutRgb24, kernelRgb24>(y, u, v, destination, width, height);
}

uint32_t convertBgr24Sse2(const uint8_t* y, const uint8_t* u, const uint8_t* v,
                          uint8_t* destination, uint16_t width, uint16_t height) {
    return convertSse2<LayoutBgr24, kernelBgr24>(y, u, v, destination, width, height);
}

uint32_t convertRgbaSse2(const uint8_t* y, const uint8_t* u, const uint8_t* v, uint8_t* destination,
                         uint16_t width, uint16_t height) {
    return convertSse2<LayoutRgba, kernelRgba>(y, u, v, destination, width, height);
}

uint32_t convertBgraSse2(const uint8_t* y, const uint8_t* u, const uint8_t* v, uint8_t* destination,
                         uint16_t width, uint16_t height) {
    return convertSse2<LayoutBgra, kernelBgra>(y, u, v, destination, width, height);
}

} // namespace

// The colour slots only: the alpha merges and the premultiplication stay
// scalar at this level.
void initConvertersSse2(ConverterTable* table, AlphaRule) {
    table->toBgr24 = convertBgr24Sse2;
    table->toRgb24 = convertRgb24Sse2;
    table->toRgba = convertRgbaSse2;
    table->toBgra = convertBgraSse2;
}

} // namespace oskelt

#endif // OSKELT_HAVE_SSE2

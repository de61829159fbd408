// The SSE2 converters: eight pixels per step with SSE2 instructions only (the
// processor probe tests no later feature), the row's last 0 to 7 pixels by the
// scalar equations. The vector arithmetic is the scalar one regrouped so that
// every product fits a 16-bit lane:
//   298 = 256 + 42,  409 = 512 - 103,  -208 = -256 + 48,  516 = 512 + 4,
// which makes both paths give the same byte for every (Y, U, V).
#include "convert/YuvConverters.h"

#if OSKELT_HAVE_SSE2

#include <emmintrin.h>

#include <cstring>

#include "convert/PixelLayouts.h"

namespace {

struct alignas(16) KernelConstants {
    int16_t luma42[8];
    int16_t chroma103[8];
    int16_t chroma100[8];
    int16_t chroma48[8];
    int16_t offset16[8];
    int16_t offset128[8];
    uint16_t lowByte[8];    // packs to 255: the constant alpha byte
    uint64_t lowDword[2];   // the first of the two pixels in a 64-bit lane
    uint64_t upperBytes[2]; // bits 24..63: where the second pixel lands once moved down
};

const KernelConstants kConstants = {
    {42, 42, 42, 42, 42, 42, 42, 42},
    {103, 103, 103, 103, 103, 103, 103, 103},
    {100, 100, 100, 100, 100, 100, 100, 100},
    {48, 48, 48, 48, 48, 48, 48, 48},
    {16, 16, 16, 16, 16, 16, 16, 16},
    {128, 128, 128, 128, 128, 128, 128, 128},
    {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF},
    {0x00000000FFFFFFFFull, 0x00000000FFFFFFFFull},
    {0xFFFFFFFFFF000000ull, 0xFFFFFFFFFF000000ull},
};

// Compilers otherwise see through the table and turn each 16-bit multiply
// into a chain of shifts and adds, which costs more instructions than it saves.
inline __m128i constant(const void* vector) {
    __m128i value = _mm_load_si128(static_cast<const __m128i*>(vector));
#if defined(__GNUC__)
    __asm__("" : "+x"(value));
#endif
    return value;
}

inline __m128i load4(const uint8_t* p) {
    int32_t value;
    std::memcpy(&value, p, sizeof value);
    return _mm_cvtsi32_si128(value);
}

// The 16-bit lanes of the colour that the layout stores at byte `offset`.
template <typename Layout>
inline __m128i colourAt(int offset, __m128i r, __m128i g, __m128i b) {
    return offset == Layout::kR ? r : (offset == Layout::kG ? g : b);
}

// Packing to bytes with unsigned saturation is the clamp to 0..255.
template <typename Layout>
inline void storeFourBytePixels(uint8_t* d, __m128i c0, __m128i c1, __m128i c2) {
    const __m128i c0c2 = _mm_packus_epi16(c0, c2);
    const __m128i c1a = _mm_packus_epi16(c1, constant(kConstants.lowByte));
    const __m128i bytes01 = _mm_unpacklo_epi8(c0c2, c1a);
    const __m128i bytes23 = _mm_unpackhi_epi8(c0c2, c1a);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(d), _mm_unpacklo_epi16(bytes01, bytes23));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(d + 16), _mm_unpackhi_epi16(bytes01, bytes23));
}

// Eight 24-bit pixels: build four-byte pixels with a zero fourth byte, close
// the gap inside each 64-bit lane (two pixels, six bytes), then stitch the
// four six-byte lanes into three 8-byte words. SSE2 has no byte shuffle, so
// the stitching is done with lane shifts.
inline __m128i closeLaneGap(__m128i pixels) {
    const __m128i first = _mm_and_si128(pixels, constant(kConstants.lowDword));
    const __m128i second =
        _mm_and_si128(_mm_srli_epi64(pixels, 8), constant(kConstants.upperBytes));
    return _mm_or_si128(first, second);
}

inline void storeThreeBytePixels(uint8_t* d, __m128i c0, __m128i c1, __m128i c2) {
    const __m128i zero = _mm_setzero_si128();
    const __m128i c0c2 = _mm_packus_epi16(c0, c2);
    const __m128i c1z = _mm_packus_epi16(c1, zero);
    const __m128i bytes01 = _mm_unpacklo_epi8(c0c2, c1z);
    const __m128i bytes2z = _mm_unpackhi_epi8(c0c2, c1z);
    const __m128i a = closeLaneGap(_mm_unpacklo_epi16(bytes01, bytes2z)); // pixels 0-1 | 2-3
    const __m128i b = closeLaneGap(_mm_unpackhi_epi16(bytes01, bytes2z)); // pixels 4-5 | 6-7
    const __m128i aHigh = _mm_srli_si128(a, 8);
    const __m128i bHigh = _mm_srli_si128(b, 8);
    _mm_storel_epi64(reinterpret_cast<__m128i*>(d), _mm_or_si128(a, _mm_slli_epi64(aHigh, 48)));
    _mm_storel_epi64(reinterpret_cast<__m128i*>(d + 8),
                     _mm_or_si128(_mm_srli_epi64(aHigh, 16), _mm_slli_epi64(b, 32)));
    _mm_storel_epi64(reinterpret_cast<__m128i*>(d + 16),
                     _mm_or_si128(_mm_srli_epi64(b, 32), _mm_slli_epi64(bHigh, 16)));
}

template <typename Layout>
inline void kernelRow(const uint8_t* y, const uint8_t* u, const uint8_t* v, uint8_t* d,
                      uint32_t count) {
    const __m128i zero = _mm_setzero_si128();
    const __m128i k42 = constant(kConstants.luma42);
    const __m128i k103 = constant(kConstants.chroma103);
    const __m128i k100 = constant(kConstants.chroma100);
    const __m128i k48 = constant(kConstants.chroma48);
    const __m128i k16 = constant(kConstants.offset16);
    const __m128i k128 = constant(kConstants.offset128);
    for (uint32_t i = 0; i < count; i += 8) {
        const __m128i luma = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(y + i));
        // u0..u3 v0..v3, each doubled so that lanes 2k and 2k+1 share sample k.
        const __m128i chroma = _mm_unpacklo_epi32(load4(u + i / 2), load4(v + i / 2));
        const __m128i doubled = _mm_unpacklo_epi8(chroma, chroma);
        const __m128i yy = _mm_sub_epi16(_mm_unpacklo_epi8(luma, zero), k16);
        const __m128i uu = _mm_sub_epi16(_mm_unpacklo_epi8(doubled, zero), k128);
        const __m128i vv = _mm_sub_epi16(_mm_unpackhi_epi8(doubled, zero), k128);
        // 42 y' + 128 is common to all three; each sum stays within about +-29000.
        const __m128i base = _mm_add_epi16(_mm_mullo_epi16(yy, k42), k128);
        const __m128i rFraction = _mm_srai_epi16(_mm_sub_epi16(base, _mm_mullo_epi16(vv, k103)), 8);
        const __m128i gFraction = _mm_srai_epi16(
            _mm_add_epi16(_mm_sub_epi16(base, _mm_mullo_epi16(uu, k100)), _mm_mullo_epi16(vv, k48)),
            8);
        const __m128i bFraction = _mm_srai_epi16(_mm_add_epi16(base, _mm_slli_epi16(uu, 2)), 8);
        const __m128i r = _mm_add_epi16(_mm_add_epi16(yy, _mm_slli_epi16(vv, 1)), rFraction);
        const __m128i g = _mm_add_epi16(_mm_sub_epi16(yy, vv), gFraction);
        const __m128i b = _mm_add_epi16(_mm_add_epi16(yy, _mm_slli_epi16(uu, 1)), bFraction);
        uint8_t* out = d + size_t(i) * Layout::kBytesPerPixel;
        const __m128i c0 = colourAt<Layout>(0, r, g, b);
        const __m128i c1 = colourAt<Layout>(1, r, g, b);
        const __m128i c2 = colourAt<Layout>(2, r, g, b);
        if (Layout::kHasAlpha) {
            storeFourBytePixels<Layout>(out, c0, c1, c2);
        } else {
            storeThreeBytePixels(out, c0, c1, c2);
        }
    }
}

template <typename Layout>
uint32_t tailRow(const uint8_t* y, const uint8_t* u, const uint8_t* v, uint8_t* d,
                 uint32_t count) {
    if (y == nullptr || u == nullptr || v == nullptr) {
        return CONVERT_BAD_ARGUMENT;
    }
    convertRowScalar<Layout>(y, u, v, d, count);
    return CONVERT_OK;
}

using KernelFn = void (*)(const uint8_t*, const uint8_t*, const uint8_t*, uint8_t*, uint32_t);
using TailFn = uint32_t (*)(const uint8_t*, const uint8_t*, const uint8_t*, uint8_t*, uint32_t);

template <typename Layout, KernelFn Kernel, TailFn Tail>
uint32_t convertSse2(const uint8_t* y, const uint8_t* u, const uint8_t* v, uint8_t* destination,
                     uint16_t width, uint16_t height) {
    return walkPicture<Layout>(
        y, u, v, destination, width, height,
        [](const uint8_t* yr, const uint8_t* ur, const uint8_t* vr, uint8_t* dr, size_t count) {
            const size_t main = count - count % 8;
            if (main > 0) {
                Kernel(yr, ur, vr, dr, uint32_t(main));
            }
            Tail(yr + main, ur + main / 2, vr + main / 2, dr + main * Layout::kBytesPerPixel,
                 uint32_t(count - main));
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

uint32_t convertRgb24Sse2(const uint8_t* y, const uint8_t* u, const uint8_t* v,
                          uint8_t* destination, uint16_t width, uint16_t height) {
    return convertSse2<LayoutRgb24, kernelRgb24, tailRgb24>(y, u, v, destination, width, height);
}

uint32_t convertBgr24Sse2(const uint8_t* y, const uint8_t* u, const uint8_t* v,
                          uint8_t* destination, uint16_t width, uint16_t height) {
    return convertSse2<LayoutBgr24, kernelBgr24, tailBgr24>(y, u, v, destination, width, height);
}

uint32_t convertRgbaSse2(const uint8_t* y, const uint8_t* u, const uint8_t* v,
                         uint8_t* destination, uint16_t width, uint16_t height) {
    return convertSse2<LayoutRgba, kernelRgba, tailRgba>(y, u, v, destination, width, height);
}

uint32_t convertBgraSse2(const uint8_t* y, const uint8_t* u, const uint8_t* v,
                         uint8_t* destination, uint16_t width, uint16_t height) {
    return convertSse2<LayoutBgra, kernelBgra, tailBgra>(y, u, v, destination, width, height);
}

#endif // OSKELT_HAVE_SSE2

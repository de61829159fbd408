// The colour arithmetic, written once, and the four packed layouts as
// parameters of it. Internal to the converter files.
#ifndef OSKELT_CONVERT_PIXEL_LAYOUTS_H
#define OSKELT_CONVERT_PIXEL_LAYOUTS_H

#include <cstddef>
#include <cstdint>

#include "convert/ConvertTypes.h"

// Internal linkage on purpose: the files that include this header are built
// for different instruction sets (YuvAvx2.cpp with AVX2), and a shared inline
// definition could let the linker keep an AVX2 copy for the scalar and SSE2
// callers too. Each file keeps its own copy instead.
namespace oskelt {
namespace {

// A layout names the byte offset of each colour inside a pixel; four-byte
// layouts carry a constant 255 in byte 3 until an alpha picture replaces it.
template <int Bpp, int ROffset, int GOffset, int BOffset>
struct PackedLayout {
    static constexpr int kBytesPerPixel = Bpp;
    static constexpr int kR = ROffset;
    static constexpr int kG = GOffset;
    static constexpr int kB = BOffset;
    static constexpr bool kHasAlpha = Bpp == 4;
};

using LayoutRgb24 = PackedLayout<3, 0, 1, 2>;
using LayoutBgr24 = PackedLayout<3, 2, 1, 0>;
using LayoutRgba = PackedLayout<4, 0, 1, 2>;
using LayoutBgra = PackedLayout<4, 2, 1, 0>;

inline uint8_t clampToByte(int value) {
    return static_cast<uint8_t>(value < 0 ? 0 : (value > 255 ? 255 : value));
}

// BT.601 limited range in fixed point with eight fractional bits. The shifts
// are arithmetic, so negative sums stay negative and clamp to 0.
template <typename Layout>
inline void storeYuvPixel(int y, int u, int v, uint8_t* pixel) {
    const int yy = 298 * (y - 16) + 128;
    const int uu = u - 128;
    const int vv = v - 128;
    pixel[Layout::kR] = clampToByte((yy + 409 * vv) >> 8);
    pixel[Layout::kG] = clampToByte((yy - 100 * uu - 208 * vv) >> 8);
    pixel[Layout::kB] = clampToByte((yy + 516 * uu) >> 8);
    if (Layout::kHasAlpha) {
        pixel[3] = 255;
    }
}

// count pixels of one row; u and v point at the chroma sample of the first pixel.
template <typename Layout>
inline void convertRowScalar(const uint8_t* y, const uint8_t* u, const uint8_t* v,
                             uint8_t* destination, size_t count) {
    for (size_t x = 0; x < count; ++x) {
        storeYuvPixel<Layout>(y[x], u[x / 2], v[x / 2], destination + x * Layout::kBytesPerPixel);
    }
}

inline bool convertArgumentsValid(const uint8_t* y, const uint8_t* u, const uint8_t* v,
                                  const uint8_t* destination, uint16_t width, uint16_t height) {
    return y != nullptr && u != nullptr && v != nullptr && destination != nullptr && width != 0 &&
           height != 0;
}

// Walks a picture row by row. Two luma rows share one chroma row, so the
// chroma rows advance after every odd row only; this is the one place that
// knows it.
template <typename Layout, typename RowFn>
inline uint32_t walkPicture(const uint8_t* y, const uint8_t* u, const uint8_t* v,
                            uint8_t* destination, uint16_t width, uint16_t height, RowFn row) {
    if (!convertArgumentsValid(y, u, v, destination, width, height)) {
        return CONVERT_BAD_ARGUMENT;
    }
    const size_t w = width;
    const size_t chromaStride = (w + 1) / 2;
    const size_t rowBytes = w * Layout::kBytesPerPixel;
    for (uint32_t j = 0; j < height; ++j) {
        row(y, u, v, destination, w);
        y += w;
        destination += rowBytes;
        if (j & 1) {
            u += chromaStride;
            v += chromaStride;
        }
    }
    return CONVERT_OK;
}

} // namespace
} // namespace oskelt

#endif // OSKELT_CONVERT_PIXEL_LAYOUTS_H

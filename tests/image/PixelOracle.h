// Expected output bytes for a decoded frame, computed from the reference
// decoder's pictures with the format's equations written out here: BT.601
// limited range in 8.8 fixed point, alpha from the alpha picture's luma
// (thresholded at 128 for animated images with alpha), premultiplication
// as (c * a * 257) >> 16 except for opaque pixels.
#ifndef OSKELT_TESTS_IMAGE_PIXEL_ORACLE_H
#define OSKELT_TESTS_IMAGE_PIXEL_ORACLE_H

#include <algorithm>
#include <cstdint>
#include <vector>

#include <OskeltDec/OskeltDec.h>

#include "support/ImageFixtures.h"

namespace oracle {

inline uint8_t clamp255(int v) {
    return uint8_t(std::min(255, std::max(0, v)));
}

struct Rgb {
    uint8_t r, g, b;
};

inline Rgb bt601(int Y, int U, int V) {
    const int y = Y - 16, u = U - 128, v = V - 128;
    // Arithmetic shifts: negative sums round towards minus infinity.
    return {clamp255((298 * y + 409 * v + 128) >> 8),
            clamp255((298 * y - 100 * u - 208 * v + 128) >> 8),
            clamp255((298 * y + 516 * u + 128) >> 8)};
}

inline int bytesPerPixel(PixelFormat f) {
    return (f == RGB24 || f == BGR24) ? 3 : 4;
}

inline size_t outputSize(PixelFormat f, int w, int h) {
    if (f == I420) {
        const size_t ew = size_t(w + 1) / 2 * 2, eh = size_t(h + 1) / 2 * 2;
        return ew * eh * 3 / 2;
    }
    return size_t(bytesPerPixel(f)) * size_t(w) * size_t(h);
}

// The bytes a frame should give at the image's own size (width x height,
// the pictures being that size rounded up to even).
inline std::vector<uint8_t> expectedFrame(const oskelt_test::OracleFrame& frame, int imageType,
                                          PixelFormat format, int width, int height) {
    const oskelt_test::ReferencePicture& c = frame.colour;
    const int pw = c.width;
    std::vector<uint8_t> out(outputSize(format, width, height));
    if (format == I420) {
        const int ew = (width + 1) / 2 * 2, eh = (height + 1) / 2 * 2;
        size_t o = 0;
        for (int j = 0; j < eh; ++j)
            for (int x = 0; x < ew; ++x)
                out[o++] = c.y()[size_t(j) * pw + x];
        for (const uint8_t* plane : {c.u(), c.v()})
            for (int j = 0; j < eh / 2; ++j)
                for (int x = 0; x < ew / 2; ++x)
                    out[o++] = plane[size_t(j) * (pw / 2) + x];
        return out;
    }
    const bool hasAlpha = imageType == 1 || imageType == 2 || imageType == 4;
    const int bpp = bytesPerPixel(format);
    for (int j = 0; j < height; ++j) {
        for (int x = 0; x < width; ++x) {
            const size_t ci = size_t(j / 2) * (pw / 2) + x / 2;
            const Rgb rgb = bt601(c.y()[size_t(j) * pw + x], c.u()[ci], c.v()[ci]);
            int a = 255;
            if (hasAlpha && bpp == 4) {
                const int luma = frame.alpha.y()[size_t(j) * frame.alpha.width + x];
                a = imageType == 4 ? (luma >= 128 ? 255 : 0) : luma;
            }
            uint8_t px[4] = {rgb.r, rgb.g, rgb.b, uint8_t(a)};
            if (format == BGR24 || format == BGRA) {
                std::swap(px[0], px[2]);
            }
            if (format == RGBAPremultiplied && hasAlpha && a != 255) {
                for (int k = 0; k < 3; ++k)
                    px[k] = uint8_t((px[k] * a * 257) >> 16);
            }
            std::copy(px, px + bpp, out.begin() + (size_t(j) * width + x) * bpp);
        }
    }
    return out;
}

} // namespace oracle

#endif // OSKELT_TESTS_IMAGE_PIXEL_ORACLE_H

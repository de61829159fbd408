/*
 * Plans the sizes at which an image is coded and converts its RGBA pixels into the planes of a
 * coded picture. planPictures derives the visible size, the coded size and the block size;
 * colourPicture and alphaPicture take that layout, size the output planes with allocate and read
 * the source through pixelAt, so both pad in the same way. Given the same layout, they fill planes
 * of equal size.
 */
#include "oskelt/PictureLayout.h"

#include <algorithm>

namespace tool {

namespace {

constexpr int32_t kMinCodedSide = 64;
constexpr int32_t kSmallCtu = 32;
constexpr int32_t kLargeCtuFrom = 128;

int32_t even(int32_t v) {
    return v + (v & 1);
}

// Layouts from planPictures have even sides, so a chroma plane, half as wide and half as high, is
// exactly a quarter of the luma plane.
void allocate(const PictureLayout& layout, YuvPicture& out) {
    out.width = layout.codedWidth;
    out.height = layout.codedHeight;
    const size_t luma = size_t(out.width) * size_t(out.height);
    out.y.resize(luma);
    out.u.resize(luma / 4);
    out.v.resize(luma / 4);
}

// The source pixel that a coded position shows: edges repeat outwards.
const uint8_t* pixelAt(const uint8_t* rgba, const PictureLayout& layout, int32_t x, int32_t y) {
    const int32_t sx = std::min(x, layout.width - 1);
    const int32_t sy = std::min(y, layout.height - 1);
    return rgba + (size_t(sy) * size_t(layout.width) + size_t(sx)) * 4;
}

uint8_t clampByte(int32_t v) {
    return uint8_t(std::clamp(v, 0, 255));
}

// BT.601 with 16 fractional bits: Y = 16 + (65.481 R + 128.553 G + 24.966 B) / 255,
// Cb = 128 + (-37.797 R - 74.203 G + 112 B) / 255, Cr = 128 + (112 R - 93.786 G - 18.214 B) / 255.
uint8_t lumaOf(int32_t r, int32_t g, int32_t b) {
    // 32768 is half of 1 << 16 and rounds to nearest. White sums to 15433764, which shifts down to
    // 235; black gives 16.
    return clampByte((16829 * r + 33039 * g + 6416 * b + (16 << 16) + 32768) >> 16);
}

// Chroma from the sum of four pixels' components (so divided by 4 more).
uint8_t cbOf(int32_t r4, int32_t g4, int32_t b4) {
    // The three weights add up to zero, so a grey gives exactly 128. With four pixels in each sum
    // the shift is 18, which makes the offset 128 << 18, written here as 512 << 16.
    return clampByte((-9714 * r4 - 19070 * g4 + 28784 * b4 + (512 << 16) + 131072) >> 18);
}

uint8_t crOf(int32_t r4, int32_t g4, int32_t b4) {
    return clampByte((28784 * r4 - 24103 * g4 - 4681 * b4 + (512 << 16) + 131072) >> 18);
}

} // namespace

PictureLayout planPictures(int32_t width, int32_t height) {
    PictureLayout l;
    l.width = width;
    l.height = height;
    l.visibleWidth = even(width);
    l.visibleHeight = even(height);
    l.codedWidth = std::max(l.visibleWidth, kMinCodedSide);
    l.codedHeight = std::max(l.visibleHeight, kMinCodedSide);
    // The shorter coded side decides: 1000x100 gets 32-sample blocks, 128x128 gets 64. A 33x200
    // image is visible at 34x200 and coded at 64x200.
    l.ctuSize = std::min(l.codedWidth, l.codedHeight) < kLargeCtuFrom ? kSmallCtu : 64;
    return l;
}

void colourPicture(const uint8_t* rgba, const PictureLayout& layout, YuvPicture& out) {
    allocate(layout, out);
    const int32_t w = out.width;
    for (int32_t y = 0; y < out.height; ++y) {
        for (int32_t x = 0; x < w; ++x) {
            const uint8_t* p = pixelAt(rgba, layout, x, y);
            out.y[size_t(y) * size_t(w) + size_t(x)] = lumaOf(p[0], p[1], p[2]);
        }
    }
    for (int32_t cy = 0; cy < out.height / 2; ++cy) {
        for (int32_t cx = 0; cx < w / 2; ++cx) {
            int32_t sum[3] = {0, 0, 0};
            for (int32_t dy = 0; dy < 2; ++dy) {
                for (int32_t dx = 0; dx < 2; ++dx) {
                    // At an odd right edge both columns of the block read the last one: with width
                    // 33, cx = 16 asks for x = 32 and 33 and gets 32 twice.
                    const uint8_t* p = pixelAt(rgba, layout, 2 * cx + dx, 2 * cy + dy);
                    for (int c = 0; c < 3; ++c) {
                        sum[c] += p[c];
                    }
                }
            }
            const size_t at = size_t(cy) * size_t(w / 2) + size_t(cx);
            out.u[at] = cbOf(sum[0], sum[1], sum[2]);
            out.v[at] = crOf(sum[0], sum[1], sum[2]);
        }
    }
}

void alphaPicture(const uint8_t* rgba, const PictureLayout& layout, YuvPicture& out) {
    allocate(layout, out);
    const int32_t w = out.width;
    for (int32_t y = 0; y < out.height; ++y) {
        for (int32_t x = 0; x < w; ++x) {
            out.y[size_t(y) * size_t(w) + size_t(x)] = pixelAt(rgba, layout, x, y)[3];
        }
    }
    std::fill(out.u.begin(), out.u.end(), uint8_t(128));
    std::fill(out.v.begin(), out.v.end(), uint8_t(128));
}

} // namespace tool

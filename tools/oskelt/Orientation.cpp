#include "oskelt/Orientation.h"

#include <cstring>

namespace tool {

namespace {

// A 16.16 factor as -1, 0 or 1; 2 when it is none of them.
int unitOf(int32_t v) {
    constexpr int32_t kOne = 1 << 16;
    constexpr int32_t kSlack = kOne / 64;
    if (v > kOne - kSlack && v < kOne + kSlack) {
        return 1;
    }
    if (v < -kOne + kSlack && v > -kOne - kSlack) {
        return -1;
    }
    return v > -kSlack && v < kSlack ? 0 : 2;
}

} // namespace

Orientation orientationOf(const int32_t* m) {
    // FFmpeg's layout: x' = m[0] x + m[3] y + m[6], y' = m[1] x + m[4] y + m[7].
    Orientation o;
    o.a = unitOf(m[0]);
    o.b = unitOf(m[1]);
    o.c = unitOf(m[3]);
    o.d = unitOf(m[4]);
    const bool quarterTurnOrMirror = o.a != 2 && o.b != 2 && o.c != 2 && o.d != 2 &&
                                     ((o.a != 0 && o.d != 0 && o.b == 0 && o.c == 0) ||
                                      (o.a == 0 && o.d == 0 && o.b != 0 && o.c != 0));
    return quarterTurnOrMirror ? o : Orientation{};
}

void applyOrientation(const Orientation& o, const std::vector<uint8_t>& src, int32_t width,
                      int32_t height, std::vector<uint8_t>& dst) {
    const int32_t outW = o.swapsSides() ? height : width;
    const int32_t outH = o.swapsSides() ? width : height;
    dst.resize(size_t(outW) * size_t(outH) * 4);
    // In doubled coordinates about the centre, so that halves stay whole:
    // the inverse of the orthogonal matrix is its transpose.
    for (int32_t y = 0; y < outH; ++y) {
        const int64_t yc = 2 * int64_t(y) - (outH - 1);
        for (int32_t x = 0; x < outW; ++x) {
            const int64_t xc = 2 * int64_t(x) - (outW - 1);
            const int64_t sx = (o.a * xc + o.b * yc + (width - 1)) / 2;
            const int64_t sy = (o.c * xc + o.d * yc + (height - 1)) / 2;
            std::memcpy(&dst[(size_t(y) * size_t(outW) + size_t(x)) * 4],
                        &src[(size_t(sy) * size_t(width) + size_t(sx)) * 4], 4);
        }
    }
}

} // namespace tool

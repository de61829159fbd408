// Turning and mirroring pictures as a source's display matrix (or the EXIF
// orientation FFmpeg turns into one) asks, so that they are coded upright.
#ifndef OSKELT_TOOL_ORIENTATION_H
#define OSKELT_TOOL_ORIENTATION_H

#include <cstdint>
#include <vector>

namespace tool {

// Where a source pixel is shown: x' = a x + c y, y' = b x + d y about the
// picture's centre, each factor -1, 0 or 1 (quarter turns and mirrors).
struct Orientation {
    int a = 1;
    int b = 0;
    int c = 0;
    int d = 1;
    bool identity() const { return a == 1 && b == 0 && c == 0 && d == 1; }
    bool swapsSides() const { return a == 0; }
};

// From FFmpeg's 3x3 display matrix (16.16 fixed point); anything that is
// not a quarter turn or mirror gives the identity.
Orientation orientationOf(const int32_t* displayMatrix);

// Writes the turned picture of the RGBA `width` x `height` picture `src`
// into `dst` (whose sides are swapped when swapsSides()).
void applyOrientation(const Orientation& o, const std::vector<uint8_t>& src, int32_t width,
                      int32_t height, std::vector<uint8_t>& dst);

} // namespace tool

#endif // OSKELT_TOOL_ORIENTATION_H

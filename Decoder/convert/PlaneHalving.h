// Halving a picture by 2x2 box averages: the cheap first passes of a large
// reduction, so that the resampler's wide filter only ever sees a picture at
// most four times the target's size in each direction.
#ifndef OSKELT_CONVERT_PLANE_HALVING_H
#define OSKELT_CONVERT_PLANE_HALVING_H

#include <cstddef>
#include <cstdint>

namespace oskelt {

// A plane of width x height samples, rows `stride` bytes apart.
struct PlaneView {
    const uint8_t* data;
    size_t stride;
    size_t width;
    size_t height;
};

// Writes the ceil(width/2) x ceil(height/2) plane whose sample (x, j) is the
// rounded mean (a + b + c + d + 2) >> 2 of source samples (2x, 2j),
// (2x+1, 2j), (2x, 2j+1) and (2x+1, 2j+1); an odd last column or row counts
// its own samples twice, so nothing outside the plane is read. Rows of the
// target are `targetStride` bytes apart.
void halvePlane(const PlaneView& source, uint8_t* target, size_t targetStride);

// How many halvings a width x height picture takes on its way to
// targetWidth x targetHeight: as long as the halved picture stays at least
// twice the target in both directions and both sides are multiples of 4, so
// that luma and chroma halve exactly and stay aligned. (An odd chroma side
// would halve to one reaching half a sample beyond its luma, which shows as
// a shift of the colour at the far edge.)
int halvingsFor(int64_t width, int64_t height, int64_t targetWidth, int64_t targetHeight);

} // namespace oskelt

#endif // OSKELT_CONVERT_PLANE_HALVING_H

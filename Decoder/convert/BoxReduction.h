// Shrinking a plane by box averages over blocks of 2^k x 2^k samples: the
// cheap first pass of a large reduction, read straight from the decoder's
// planes, so that the resampler's wide filter only sees a picture at most
// three times the target's size in each direction.
#ifndef OSKELT_CONVERT_BOX_REDUCTION_H
#define OSKELT_CONVERT_BOX_REDUCTION_H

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

// Largest block side the reduction takes in one pass: a block's sum stays
// in 16 bits (255 x 256). Further reduction is the resampler's.
constexpr int kMaxBoxLog2 = 4;

// Writes the (width >> log2Box) x (height >> log2Box) plane whose sample
// (x, j) is the mean of the source block of side 2^log2Box at
// (x << log2Box, j << log2Box), rounded half up. Source sides must be
// multiples of the block side (no partial blocks); 1 <= log2Box <=
// kMaxBoxLog2. Target rows are `targetStride` bytes apart. False (nothing
// written) for arguments outside that or when the row of sums cannot be
// allocated.
bool boxReducePlane(const PlaneView& source, int log2Box, uint8_t* target, size_t targetStride);

// log2 of the block side a width x height picture is box-reduced by on its
// way to targetWidth x targetHeight: the largest k (at most kMaxBoxLog2) for
// which the reduced picture is still at least 1.5 times the target in both
// directions (the resampler's filter does the last reduction of 1.5 to 3, as
// it does the whole of a small one) and both sides are
// multiples of 2^(k+1), so that the chroma planes (half the size) reduce by
// the same blocks and stay aligned with the luma. 0: none.
int boxLog2For(int64_t width, int64_t height, int64_t targetWidth, int64_t targetHeight);

} // namespace oskelt

#endif // OSKELT_CONVERT_BOX_REDUCTION_H

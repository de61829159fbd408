// Resampling a decoded picture to the size a caller asked for.
#ifndef OSKELT_CONVERT_PICTURE_SCALER_H
#define OSKELT_CONVERT_PICTURE_SCALER_H

#include <cstdint>
#include <memory>

#include "base/BandRunner.h"
#include "base/Result.h"
#include "convert/PlanarPicture.h"

namespace oskelt {

struct ScaledPicture {
    std::unique_ptr<uint8_t[]> block; // owns the planes of `picture`
    PlanarPicture picture{};
};

// Fills a planar block of targetWidth x targetHeight, each side rounded up to
// even (the rounding column and row repeat the last ones), from the part of
// `picture` that shows an imageWidth x imageHeight image. A picture smaller
// than the image covers only its share of the target; the rest is black.
// Sides are 1 to 65534. On failure nothing is kept: kUnsupported for sizes
// outside that range or that the scaler refuses, kOutOfMemory when memory ran
// out. With a runner of several threads the box pass of a large reduction
// runs in bands of rows on them, with the same result.
Result scalePicture(const PlanarPicture& picture, int32_t imageWidth, int32_t imageHeight,
                    int32_t targetWidth, int32_t targetHeight, ScaledPicture* scaled,
                    BandRunner* runner = nullptr);

} // namespace oskelt

#endif // OSKELT_CONVERT_PICTURE_SCALER_H

// I420 output: the planes are copied, never converted.
#include <algorithm>
#include <cstring>

#include "convert/OutputDispatch.h"
#include "convert/OutputGeometry.h"
#include "convert/PlanarPicture.h"

namespace oskelt {

namespace {

// rows x columns of a plane with `stride` into a plane of targetRows x
// targetColumns whose rows lie targetStride apart; what the source does not
// cover gets `fill`.
void copyPlane(const uint8_t* source, size_t stride, size_t rows, size_t columns, uint8_t* target,
               size_t targetRows, size_t targetColumns, size_t targetStride, uint8_t fill) {
    for (size_t r = 0; r < targetRows; ++r) {
        uint8_t* row = target + r * targetStride;
        size_t copied = 0;
        if (r < rows) {
            copied = columns;
            std::memcpy(row, source + r * stride, copied);
        }
        std::memset(row + copied, fill, targetColumns - copied);
    }
}

} // namespace

Result copyI420(const OutputRequest& request, const PlanarPicture& picture, uint8_t* destination) {
    const uint8_t* y = picture.y;
    const uint8_t* u = picture.u;
    const uint8_t* v = picture.v;
    const int32_t width = picture.width;
    const int32_t height = picture.height;
    if (destination == nullptr || y == nullptr || u == nullptr || v == nullptr ||
        !requestSideValid(request.requestedWidth) || !requestSideValid(request.requestedHeight) ||
        !pictureSideValid(width) || !pictureSideValid(height)) {
        return Result::kDecodeFailed;
    }
    const size_t w = size_t(roundUpEven(request.requestedWidth));
    const size_t h = size_t(roundUpEven(request.requestedHeight));
    if (!fitsInMemory(uint64_t(w) * h, 2)) {
        return Result::kDecodeFailed;
    }
    const size_t lumaSize = w * h;
    // The caller's Y rows lie `stride` apart, its U and V rows stride / 2.
    const size_t stride = request.stride != 0 ? request.stride : w;
    uint8_t* targetU = destination + stride * h;
    uint8_t* targetV = targetU + stride / 2 * (h / 2);
    if (size_t(width) == w && size_t(height) >= h && rowsPacked(picture) && stride == w) {
        std::memcpy(destination, y, lumaSize);
        std::memcpy(targetU, u, lumaSize / 4);
        std::memcpy(targetV, v, lumaSize / 4);
        return Result::kOk;
    }
    // The picture's own row strides; only its top-left part that the request
    // covers is read.
    const size_t rows = std::min(size_t(height), h);
    const size_t columns = std::min(size_t(width), w);
    copyPlane(y, lumaStride(picture), rows, columns, destination, h, w, stride, kBlackLuma);
    copyPlane(u, chromaStrideU(picture), rows / 2, columns / 2, targetU, h / 2, w / 2, stride / 2,
              kNeutralChroma);
    copyPlane(v, chromaStrideV(picture), rows / 2, columns / 2, targetV, h / 2, w / 2, stride / 2,
              kNeutralChroma);
    return Result::kOk;
}

} // namespace oskelt

#include "convert/OutputDispatch.h"

#include <OskeltDec/OskeltDec.h>

#include "convert/OutputGeometry.h"
#include "convert/PictureScaler.h"

namespace oskelt {

namespace {

bool hasLayout(int32_t format) {
    switch (format) {
    case I420:
    case RGB24:
    case BGR24:
    case RGBA:
    case BGRA:
    case RGBAPremultiplied:
        return true;
    default:
        return false;
    }
}

bool hasAlphaByte(int32_t format) {
    return format == RGBA || format == BGRA || format == RGBAPremultiplied;
}

} // namespace

Result outputPicture(const OutputRequest& request, const ConverterTable& table, bool isAlphaPicture,
                     const uint8_t* y, const uint8_t* u, const uint8_t* v, int32_t width,
                     int32_t height) {
    return outputPicture(request, table, isAlphaPicture, PlanarPicture{y, u, v, width, height});
}

Result outputPicture(const OutputRequest& request, const ConverterTable& table, bool isAlphaPicture,
                     const PlanarPicture& picture, BandRunner* runner) {
    const uint8_t* y = picture.y;
    const uint8_t* u = picture.u;
    const uint8_t* v = picture.v;
    const int32_t width = picture.width;
    const int32_t height = picture.height;
    const int32_t format = request.format;
    if (!hasLayout(format) || (isAlphaPicture && !hasAlphaByte(format))) {
        return Result::kOk; // this picture has no share of the layout
    }
    if (!requestSideValid(request.requestedWidth) || !requestSideValid(request.requestedHeight) ||
        width > kMaxOutputSide || height > kMaxOutputSide) {
        return Result::kUnsupported;
    }
    if (request.buffer == nullptr || y == nullptr || u == nullptr || v == nullptr ||
        !pictureSideValid(width) || !pictureSideValid(height)) {
        return Result::kDecodeFailed;
    }
    PlanarPicture source = picture;
    ScaledPicture scaled;
    if (request.requestedWidth != request.imageWidth ||
        request.requestedHeight != request.imageHeight) {
        const Result resampled =
            scalePicture(source, request.imageWidth, request.imageHeight, request.requestedWidth,
                         request.requestedHeight, &scaled, runner);
        if (resampled != Result::kOk) {
            return resampled;
        }
        source = scaled.picture;
    }
    return format == I420 ? copyI420(request, source, request.buffer)
                          : convertPackedInBands(request, table, isAlphaPicture, source,
                                                 request.buffer, runner);
}

} // namespace oskelt

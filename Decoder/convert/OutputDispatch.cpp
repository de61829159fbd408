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

int outputPicture(const OutputRequest& request, const ConverterTable& table, bool isAlphaPicture,
                  const uint8_t* y, const uint8_t* u, const uint8_t* v, int32_t width,
                  int32_t height) {
    const int32_t format = request.format;
    if (!hasLayout(format) || (isAlphaPicture && !hasAlphaByte(format))) {
        return 0;
    }
    if (request.buffer == nullptr || y == nullptr || u == nullptr || v == nullptr ||
        !requestSideValid(request.requestedWidth) || !requestSideValid(request.requestedHeight) ||
        !pictureSideValid(width) || !pictureSideValid(height)) {
        return 0;
    }
    PlanarPicture source{y, u, v, width, height};
    ScaledPicture scaled;
    if (request.requestedWidth != request.imageWidth ||
        request.requestedHeight != request.imageHeight) {
        if (!scalePicture(source, request.imageWidth, request.imageHeight,
                          request.requestedWidth, request.requestedHeight, &scaled)) {
            return 0;
        }
        source = scaled.picture;
    }
    if (format == I420) {
        copyI420(request, source.y, source.u, source.v, source.width, source.height,
                 request.buffer);
    } else {
        convertPacked(request, table, isAlphaPicture, source.y, source.u, source.v, source.width,
                      source.height, request.buffer);
    }
    return 0;
}

} // namespace oskelt

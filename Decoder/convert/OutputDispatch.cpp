/*
 * Routes one decoded picture into the caller's buffer and works out how large that buffer must be.
 * A request passes through cheap refusals first, then an optional resample, then either the I420
 * copy or the packed conversion. The size check is separate: outputPicture knows the stride but
 * not the buffer's size, so it cannot detect a short buffer itself.
 */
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

// convertPacked calls this with width 1 to get the bytes per pixel and refuses a format that
// yields 0.
size_t packedRowBytes(int32_t format, int32_t width) {
    switch (format) {
    case RGB24:
    case BGR24:
        return size_t(width) * 3;
    case RGBA:
    case BGRA:
    case RGBAPremultiplied:
        return size_t(width) * 4;
    default:
        return 0;
    }
}

Result checkDestination(int32_t format, int32_t width, int32_t height, size_t stride, size_t size) {
    if (!hasLayout(format)) {
        return Result::kOk;
    }
    const uint64_t h = uint64_t(format == I420 ? roundUpEven(height) : height);
    const uint64_t rowBytes =
        format == I420 ? uint64_t(roundUpEven(width)) : packedRowBytes(format, width);
    const uint64_t rowStep = stride != 0 ? uint64_t(stride) : rowBytes;
    // Chroma rows lie rowStep / 2 apart, so an odd I420 step cannot be halved exactly. The
    // division bounds rowStep * h to half the 64-bit range, which leaves room for the I420 sum of
    // about 1.5 times that.
    if (rowStep < rowBytes || (format == I420 && (rowStep & 1) != 0) ||
        rowStep > (UINT64_MAX / 2) / h) {
        return Result::kInvalidRequest;
    }
    // The last row of each plane needs only its own bytes, not a whole step.
    uint64_t needed = rowStep * (h - 1) + rowBytes;
    if (format == I420) {
        // Y and U count whole steps and only V's last row is cut short. A 5 x 3 image rounds to 6
        // x 4; with stride 8 it needs 32 + 8 + 4 + 3 = 47 bytes.
        needed = rowStep * h + rowStep / 2 * (h / 2) + rowStep / 2 * (h / 2 - 1) + rowBytes / 2;
    }
    return needed <= uint64_t(size) ? Result::kOk : Result::kInvalidRequest;
}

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
    // Must precede the next check, which would report an oversized picture side as kDecodeFailed
    // instead of kUnsupported.
    if (!requestSideValid(request.requestedWidth) || !requestSideValid(request.requestedHeight) ||
        width > kMaxOutputSide || height > kMaxOutputSide) {
        return Result::kUnsupported;
    }
    if (request.buffer == nullptr || y == nullptr || u == nullptr || v == nullptr ||
        !pictureSideValid(width) || !pictureSideValid(height)) {
        return Result::kDecodeFailed;
    }
    PlanarPicture source = picture;
    // Owns the planes that source points to after scaling, so it has to live until the conversion
    // returns.
    ScaledPicture scaled;
    // Compares with the image's size, not the picture's: a 101-pixel-wide image decoded as 102 is
    // cropped later, not resampled.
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

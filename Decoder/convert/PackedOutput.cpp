// Packed output: one converter call per picture, straight into the caller's
// buffer when the picture has the requested width, else through a crop buffer
// of the picture's width (odd image sides decode one pixel larger).
#include <algorithm>
#include <cstring>
#include <memory>
#include <new>

#include <OskeltDec/OskeltDec.h>

#include "convert/OutputDispatch.h"
#include "convert/OutputGeometry.h"

namespace oskelt {

int packedPixelBytes(int32_t format) {
    switch (format) {
    case RGB24:
    case BGR24:
        return 3;
    case RGBA:
    case BGRA:
    case RGBAPremultiplied:
        return 4;
    default:
        return 0;
    }
}

namespace {

// Black, and opaque where there is an alpha byte.
void fillBlack(uint8_t* pixels, size_t count, int bpp) {
    std::memset(pixels, 0, count * size_t(bpp));
    if (bpp == 4) {
        for (size_t i = 0; i < count; ++i) {
            pixels[4 * i + 3] = 255;
        }
    }
}

struct CropGeometry {
    size_t cropWidth;   // pixels per crop row
    size_t targetWidth; // pixels per caller row
    size_t targetHeight;
    size_t targetStride; // bytes from one caller row to the next
    size_t rows;         // rows the crop covers
    size_t columns;      // pixels per row the crop covers
};

void copyColourRows(const uint8_t* crop, uint8_t* target, const CropGeometry& g, int bpp) {
    const size_t b = size_t(bpp);
    for (size_t r = 0; r < g.targetHeight; ++r) {
        uint8_t* row = target + r * g.targetStride;
        size_t copied = 0;
        if (r < g.rows) {
            copied = g.columns;
            std::memcpy(row, crop + r * g.cropWidth * b, copied * b);
        }
        fillBlack(row + copied * b, g.targetWidth - copied, bpp);
    }
}

// The colour picture already wrote bytes 0 to 2; only alpha bytes move.
void copyAlphaBytes(const uint8_t* crop, uint8_t* target, const CropGeometry& g) {
    for (size_t r = 0; r < g.rows; ++r) {
        const uint8_t* from = crop + r * g.cropWidth * 4 + 3;
        uint8_t* to = target + r * g.targetStride + 3;
        for (size_t x = 0; x < g.columns; ++x) {
            to[4 * x] = from[4 * x];
        }
    }
}

// The first `rows` rows of the picture into pixel rows `destinationStride`
// bytes apart: one converter call when both sides' rows are packed, else one
// a row (a row of one picture row and its chroma row is a whole picture to a
// converter).
Result convertRows(ConvertFn convert, const PlanarPicture& picture, int32_t rows, int bpp,
                   uint8_t* destination, size_t destinationStride) {
    const uint16_t width = uint16_t(picture.width);
    const size_t rowBytes = size_t(width) * size_t(bpp);
    if (rowsPacked(picture) && destinationStride == rowBytes) {
        return fromConverterWord(
            convert(picture.y, picture.u, picture.v, destination, width, uint16_t(rows)));
    }
    const size_t strideY = lumaStride(picture);
    const size_t strideU = chromaStrideU(picture);
    const size_t strideV = chromaStrideV(picture);
    for (int32_t j = 0; j < rows; ++j) {
        const size_t chromaRow = size_t(j / 2);
        const Result converted = fromConverterWord(
            convert(picture.y + size_t(j) * strideY, picture.u + chromaRow * strideU,
                    picture.v + chromaRow * strideV, destination + size_t(j) * destinationStride,
                    width, 1));
        if (converted != Result::kOk) {
            return converted;
        }
    }
    return Result::kOk;
}

// Premultiplies the frame in place, one call for packed rows, else a row at
// a time so that the bytes between rows stay as they were.
Result premultiplyRows(PremultiplyFn premultiply, uint8_t* destination, int32_t width,
                       int32_t height, size_t stride) {
    if (stride == size_t(width) * 4) {
        return fromConverterWord(premultiply(destination, uint16_t(width), uint16_t(height)));
    }
    for (int32_t r = 0; r < height; ++r) {
        const Result done =
            fromConverterWord(premultiply(destination + size_t(r) * stride, uint16_t(width), 1));
        if (done != Result::kOk) {
            return done;
        }
    }
    return Result::kOk;
}

} // namespace

Result convertPacked(const OutputRequest& request, const ConverterTable& table, bool isAlphaPicture,
                     const PlanarPicture& picture, uint8_t* destination) {
    const int32_t width = picture.width;
    const int32_t height = picture.height;
    const int32_t format = request.format;
    const int bpp = int(packedRowBytes(format, 1));
    const ConvertFn convert = converterFor(table, format, isAlphaPicture);
    const int32_t targetWidth = request.requestedWidth;
    const int32_t targetHeight = request.requestedHeight;
    if (bpp == 0 || convert == nullptr || destination == nullptr ||
        !requestSideValid(targetWidth) || !requestSideValid(targetHeight) ||
        !pictureSideValid(width) || !pictureSideValid(height) ||
        !fitsInMemory(uint64_t(targetWidth) * uint64_t(targetHeight), 4)) {
        return Result::kDecodeFailed;
    }
    const size_t targetStride =
        request.stride != 0 ? request.stride : packedRowBytes(format, targetWidth);
    // A picture of the requested width whose top rows cover the request
    // converts straight into the caller's rows.
    if (width == targetWidth && height >= targetHeight && (targetHeight & 1) == 0) {
        const Result converted =
            convertRows(convert, picture, targetHeight, bpp, destination, targetStride);
        if (converted != Result::kOk) {
            return converted;
        }
    } else {
        // Rows below the request are not converted; the row count stays even
        // so that the chroma rows still pair up.
        const int32_t convertedRows = std::min(height, roundUpEven(targetHeight));
        const uint64_t cropPixels = uint64_t(width) * uint64_t(convertedRows);
        if (!fitsInMemory(cropPixels, 4)) {
            return Result::kDecodeFailed;
        }
        std::unique_ptr<uint8_t[]> crop(new (std::nothrow) uint8_t[size_t(cropPixels) * bpp]);
        if (!crop) {
            return Result::kOutOfMemory;
        }
        const Result converted = convertRows(convert, picture, convertedRows, bpp, crop.get(),
                                             size_t(width) * size_t(bpp));
        if (converted != Result::kOk) {
            return converted;
        }
        const CropGeometry geometry{size_t(width),
                                    size_t(targetWidth),
                                    size_t(targetHeight),
                                    targetStride,
                                    size_t(std::min(height, targetHeight)),
                                    size_t(std::min(width, targetWidth))};
        if (isAlphaPicture) {
            copyAlphaBytes(crop.get(), destination, geometry);
        } else {
            copyColourRows(crop.get(), destination, geometry, bpp);
        }
    }
    if (format == RGBAPremultiplied && isAlphaPicture && table.premultiply != nullptr) {
        return premultiplyRows(table.premultiply, destination, targetWidth, targetHeight,
                               targetStride);
    }
    return Result::kOk;
}

} // namespace oskelt

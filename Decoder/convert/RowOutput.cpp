/*
 * Turns one decoded picture into packed rows and pushes them through a callback, using a single
 * temporary buffer that is freed on return. When the request is the image at its own size, each
 * band is converted into that buffer and delivered before the next overwrites it. Otherwise
 * outputPicture fills a full frame, which deliverRows then slices. The first failed conversion or
 * nonzero sink answer ends the work, so rows already delivered stay delivered.
 */
#include "convert/RowOutput.h"

#include <algorithm>
#include <memory>
#include <new>

#include "convert/OutputGeometry.h"

namespace oskelt {

// A height of 0 or less makes no sink call and gives kOk.
Result deliverRows(const uint8_t* frame, size_t rowBytes, int32_t height, const RowSink& sink) {
    for (int32_t top = 0; top < height; top += kRowBandRows) {
        const int32_t rows = std::min(kRowBandRows, height - top);
        if (sink.deliver(sink.user, frame + size_t(top) * rowBytes, top, rows) != 0) {
            return Result::kInvalidRequest;
        }
    }
    return Result::kOk;
}

Result outputPictureRows(const OutputRequest& request, const ConverterTable& table,
                         const PlanarPicture& picture, const RowSink& sink) {
    const int32_t width = request.requestedWidth;
    const int32_t height = request.requestedHeight;
    const size_t rowBytes = packedRowBytes(request.format, width);
    // Tested before the sides, so such a format gives kOk even with an invalid size.
    if (rowBytes == 0) {
        return Result::kOk; // no packed layout: nothing to hand out
    }
    if (!requestSideValid(width) || !requestSideValid(height) || picture.width > kMaxOutputSide ||
        picture.height > kMaxOutputSide) {
        return Result::kUnsupported;
    }
    // The picture may exceed the request, as when an odd image height of 135 is decoded as 136
    // rows.
    const bool covers = width == request.imageWidth && height == request.imageHeight &&
                        picture.width >= width && picture.height >= height;
    const size_t bandRows = covers ? size_t(kRowBandRows) : size_t(height);
    std::unique_ptr<uint8_t[]> buffer(new (std::nothrow) uint8_t[rowBytes * bandRows]);
    if (!buffer) {
        return Result::kOutOfMemory;
    }
    OutputRequest whole = request;
    whole.buffer = buffer.get();
    // deliverRows steps by rowBytes, so the frame must have no gaps between rows.
    whole.stride = 0;
    if (!covers) {
        const Result written = outputPicture(whole, table, false, picture);
        return written != Result::kOk ? written : deliverRows(buffer.get(), rowBytes, height, sink);
    }
    // Must precede the loop, which offsets these pointers.
    if (picture.y == nullptr || picture.u == nullptr || picture.v == nullptr ||
        !pictureSideValid(picture.width) || !pictureSideValid(picture.height)) {
        return Result::kDecodeFailed;
    }
    // Bands start on even rows, so each converts to the bytes of those rows
    // in one call over the whole picture; a band of an odd count (the last
    // one of an odd height) converts one picture row more and keeps its own.
    for (int32_t top = 0; top < height; top += kRowBandRows) {
        // Height 135 gives bands of 64, 64 and 7 rows; the last converts from 8 picture rows.
        const int32_t rows = std::min(kRowBandRows, height - top);
        OutputRequest band = whole;
        band.requestedHeight = rows;
        PlanarPicture part = picture;
        part.y = picture.y + size_t(top) * lumaStride(picture);
        // top is a multiple of 64, so the halving is exact.
        part.u = picture.u + size_t(top / 2) * chromaStrideU(picture);
        part.v = picture.v + size_t(top / 2) * chromaStrideV(picture);
        part.height = roundUpEven(rows);
        const Result converted = convertPacked(band, table, false, part, buffer.get());
        if (converted != Result::kOk) {
            return converted;
        }
        if (sink.deliver(sink.user, buffer.get(), top, rows) != 0) {
            return Result::kInvalidRequest;
        }
    }
    return Result::kOk;
}

} // namespace oskelt

// Delivery of one decoded picture into the caller's buffer in the layout the
// caller asked for.
#ifndef OSKELT_CONVERT_OUTPUT_DISPATCH_H
#define OSKELT_CONVERT_OUTPUT_DISPATCH_H

#include <cstddef>
#include <cstdint>

#include "base/BandRunner.h"
#include "base/Result.h"
#include "convert/ConverterTable.h"
#include "convert/PlanarPicture.h"

// What the image decoder knows about the current request.
namespace oskelt {

struct OutputRequest {
    int32_t imageWidth; // the image's size from its header
    int32_t imageHeight;
    int32_t requestedWidth; // the caller's OutputImage
    int32_t requestedHeight;
    int32_t format; // PixelFormat
    uint8_t* buffer;
    // Bytes from one row's start to the next row's in the caller's buffer (for
    // I420 the Y plane's; U and V rows lie stride / 2 apart); 0: rows packed.
    // Bytes between a row's end and the next row are never written.
    size_t stride = 0;
};

// The bytes one row of `width` pixels of a packed `format` takes; 0 for
// I420 and formats without a layout.
size_t packedRowBytes(int32_t format, int32_t width);

// Whether a buffer of `size` bytes with rows `stride` apart (0: packed)
// holds `format` at width x height: kOk, or kInvalidRequest for a stride
// below a row's bytes (odd for I420) or a buffer too small. A format without
// a layout needs nothing. The sides must be 1 to kMaxOutputSide.
Result checkDestination(int32_t format, int32_t width, int32_t height, size_t stride, size_t size);

// Largest side any picture or request may have: the converters count pixels
// in 16 bits and odd sides are rounded up to even. Larger ones write nothing.
constexpr int32_t kMaxOutputSide = 65534;

// Writes one picture (planar 4:2:0, even width and height, U and V rows of
// width/2 bytes) into request.buffer. The colour picture fills the whole
// layout; the alpha picture only byte 3 of four-byte layouts, and for
// RGBAPremultiplied it then premultiplies the frame. A request whose size
// differs from the image's is served from the picture scaled to it. Where the
// picture does not cover the request, the colour picture writes black (with
// A = 255; Y 16 and U, V 128 for I420) and the alpha picture leaves the
// alpha bytes as they were.
// kOk when the picture's share of the layout is in the buffer, or when it has
// none (a format without a layout, an alpha picture for a layout without
// alpha bytes). kUnsupported, with nothing written, for a request or picture
// side the converters cannot reach or a size the scaler refuses: such a
// request can never be served. kOutOfMemory when memory ran out;
// kDecodeFailed for missing planes or buffer or an odd picture side.
// With a runner of several threads, a large picture's conversion runs in
// bands of rows on them; the bytes are the same.
Result outputPicture(const OutputRequest& request, const ConverterTable& table, bool isAlphaPicture,
                     const PlanarPicture& picture, BandRunner* runner = nullptr);
// The same for a picture whose rows are packed.
Result outputPicture(const OutputRequest& request, const ConverterTable& table, bool isAlphaPicture,
                     const uint8_t* y, const uint8_t* u, const uint8_t* v, int32_t width,
                     int32_t height);

// The packed layouts (RGB24, BGR24, RGBA, BGRA, RGBAPremultiplied) at the
// requested size, from a picture of width x height. kOutOfMemory when the
// crop buffer could not be had, kDecodeFailed for arguments the converters
// refuse; nothing is written then.
Result convertPacked(const OutputRequest& request, const ConverterTable& table, bool isAlphaPicture,
                     const PlanarPicture& picture, uint8_t* destination);

// convertPacked, in bands of rows on the runner's threads where the picture
// is large enough to gain from it and converts straight into the caller's
// buffer: every band writes the rows one call would, so the bytes are the
// same. Otherwise (or without a runner) one convertPacked call.
Result convertPackedInBands(const OutputRequest& request, const ConverterTable& table,
                            bool isAlphaPicture, const PlanarPicture& picture, uint8_t* destination,
                            BandRunner* runner);

// Bytes a pixel of a packed layout takes; 0 for any other code.
int packedPixelBytes(int32_t format);

// I420 at the requested size rounded up to even on each side: the top-left
// part of a picture of width x height. kDecodeFailed, with nothing written,
// for arguments it cannot serve.
Result copyI420(const OutputRequest& request, const PlanarPicture& picture, uint8_t* destination);

} // namespace oskelt

#endif // OSKELT_CONVERT_OUTPUT_DISPATCH_H

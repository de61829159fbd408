// Packed output of a large picture in bands of rows on several threads.
// A converter's output row depends only on its picture row and that row's
// chroma row, so bands of an even number of rows (chroma rows pair up
// within a band) convert to exactly the bytes of one call over the whole
// picture; the premultiplication, pixel by pixel, likewise.
#include <algorithm>
#include <array>

#include "convert/OutputDispatch.h"

namespace oskelt {

namespace {

// Below this many pixels a picture converts in well under a millisecond,
// less than handing the work to other threads costs.
constexpr int64_t kMinBandedPixels = 512 * 1024;
// No band is thinner than this: fewer, longer runs keep the vector loops busy.
constexpr int32_t kMinBandRows = 32;
// Bands per thread: threads that finish early take another band, so one
// slow thread does not hold the rest up.
constexpr int32_t kBandsPerThread = 2;
constexpr int32_t kMaxBands = 64;

struct Bands {
    const OutputRequest* request;
    const ConverterTable* table;
    bool isAlphaPicture;
    const PlanarPicture* picture;
    uint8_t* destination;
    int32_t rowsPerBand;
    size_t rowBytes;
    std::array<Result, kMaxBands> results;
};

void convertBand(void* user, int32_t band) {
    Bands& bands = *static_cast<Bands*>(user);
    const PlanarPicture& whole = *bands.picture;
    const int32_t top = band * bands.rowsPerBand;
    const int32_t rows = std::min(bands.rowsPerBand, bands.request->requestedHeight - top);
    OutputRequest request = *bands.request;
    request.requestedHeight = rows;
    PlanarPicture part = whole;
    part.y = whole.y + size_t(top) * lumaStride(whole);
    part.u = whole.u + size_t(top / 2) * chromaStrideU(whole);
    part.v = whole.v + size_t(top / 2) * chromaStrideV(whole);
    part.height = rows;
    bands.results[size_t(band)] = convertPacked(request, *bands.table, bands.isAlphaPicture, part,
                                                bands.destination + size_t(top) * bands.rowBytes);
}

} // namespace

Result convertPackedInBands(const OutputRequest& request, const ConverterTable& table,
                            bool isAlphaPicture, const PlanarPicture& picture, uint8_t* destination,
                            BandRunner* runner) {
    const int32_t rows = request.requestedHeight;
    const int bpp = packedPixelBytes(request.format);
    // Only where convertPacked writes straight into the caller's buffer: the
    // picture has the requested width and covers an even number of rows.
    const bool direct = bpp != 0 && destination != nullptr && picture.y != nullptr &&
                        picture.width == request.requestedWidth && picture.height >= rows &&
                        rows > 0 && (rows & 1) == 0;
    const int32_t threads = runner != nullptr ? runner->threads() : 1;
    if (!direct || threads < 2 || int64_t(picture.width) * rows < kMinBandedPixels) {
        return convertPacked(request, table, isAlphaPicture, picture, destination);
    }
    const int32_t wanted =
        std::clamp(std::min(threads * kBandsPerThread, rows / kMinBandRows), 1, kMaxBands);
    int32_t rowsPerBand = (rows + wanted - 1) / wanted;
    rowsPerBand += rowsPerBand & 1;
    const int32_t count = (rows + rowsPerBand - 1) / rowsPerBand;
    Bands bands{&request,
                &table,
                isAlphaPicture,
                &picture,
                destination,
                rowsPerBand,
                size_t(picture.width) * size_t(bpp),
                {}};
    bands.results.fill(Result::kDecodeFailed);
    runner->run(count, convertBand, &bands);
    for (int32_t band = 0; band < count; ++band) {
        if (bands.results[size_t(band)] != Result::kOk) {
            return bands.results[size_t(band)];
        }
    }
    return Result::kOk;
}

} // namespace oskelt

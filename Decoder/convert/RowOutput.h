// Delivery of one decoded colour picture to the caller's row sink in bands
// of rows, so that the caller never needs room for the whole frame.
#ifndef OSKELT_CONVERT_ROW_OUTPUT_H
#define OSKELT_CONVERT_ROW_OUTPUT_H

#include <cstdint>

#include "base/Result.h"
#include "convert/ConverterTable.h"
#include "convert/OutputDispatch.h"
#include "convert/PlanarPicture.h"

namespace oskelt {

// Where the rows go: deliver(user, rows, firstRow, count) with `count` packed
// rows from row firstRow on; anything but 0 back stops the delivery.
struct RowSink {
    int32_t (*deliver)(void* user, const uint8_t* rows, int32_t firstRow, int32_t count) = nullptr;
    void* user = nullptr;
};

// Rows a band holds at most. Even, so that every band but the last starts
// on an even row and its chroma rows pair up within it.
constexpr int32_t kRowBandRows = 64;

// The rows outputPicture would write for a colour picture into a packed
// buffer (request.buffer and request.stride are not used), handed to the
// sink top to bottom in bands of at most kRowBandRows, each row once. A
// picture of the image's size that covers the request converts band by band
// into a buffer of one band; any other request (scaled, or a picture smaller
// than the request) is served whole into a frame buffer first, then handed
// out in bands. kInvalidRequest when the sink stopped the delivery, else as
// outputPicture (kOk for a format without a packed layout, with no row
// delivered).
Result outputPictureRows(const OutputRequest& request, const ConverterTable& table,
                         const PlanarPicture& picture, const RowSink& sink);

// Hands `height` packed rows of `rowBytes` each to the sink in bands.
// kInvalidRequest when the sink stopped the delivery.
Result deliverRows(const uint8_t* frame, size_t rowBytes, int32_t height, const RowSink& sink);

} // namespace oskelt

#endif // OSKELT_CONVERT_ROW_OUTPUT_H

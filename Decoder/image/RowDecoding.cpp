#include "image/RowDecoding.h"

#include <limits>
#include <memory>
#include <new>

#include "convert/OutputGeometry.h"
#include "image/ImageDecoder.h"

namespace oskelt {

namespace {

// The sink lives in the decoder for the length of one call, as the stride
// of a checked decode does.
class SinkForThisCall {
public:
    SinkForThisCall(ImageDecoder* decoder, const RowSink& sink) : decoder_(decoder) {
        decoder_->rows = sink;
    }
    ~SinkForThisCall() { decoder_->rows = RowSink{}; }
    SinkForThisCall(const SinkForThisCall&) = delete;
    SinkForThisCall& operator=(const SinkForThisCall&) = delete;

private:
    ImageDecoder* decoder_;
};

// An image with alpha: its colour picture is gone by the time the alpha
// picture comes, so the frame is decoded whole and then handed out.
Result decodeWholeThenDeliver(ImageDecoder* d, const uint8_t* data, int32_t length,
                              int32_t frameIndex, RowOutputImage* output, const RowSink& sink) {
    const size_t rowBytes = packedRowBytes(output->format, output->width);
    if (!fitsInMemory(uint64_t(output->width) * uint64_t(output->height), 4)) {
        return Result::kOutOfMemory;
    }
    std::unique_ptr<uint8_t[]> frame(new (std::nothrow) uint8_t[rowBytes * size_t(output->height)]);
    if (!frame) {
        return Result::kOutOfMemory;
    }
    OutputImage request{frame.get(), 0, output->width, output->height, output->format, 0};
    const Result status = decodeImage(d, data, length, frameIndex, &request);
    if (status != Result::kOk) {
        return status;
    }
    const Result delivered = deliverRows(frame.get(), rowBytes, output->height, sink);
    if (delivered == Result::kOk) {
        output->delay = request.delay;
    }
    return delivered;
}

} // namespace

Result decodeImageRows(ImageDecoder* d, const uint8_t* data, size_t length, int32_t frameIndex,
                       RowOutputImage* output) {
    if (d == nullptr || output == nullptr || output->sink == nullptr ||
        packedRowBytes(output->format, 1) == 0) {
        return Result::kInvalidRequest;
    }
    if (length > size_t(std::numeric_limits<int32_t>::max())) {
        return Result::kUnsupported;
    }
    const RowSink sink{output->sink, output->user};
    if (d->hasAlpha && requestSideValid(output->width) && requestSideValid(output->height)) {
        return decodeWholeThenDeliver(d, data, int32_t(length), frameIndex, output, sink);
    }
    // The rows go to the sink; decodeImage only asks for a buffer to exist.
    uint8_t unused = 0;
    OutputImage request{&unused, 0, output->width, output->height, output->format, 0};
    const SinkForThisCall rows(d, sink);
    const Result status = decodeImage(d, data, int32_t(length), frameIndex, &request);
    if (status == Result::kOk) {
        output->delay = request.delay;
    }
    return status;
}

} // namespace oskelt

#include "image/CheckedDecoding.h"

#include <limits>

#include "convert/OutputGeometry.h"
#include "image/ImageDecoder.h"

namespace oskelt {

namespace {

// The stride lives in the decoder's output request for the length of one
// call: OutputImage, which decodeImage reads, has no room for it, and every
// other call must find rows packed.
class StrideForThisCall {
public:
    StrideForThisCall(ImageDecoder* decoder, size_t stride) : decoder_(decoder) {
        decoder_->output.stride = stride;
    }
    ~StrideForThisCall() { decoder_->output.stride = 0; }
    StrideForThisCall(const StrideForThisCall&) = delete;
    StrideForThisCall& operator=(const StrideForThisCall&) = delete;

private:
    ImageDecoder* decoder_;
};

} // namespace

Result decodeImageInto(ImageDecoder* d, const uint8_t* data, size_t length, int32_t frameIndex,
                       SizedOutputImage* output) {
    if (d == nullptr || output == nullptr) {
        return Result::kInvalidRequest;
    }
    if (length > size_t(std::numeric_limits<int32_t>::max())) {
        return Result::kUnsupported;
    }
    // Sides outside the converters' reach are left to decodeImage, which
    // refuses them without writing.
    if (requestSideValid(output->width) && requestSideValid(output->height) &&
        output->buffer != nullptr) {
        const Result fits = checkDestination(output->format, output->width, output->height,
                                             output->stride, output->size);
        if (fits != Result::kOk) {
            return fits;
        }
    }
    OutputImage request{output->buffer, 0, output->width, output->height, output->format, 0};
    const StrideForThisCall stride(d, output->stride);
    const Result status = decodeImage(d, data, int32_t(length), frameIndex, &request);
    if (status == Result::kOk) {
        output->delay = request.delay;
    }
    return status;
}

} // namespace oskelt

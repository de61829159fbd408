// seekFrame: the bound check, the rewind and the walk that proves every
// block up to the requested frame lies inside the data.
#include "format/BlockStep.h"
#include "format/ContainerLayout.h"
#include "image/ImageDecoder.h"

namespace oskelt {

namespace {

int32_t frameBound(const ImageDecoder& d) {
    return isAnimated(d) ? d.frameCount : d.stillFrameBound;
}

} // namespace

Result seekFrame(ImageDecoder* d, const uint8_t* data, int32_t length, int32_t frameIndex) {
    // A negative index names no frame; the plain signed test would let it
    // through and report success without writing anything.
    if (frameIndex < 0 || frameIndex >= frameBound(*d)) {
        return Result::kInvalidRequest;
    }
    if (frameIndex < d->nextFrame || d->positionLost) {
        d->nextFrame = 0;
        d->nextOffset = d->firstFrameOffset;
        d->positionLost = false;
        d->restartPending = true;
    }
    const int64_t first = d->nextOffset;
    if (data == nullptr || first < 0 ||
        int64_t(length) < first + (isAnimated(*d) ? kAnimatedFrameFixedFields : kFrameFixedFields)) {
        return Result::kTruncated;
    }
    int32_t o = d->nextOffset;
    int32_t frame = d->nextFrame;
    do {
        BlockStep step;
        const Result status = stepBlock(data, length, o, d->hasAlpha, isAnimated(*d), &step);
        if (status != Result::kOk) {
            return status;
        }
        if (step.kind == BlockKind::Frame) {
            ++frame;
        }
        o = step.nextOffset;
    } while (frame <= frameIndex);
    return Result::kOk;
}

} // namespace oskelt

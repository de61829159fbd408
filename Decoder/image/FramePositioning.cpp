// seekFrame: the bound check, the rewind and the walk that proves every
// block up to the requested frame lies inside the data. The walk goes on
// from the last frame any earlier walk found, and leaves what it finds in
// the frame index.
#include "format/ContainerLayout.h"
#include "image/ImageDecoder.h"

namespace oskelt {

namespace {

int32_t frameBound(const ImageDecoder& d) {
    return isAnimated(d) ? d.frameCount : d.stillFrameBound;
}

} // namespace

void forgetOtherFile(ImageDecoder* d, const uint8_t* data, int32_t length) {
    if (d->frames.checkFile(data, length, d->firstFrameOffset)) {
        d->restarts.forget();
    }
}

Result seekFrame(ImageDecoder* d, const uint8_t* data, int32_t length, int32_t frameIndex) {
    // A negative index names no frame; the plain signed test would let it
    // through and report success without writing anything.
    if (frameIndex < 0 || frameIndex >= frameBound(*d)) {
        return Result::kInvalidRequest;
    }
    forgetOtherFile(d, data, length);
    if (frameIndex < d->nextFrame || d->positionLost) {
        d->nextFrame = 0;
        d->nextOffset = d->firstFrameOffset;
        d->positionLost = false;
        d->restartPending = true;
    }
    const int64_t first = d->nextOffset;
    if (data == nullptr || first < 0 ||
        int64_t(length) <
            first + (isAnimated(*d) ? kAnimatedFrameFixedFields : kFrameFixedFields)) {
        return Result::kTruncated;
    }
    // Every block up to a known frame lies inside the data.
    if (frameIndex < d->frames.knownFrames()) {
        return Result::kOk;
    }
    return d->frames.find(data, length, frameIndex, walkLayout(*d));
}

} // namespace oskelt

// seekFrame: the bound check, the rewind and the walk that proves every
// block up to the requested frame lies inside the data. The walk goes on
// from the last frame any earlier walk found, and leaves what it finds in
// the frame index.
#include "format/ContainerLayout.h"
#include "image/ImageDecoder.h"

namespace oskelt {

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
    // The frame's pictures were handed out already; or the walk drained the
    // decoder object at the end of the frames the data held then, and more
    // may follow now: what comes next must come from a walk of its own.
    const bool shownAlready = int64_t(frameIndex) * picturesPerFrame(*d) < d->nextPicture;
    const bool drainedEarly = d->drained && d->framesFed < frameBound(*d);
    if (shownAlready || drainedEarly || d->positionLost) {
        d->framesFed = 0;
        d->nextOffset = d->firstFrameOffset;
        d->nextPicture = 0;
        d->drained = false;
        d->positionLost = false;
        d->restartPending = true;
    }
    // The next block to read must be there, unless every frame has been
    // read (a walk that reorders goes past the requested frame).
    const int64_t first = d->nextOffset;
    const int64_t fixedFields = isAnimated(*d) ? kAnimatedFrameFixedFields : kFrameFixedFields;
    if (data == nullptr || first < 0 ||
        (d->framesFed < frameBound(*d) && int64_t(length) < first + fixedFields)) {
        return Result::kTruncated;
    }
    // Every block up to a known frame lies inside the data.
    if (frameIndex < d->frames.knownFrames()) {
        return Result::kOk;
    }
    return d->frames.find(data, length, frameIndex, walkLayout(*d));
}

} // namespace oskelt

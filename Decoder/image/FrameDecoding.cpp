// decodeImage and the frame-ready path: coded frames go to the decoder
// object in file order; only the requested frame's pictures reach the
// caller's buffer.
#include <cstring>

#include "base/Diagnostics.h"
#include "format/BlockStep.h"
#include "image/ImageDecoder.h"

namespace oskelt {

namespace {

// An end-of-sequence NAL unit behind its start code. Fed ahead of the first
// frame after a rewind, it makes the decoder object take that frame's
// picture as the start of a new coded sequence, as it did the first time,
// whatever its type: a CRA or BLA picture fed again would otherwise repeat
// a POC the object still holds, or be taken as a continuation.
constexpr uint8_t kEndOfSequence[] = {0, 0, 0, 1, 0x48, 0x01};

bool restartPrediction(ImageDecoder* d) {
    if (d->codec->decode(kEndOfSequence, int32_t(sizeof kEndOfSequence), 0, 0) == 0) {
        oskelt::emit(oskelt::Message::kDecodeError);
        return false;
    }
    d->restartPending = false;
    return true;
}

// Hands one coded picture to the decoder object. False when it failed.
bool decodePicture(ImageDecoder* d, const uint8_t* data, int32_t blockOffset, uint32_t headerLength,
                   uint32_t payloadLength) {
    const uint8_t* payload = data + blockOffset + headerLength;
    d->pictureOutcome = Result::kNoPicture; // until a picture reaches the caller's buffer
    if (d->codec->decode(payload, int32_t(payloadLength), 0, 0) == 0) {
        oskelt::emit(oskelt::Message::kDecodeError);
        return false;
    }
    ++d->pictureCount;
    return true;
}

// One coded picture of a frame, and for the requested frame what reached
// the caller's buffer. A failure leaves the position mid-frame: the next
// request starts again from the first frame.
Result decodeFramePicture(ImageDecoder* d, const uint8_t* data, int32_t blockOffset,
                          uint32_t headerLength, uint32_t payloadLength) {
    Result status = decodePicture(d, data, blockOffset, headerLength, payloadLength)
                        ? Result::kOk
                        : Result::kDecodeFailed;
    // For the requested frame, success only when the call handed over a
    // picture and its share of the layout reached the caller's buffer (or
    // the format writes nothing). A picture held back by reordering, or a
    // block of parameter sets only, leaves the buffer unwritten: a failure.
    if (status == Result::kOk && d->isRequestedFrame) {
        status = d->pictureOutcome;
    }
    if (status != Result::kOk) {
        d->positionLost = true;
        d->engineFrames = 0;
        d->isRequestedFrame = false;
    }
    return status;
}

// Where decoding up to frameIndex begins: on from where the last request
// stopped, or (after a rewind) at frame 0, unless a restart point between
// that frame and the requested one lets it skip frames.
void beginDecoding(ImageDecoder* d, const uint8_t* data, int32_t length, int32_t frameIndex) {
    const int32_t start = d->restarts.choose(data, length, d->frames, walkLayout(*d), d->nextFrame,
                                             frameIndex, d->engineFrames);
    if (start != d->nextFrame) {
        d->nextFrame = start;
        d->nextOffset = d->frames.frame(start).offset;
    }
}

// Decodes up to frameIndex, from a restart point when mayRestart allows it
// and one serves (*restarted then says so).
Result decodeUpTo(ImageDecoder* d, const uint8_t* data, int32_t length, int32_t frameIndex,
                  OutputImage* output, bool mayRestart, bool* restarted) {
    const Result sought = seekFrame(d, data, length, frameIndex);
    if (sought != Result::kOk) {
        return sought;
    }
    const int32_t resumeAt = d->nextFrame;
    if (mayRestart) {
        beginDecoding(d, data, length, frameIndex);
    }
    *restarted = d->nextFrame != resumeAt;
    if (d->restartPending && !restartPrediction(d)) {
        d->engineFrames = 0;
        return Result::kDecodeFailed;
    }
    // seekFrame proved every block up to the requested frame is whole and
    // put it in the index, so these steps cannot fail on the data.
    const bool animated = isAnimated(*d);
    do {
        const KnownFrame& frame = d->frames.frame(d->nextFrame);
        BlockStep step;
        if (stepBlock(data, length, frame.offset, d->hasAlpha, animated, &step) != Result::kOk) {
            return Result::kTruncated;
        }
        d->nextOffset = frame.offset;
        d->isRequestedFrame = d->nextFrame == frameIndex;
        d->decodingAlpha = false;
        // Pictures of the frames passed on the way are not even copied out
        // of the decoder object: it copies only for a registered callback.
        d->codec->setCallback(d, d->isRequestedFrame ? onFrameReady : nullptr, 0);
        const Result colour =
            decodeFramePicture(d, data, d->nextOffset, step.headerLength, step.payloadLength);
        if (colour != Result::kOk) {
            return colour;
        }
        d->nextOffset += int32_t(step.headerLength + step.payloadLength);
        if (d->hasAlpha) {
            d->codec->control(CTRL_LUMA_ONLY, nullptr, nullptr);
            d->decodingAlpha = true;
            const Result alpha = decodeFramePicture(d, data, d->nextOffset, step.alphaHeaderLength,
                                                    step.alphaPayloadLength);
            d->decodingAlpha = false;
            if (alpha != Result::kOk) {
                return alpha;
            }
        }
        d->nextOffset = frame.end;
        ++d->nextFrame;
        d->engineFrames = d->nextFrame;
    } while (d->nextFrame <= frameIndex);
    d->isRequestedFrame = false;
    output->delay = animated ? d->frames.frame(frameIndex).delay : 0;
    return Result::kOk;
}

} // namespace

Result decodeImage(ImageDecoder* d, const uint8_t* data, int32_t length, int32_t frameIndex,
                   OutputImage* output) {
    if (d == nullptr || output == nullptr || output->width <= 0 || output->height <= 0) {
        return Result::kInvalidRequest;
    }
    if (data == nullptr || output->buffer == nullptr) {
        oskelt::emit(oskelt::Message::kNullDataOrBuffer);
        return Result::kInvalidRequest;
    }
    if (d->codec == nullptr) {
        oskelt::emit(oskelt::Message::kCodecNotOpen);
        return Result::kInvalidRequest;
    }
    d->output.format = output->format;
    d->output.buffer = output->buffer;
    d->output.requestedWidth = output->width;
    d->output.requestedHeight = output->height;

    bool restarted = false;
    const Result status = decodeUpTo(d, data, length, frameIndex, output, true, &restarted);
    // A stream that reorders its pictures holds back the first ones after an
    // IDR picture as it does after frame 0, so a frame just after a restart
    // point can be left without a picture where decoding from frame 0 gives
    // it one: such a request is decoded again the long way, and every order
    // of requests shows the same.
    if (status == Result::kNoPicture && restarted) {
        return decodeUpTo(d, data, length, frameIndex, output, false, &restarted);
    }
    return status;
}

void onFrameReady(void* user, uint8_t* picture, int32_t size, int32_t, int32_t) {
    ImageDecoder* d = static_cast<ImageDecoder*>(user);
    if (d == nullptr || !d->isRequestedFrame) {
        return;
    }
    // A picture came: from here on, whatever stops it is a decoding failure.
    d->pictureOutcome = Result::kDecodeFailed;
    if (picture == nullptr || size <= 0 || d->codec == nullptr) {
        return;
    }
    int32_t width = 0;
    int32_t height = 0;
    d->codec->control(CTRL_GET_WIDTH, &width, nullptr);
    d->codec->control(CTRL_GET_HEIGHT, &height, nullptr);
    if (width <= 0 || height <= 0) {
        return;
    }
    // The decoder object lends its planes: the FrameRecord in front says
    // where they are and how far apart their rows lie.
    FrameRecord record;
    std::memcpy(&record, picture, sizeof record);
    if (record.planeY == nullptr || record.planeU == nullptr || record.planeV == nullptr ||
        record.width != width || record.height != height || record.strideY < width ||
        record.strideU < width / 2 || record.strideV < width / 2) {
        return;
    }
    const PlanarPicture planes{record.planeY, record.planeU,  record.planeV,  width,
                               height,        record.strideY, record.strideU, record.strideV};
    d->pictureOutcome =
        outputPicture(d->output, d->converters, d->hasAlpha && d->decodingAlpha, planes, &d->bands);
}

} // namespace oskelt

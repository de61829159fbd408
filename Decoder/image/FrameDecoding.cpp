// decodeImage and the frame-ready path: coded frames go to the decoder
// object in file order, and frame n shows the n-th picture the object hands
// out (pictures 2n and 2n + 1, colour then alpha, with alpha). A stream that
// reorders its pictures hands each out only once later ones have come, so a
// request may feed frames past its own, and at the end of the frames the
// pictures still held back are asked for one by one.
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

// An empty unit (two start codes in a row) hands out one picture held back
// by reordering; the filler-data unit behind it only makes the input long
// enough to be taken.
constexpr uint8_t kHandOutOne[] = {0x00, 0x00, 0x00, 0x01, 0x00, 0x00,
                                   0x00, 0x01, 0x4c, 0x01, 0xff, 0x80};

// Asks the decoder object for one held-back picture. False when none came
// (or the call failed).
bool handOutOne(ImageDecoder* d) {
    const int32_t before = d->nextPicture;
    if (d->codec->decode(kHandOutOne, int32_t(sizeof kHandOutOne), 0, 0) == 0)
        return false;
    return d->nextPicture != before;
}

// Drops the pictures the decoder object still holds: they belong to frames
// before the point the next walk starts from.
void dropWaitingPictures(ImageDecoder* d) {
    if (!d->picturesWaiting)
        return;
    const int32_t position = d->nextPicture;
    const bool open = d->requestOpen;
    d->requestOpen = false;
    while (handOutOne(d)) {
    }
    d->requestOpen = open;
    d->nextPicture = position;
    d->picturesWaiting = false;
}

bool restartPrediction(ImageDecoder* d) {
    dropWaitingPictures(d);
    if (d->codec->decode(kEndOfSequence, int32_t(sizeof kEndOfSequence), 0, 0) == 0) {
        oskelt::emit(oskelt::Message::kDecodeError);
        return false;
    }
    d->restartPending = false;
    return true;
}

// Hands one coded picture to the decoder object. False when it failed.
bool decodePicture(ImageDecoder* d, const uint8_t* payload, uint32_t payloadLength) {
    d->picturesWaiting = true;
    if (d->codec->decode(payload, int32_t(payloadLength), 0, 0) == 0) {
        oskelt::emit(oskelt::Message::kDecodeError);
        return false;
    }
    ++d->picturesFed;
    return true;
}

// Feeds frame framesFed (its colour picture, then its alpha picture). A
// failure leaves the position mid-frame: the next request starts again
// from the first frame.
Result feedFrame(ImageDecoder* d, const uint8_t* data, int32_t length) {
    const KnownFrame& frame = d->frames.frame(d->framesFed);
    BlockStep step;
    if (stepBlock(data, length, frame.offset, d->hasAlpha, isAnimated(*d), &step) != Result::kOk)
        return Result::kTruncated;
    d->nextOffset = frame.offset;
    const uint8_t* colour = data + frame.offset + step.headerLength;
    bool fed = decodePicture(d, colour, step.payloadLength);
    if (fed && d->hasAlpha) {
        const uint8_t* alpha = colour + step.payloadLength + step.alphaHeaderLength;
        fed = decodePicture(d, alpha, step.alphaPayloadLength);
    }
    if (!fed) {
        d->positionLost = true;
        d->framesInEngine = 0;
        return codecFailure(*d);
    }
    d->nextOffset = frame.end;
    ++d->framesFed;
    d->framesInEngine = d->framesFed;
    return Result::kOk;
}

// Where decoding up to frameIndex begins: on from where the last request
// stopped, or (after a rewind) at frame 0, unless a restart point between
// that frame and the requested one lets it skip frames.
void chooseStart(ImageDecoder* d, const uint8_t* data, int32_t length, int32_t frameIndex) {
    const RestartChoice start = d->restarts.choose(data, length, d->frames, walkLayout(*d),
                                                   d->framesFed, frameIndex, d->framesInEngine);
    if (start.frame == d->framesFed)
        return;
    dropWaitingPictures(d);
    d->framesFed = start.frame;
    d->nextOffset = d->frames.frame(start.frame).offset;
    d->nextPicture = start.picturesBefore;
    d->drained = false;
}

// The end of the frames: the last frame that can be asked for, or for a
// still image the last frame block the data holds.
bool atEndOfFrames(ImageDecoder* d, const uint8_t* data, int32_t length, Result* status) {
    *status = Result::kOk;
    if (d->framesFed >= frameBound(*d))
        return true;
    if (d->framesFed < d->frames.knownFrames())
        return false;
    const Result found = d->frames.find(data, length, d->framesFed, walkLayout(*d));
    if (found == Result::kOk)
        return false;
    if (!isAnimated(*d) && found != Result::kOutOfMemory)
        return true;
    *status = found;
    return true;
}

// Feeds frames until the request's pictures came, then, past the last
// frame, asks for the pictures held back.
Result feedUntilShown(ImageDecoder* d, const uint8_t* data, int32_t length) {
    const int32_t wanted = picturesPerFrame(*d);
    while (d->shownPictures < wanted && d->pictureOutcome == Result::kNoPicture) {
        Result end = Result::kOk;
        if (!atEndOfFrames(d, data, length, &end)) {
            const Result fed = feedFrame(d, data, length);
            if (fed != Result::kOk)
                return fed;
            continue;
        }
        if (end != Result::kOk)
            return end;
        if (d->drained || !handOutOne(d)) {
            d->drained = true;
            d->picturesWaiting = false;
            break;
        }
    }
    if (d->shownPictures == wanted)
        return Result::kOk;
    return d->pictureOutcome == Result::kNoPicture ? Result::kNoPicture : d->pictureOutcome;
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

    const Result sought = seekFrame(d, data, length, frameIndex);
    if (sought != Result::kOk) {
        return sought;
    }
    chooseStart(d, data, length, frameIndex);
    if (d->restartPending && !restartPrediction(d)) {
        d->framesInEngine = 0;
        return Result::kDecodeFailed;
    }
    d->wantedPicture = frameIndex * picturesPerFrame(*d);
    d->shownPictures = 0;
    d->pictureOutcome = Result::kNoPicture;
    d->requestOpen = true;
    const Result status = feedUntilShown(d, data, length);
    d->requestOpen = false;
    if (status != Result::kOk) {
        // Truncation behind the requested frame leaves the walk where it
        // is, to go on when more data has come; any other failure rewinds.
        if (status != Result::kTruncated && status != Result::kBadFormat)
            d->positionLost = true;
        return status;
    }
    output->delay = isAnimated(*d) ? d->frames.frame(frameIndex).delay : 0;
    return Result::kOk;
}

void onFrameReady(void* user, uint8_t* picture, int32_t size, int32_t, int32_t) {
    ImageDecoder* d = static_cast<ImageDecoder*>(user);
    if (d == nullptr) {
        return;
    }
    const int32_t position = d->nextPicture++;
    const int32_t offset = position - d->wantedPicture;
    if (!d->requestOpen || offset < 0 || offset >= picturesPerFrame(*d) ||
        d->pictureOutcome != Result::kNoPicture) {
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
    // Odd sides are carried as pictures one larger; anything beyond that is
    // not the header's picture.
    if (width <= 0 || height <= 0 || width > roundUpToEven(d->output.imageWidth) ||
        height > roundUpToEven(d->output.imageHeight)) {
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
    const bool alpha = d->hasAlpha && offset == 1;
    const Result written = d->rows.deliver != nullptr
                               ? outputPictureRows(d->output, d->converters, planes, d->rows)
                               : outputPicture(d->output, d->converters, alpha, planes, &d->bands);
    if (written != Result::kOk) {
        d->pictureOutcome = written;
        return;
    }
    d->pictureOutcome = Result::kNoPicture;
    ++d->shownPictures;
}

} // namespace oskelt

#include "image/MetadataQueries.h"

#include <cstring>

#include "format/BlockStep.h"
#include "format/ByteReader.h"
#include "format/ContainerLayout.h"

namespace oskelt {

Result getColorMap(ImageDecoder* d, const uint8_t* data, int32_t length, ColorMap** map) {
    if (d == nullptr || map == nullptr) {
        return Result::kInvalidRequest;
    }
    if (data == nullptr || length < kColorMapOffset) {
        return Result::kTruncated;
    }
    // The colour map is read from the header block at its fixed place.
    if (std::memcmp(data, kMagic, sizeof kMagic) != 0 ||
        std::memcmp(data + kSignatureOffset, kHeaderSignature, sizeof kHeaderSignature) != 0) {
        return Result::kBadFormat;
    }
    if ((data[kFlagsOffset] & kFlagAnimated) == 0) {
        return Result::kUnsupported;
    }
    const int32_t count = int32_t(readU16(data + kColorCountOffset));
    if (count == 0) {
        *map = nullptr;
        return Result::kOk;
    }
    if (int64_t(length) < kColorMapOffset + 3 * int64_t(count)) {
        return Result::kTruncated;
    }
    // The earlier record is freed before the new one is made.
    d->colorMap.reset();
    d->colorMap.reset(makeColorMap(data + kColorMapOffset, count));
    *map = d->colorMap.get();
    // Out of memory: the earlier record is gone already; say so rather than
    // hand out a record without entries.
    return d->colorMap != nullptr ? Result::kOk : Result::kDecodeFailed;
}

Result getDelayTime(ImageDecoder* d, const uint8_t* data, int32_t length, int32_t frameIndex,
                    int32_t* delay) {
    if (d == nullptr || delay == nullptr) {
        return Result::kInvalidRequest;
    }
    if (!isAnimated(*d) || frameIndex < 0 || frameIndex >= d->frameCount) {
        *delay = -1;
        return Result::kInvalidRequest;
    }
    const int64_t first = d->firstFrameOffset;
    if (data == nullptr || first < 0 || int64_t(length) < first + kAnimatedFrameFixedFields) {
        *delay = -1;
        return Result::kTruncated;
    }
    forgetOtherFile(d, data, length);
    // The walk goes on from the last frame any earlier walk found.
    const Result status = d->frames.find(data, length, frameIndex, walkLayout(*d));
    if (status == Result::kTruncated) {
        *delay = -1;
        return status;
    }
    if (status != Result::kOk) {
        return status;
    }
    *delay = d->frames.frame(frameIndex).delay;
    return Result::kOk;
}

Result getAdditionalInfo(ImageDecoder* d, const uint8_t* data, int32_t length, int32_t tag,
                         const uint8_t** blockData, int32_t* blockLength) {
    if (d == nullptr || blockData == nullptr || blockLength == nullptr) {
        return Result::kInvalidRequest;
    }
    const int64_t end = length;
    int64_t o = d->firstFrameOffset;
    if (data == nullptr || o < 0 || end < o + kFrameFixedFields) {
        *blockData = nullptr;
        return Result::kTruncated;
    }
    for (;;) {
        if (o + kExtensionData > end) {
            return Result::kTruncated;
        }
        // The tag is compared before the block's kind is looked at; the frame
        // tag marks frame blocks and names no extension block, so it matches
        // nothing (a frame block's fields are not an extension block's).
        if (tag != int32_t(TAG_FRAME) && int64_t(readU16(data + o)) == int64_t(tag)) {
            const uint32_t dataLength = readU16(data + o + kExtensionLength);
            if (o + kExtensionData + dataLength > end) {
                return Result::kTruncated;
            }
            *blockData = data + o + kExtensionData;
            *blockLength = int32_t(dataLength);
            return Result::kOk;
        }
        BlockStep step;
        const Result status = stepBlock(data, length, int32_t(o), d->hasAlpha, false, &step);
        if (status != Result::kOk) {
            return status;
        }
        if (step.nextOffset >= end) {
            return Result::kInvalidRequest;
        }
        o = step.nextOffset;
    }
}

} // namespace oskelt

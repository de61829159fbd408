#include "format/HeaderParse.h"

#include <cstdint>
#include <cstring>

#include "format/ByteReader.h"
#include "format/ContainerLayout.h"

namespace {

// The bytes behind the header block's tag that a still header needs, and
// the number an animated header asks for (more than the 17 it reads).
constexpr int64_t kStillHeaderBytes = 13;
constexpr int64_t kAnimatedHeaderBytes = 25;
constexpr int32_t kMinimumFileLength = 21;

// Parses the header block given the bytes after its tag. On success writes
// the header's fields and returns 0 with the block length (without the tag)
// in `headerLength`. `imageType` may be written before a later failure.
int32_t parseHeaderBlock(const uint8_t* b, int64_t remaining, ImageInfo* info,
                         int64_t* headerLength) {
    if (remaining < kStillHeaderBytes) {
        return STATUS_TRUNCATED;
    }
    if (std::memcmp(b + 3, kHeaderSignature, sizeof kHeaderSignature) != 0) {
        return STATUS_BAD_FORMAT;
    }
    const uint32_t flags = b[0];
    const int32_t width = int32_t(readU24(b + 6));
    const int32_t height = int32_t(readU24(b + 9));
    if (b[12] != 1) {
        return STATUS_UNSUPPORTED;
    }
    info->imageType = IMAGE_TYPE_STILL;
    int32_t frameCount = 1;
    if (flags & kFlagAnimated) {
        if (remaining < kAnimatedHeaderBytes) {
            return STATUS_TRUNCATED;
        }
        frameCount = int32_t(readU16(b + 13));
        const int32_t colorCount = int32_t(readU16(b + 15));
        info->colorCount = colorCount;
        *headerLength = 17 + 3 * int64_t(colorCount);
        info->imageType = (flags & kFlagAlpha) ? IMAGE_TYPE_ANIMATED_ALPHA : IMAGE_TYPE_ANIMATED;
    } else {
        if (flags & kFlagAlpha) {
            info->imageType = IMAGE_TYPE_STILL_ALPHA;
        }
        *headerLength = kStillHeaderBytes;
    }
    info->frameCount = frameCount;
    info->width = width;
    info->height = height;
    info->flagBit4 = (flags & kFlagBit4) ? 1 : 0;
    info->stillFrameBound = int32_t(flags & kFlagStillBoundMask);
    info->version = 1;
    return STATUS_OK;
}

} // namespace

int32_t parseHeader(const uint8_t* data, int32_t length, ImageInfo* info) {
    if (info == nullptr) {
        return STATUS_INVALID_REQUEST;
    }
    if (data == nullptr || length < kMinimumFileLength) {
        return STATUS_TRUNCATED;
    }
    if (std::memcmp(data, kMagic, sizeof kMagic) != 0) {
        return STATUS_BAD_FORMAT;
    }
    // Blocks ahead of the header step by their own rule: a frame block by
    // H + P, any other block by L counted from its tag.
    const int64_t end = length;
    int64_t o = kMagicLength;
    while (o + 2 < end) {
        const uint32_t tag = readU16(data + o);
        int64_t advance = 0;
        if (tag == TAG_HEADER) {
            int64_t headerLength = 0;
            const int32_t status = parseHeaderBlock(data + o + 2, end - o - 2, info, &headerLength);
            if (status != STATUS_OK) {
                info->firstBlockOffset = -1;
                return status;
            }
            // A colour map may carry the offset past the end of the data;
            // one that does not even fit the 32-bit field is refused.
            const int64_t first = o + 2 + headerLength;
            if (first > INT32_MAX) {
                info->firstBlockOffset = -1;
                return STATUS_TRUNCATED;
            }
            info->firstBlockOffset = int32_t(first);
            return STATUS_OK;
        }
        if (tag == TAG_FRAME) {
            if (o + kFrameFixedFields > end) {
                break;
            }
            advance = int64_t(data[o + 2]) + readU32(data + o + 3);
        } else {
            if (o + 4 > end) {
                break;
            }
            advance = readU16(data + o + 2);
            if (advance < 3) {
                return STATUS_BAD_FORMAT;
            }
        }
        // A block that does not advance would hold the walk in place.
        if (advance == 0) {
            break;
        }
        o += advance;
    }
    return STATUS_INVALID_REQUEST;
}

#include "format/HeaderParse.h"

#include <cstdint>
#include <cstring>

#include "format/ByteReader.h"
#include "format/ContainerLayout.h"

namespace oskelt {

namespace {

// The bytes a still header block needs, and the number an animated one asks
// for (more than the 19 it reads), both counted from the tag.
constexpr int64_t kStillHeaderBytes = kHeaderVersion + 1;
constexpr int64_t kAnimatedHeaderBytes = kTagLength + 25;
constexpr int32_t kMinimumFileLength = kMagicLength + kStillHeaderBytes;

// Parses the header block at `block` (its tag), `available` bytes from there
// to the end of the data. On success writes the header's fields and returns
// 0 with the block's length from its tag in `blockLength`. `imageType` may
// be written before a later failure.
Result parseHeaderBlock(const uint8_t* block, int64_t available, ImageInfo* info,
                        int64_t* blockLength) {
    if (available < kStillHeaderBytes) {
        return Result::kTruncated;
    }
    if (std::memcmp(block + kHeaderSignatureAt, kHeaderSignature, sizeof kHeaderSignature) != 0) {
        return Result::kBadFormat;
    }
    const uint32_t flags = block[kHeaderFlags];
    const int32_t width = int32_t(readU24(block + kHeaderWidth));
    const int32_t height = int32_t(readU24(block + kHeaderHeight));
    if (block[kHeaderVersion] != 1) {
        return Result::kUnsupported;
    }
    info->imageType = IMAGE_TYPE_STILL;
    int32_t frameCount = 1;
    if (flags & kFlagAnimated) {
        if (available < kAnimatedHeaderBytes) {
            return Result::kTruncated;
        }
        frameCount = int32_t(readU16(block + kHeaderFrameCount));
        const int32_t colorCount = int32_t(readU16(block + kHeaderColorCount));
        info->colorCount = colorCount;
        *blockLength = kHeaderColorMap + 3 * int64_t(colorCount);
        info->imageType = (flags & kFlagAlpha) ? IMAGE_TYPE_ANIMATED_ALPHA : IMAGE_TYPE_ANIMATED;
    } else {
        if (flags & kFlagAlpha) {
            info->imageType = IMAGE_TYPE_STILL_ALPHA;
        }
        *blockLength = kStillHeaderBytes;
    }
    info->frameCount = frameCount;
    info->width = width;
    info->height = height;
    info->flagBit4 = (flags & kFlagBit4) ? 1 : 0;
    info->stillFrameBound = int32_t(flags & kFlagStillBoundMask);
    info->version = 1;
    return Result::kOk;
}

} // namespace

Result parseHeader(const uint8_t* data, int32_t length, ImageInfo* info) {
    if (info == nullptr) {
        return Result::kInvalidRequest;
    }
    if (data == nullptr || length < kMinimumFileLength) {
        return Result::kTruncated;
    }
    if (std::memcmp(data, kMagic, sizeof kMagic) != 0) {
        return Result::kBadFormat;
    }
    // Blocks ahead of the header step by their own rule: a frame block by
    // H + P, any other block by L counted from its tag.
    const int64_t end = length;
    int64_t o = kMagicLength;
    while (o + kTagLength < end) {
        const uint32_t tag = readU16(data + o);
        int64_t advance = 0;
        if (tag == TAG_HEADER) {
            int64_t blockLength = 0;
            const Result status = parseHeaderBlock(data + o, end - o, info, &blockLength);
            if (status != Result::kOk) {
                info->firstBlockOffset = -1;
                return status;
            }
            // A colour map may carry the offset past the end of the data;
            // one that does not even fit the 32-bit field is refused.
            const int64_t first = o + blockLength;
            if (first > INT32_MAX) {
                info->firstBlockOffset = -1;
                return Result::kTruncated;
            }
            info->firstBlockOffset = int32_t(first);
            return Result::kOk;
        }
        if (tag == TAG_FRAME) {
            if (o + kFrameFixedFields > end) {
                break;
            }
            advance =
                int64_t(data[o + kFrameHeaderLength]) + readU32(data + o + kFramePayloadLength);
        } else {
            if (o + kExtensionData > end) {
                break;
            }
            advance = readU16(data + o + kExtensionLength);
            if (advance < 3) {
                return Result::kBadFormat;
            }
        }
        // A block that does not advance would hold the walk in place.
        if (advance == 0) {
            break;
        }
        o += advance;
    }
    return Result::kInvalidRequest;
}

} // namespace oskelt

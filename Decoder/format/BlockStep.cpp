/*
 * Measures one block from its tag and reports where the next begins, so a walk can go on from
 * nextOffset. The tag picks the frame or extension branch, and each length is read only once its
 * field is known to lie inside the data.
 */
#include "format/BlockStep.h"

#include <OskeltDec/OskeltDec.h>

#include "format/ByteReader.h"
#include "format/ContainerLayout.h"

namespace oskelt {

Result stepBlock(const uint8_t* data, int32_t length, int32_t offset, bool hasAlpha, bool animated,
                 BlockStep* step) {
    const int64_t end = length;
    const int64_t o = offset;
    if (data == nullptr || o < 0 || o + kExtensionData > end) {
        return Result::kTruncated;
    }
    BlockStep s;
    s.tag = readU16(data + o);
    if (s.tag == TAG_FRAME) {
        s.kind = BlockKind::Frame;
        if (o + (animated ? kAnimatedFrameFixedFields : kFrameFixedFields) > end) {
            return Result::kTruncated;
        }
        s.headerLength = data[o + kFrameHeaderLength];
        s.payloadLength = readU32(data + o + kFramePayloadLength);
        if (animated) {
            s.delay = int32_t(readU16(data + o + kFrameDelay));
        }
        // H counts from the tag and P follows it: a frame at 100 with H = 10 and P = 500 ends at
        // 610.
        int64_t next = o + s.headerLength + s.payloadLength;
        if (next > end) {
            return Result::kTruncated;
        }
        if (hasAlpha) {
            const int64_t a = next;
            // The delay is read from the colour block alone, so the shorter fixed size applies
            // here in animations too.
            if (a + kFrameFixedFields > end) {
                return Result::kTruncated;
            }
            s.alphaHeaderLength = data[a + kFrameHeaderLength];
            s.alphaPayloadLength = readU32(data + a + kFramePayloadLength);
            next = a + s.alphaHeaderLength + s.alphaPayloadLength;
            if (next > end) {
                return Result::kTruncated;
            }
        }
        // A frame that does not advance would hold every walk in place.
        if (next == o) {
            return Result::kBadFormat;
        }
        s.nextOffset = int32_t(next);
    } else {
        s.kind = BlockKind::Extension;
        s.extensionLength = readU16(data + o + kExtensionLength);
        if (s.extensionLength == 0) {
            return Result::kBadFormat;
        }
        // L counts from behind the fixed fields, while parseHeader steps by L from the tag: L = 3
        // moves 7 bytes here, not 3.
        const int64_t next = o + kExtensionData + s.extensionLength;
        if (next > end) {
            return Result::kTruncated;
        }
        s.nextOffset = int32_t(next);
    }
    *step = s;
    return Result::kOk;
}

} // namespace oskelt

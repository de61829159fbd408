#include "format/BlockStep.h"

#include <OskeltDec/OskeltDec.h>

#include "format/ByteReader.h"
#include "format/ContainerLayout.h"

int32_t stepBlock(const uint8_t* data, int32_t length, int32_t offset, bool hasAlpha,
                  bool animated, BlockStep* step) {
    const int64_t end = length;
    const int64_t o = offset;
    if (data == nullptr || o < 0 || o + 4 > end) {
        return STATUS_TRUNCATED;
    }
    BlockStep s;
    s.tag = readU16(data + o);
    if (s.tag == TAG_FRAME) {
        s.kind = BlockKind::Frame;
        if (o + (animated ? kAnimatedFrameFixedFields : kFrameFixedFields) > end) {
            return STATUS_TRUNCATED;
        }
        s.headerLength = data[o + 2];
        s.payloadLength = readU32(data + o + 3);
        if (animated) {
            s.delay = int32_t(readU16(data + o + 7));
        }
        int64_t next = o + s.headerLength + s.payloadLength;
        if (next > end) {
            return STATUS_TRUNCATED;
        }
        if (hasAlpha) {
            const int64_t a = next;
            if (a + kFrameFixedFields > end) {
                return STATUS_TRUNCATED;
            }
            s.alphaHeaderLength = data[a + 2];
            s.alphaPayloadLength = readU32(data + a + 3);
            next = a + s.alphaHeaderLength + s.alphaPayloadLength;
            if (next > end) {
                return STATUS_TRUNCATED;
            }
        }
        // A frame that does not advance would hold every walk in place.
        if (next == o) {
            return STATUS_BAD_FORMAT;
        }
        s.nextOffset = int32_t(next);
    } else {
        s.kind = BlockKind::Extension;
        s.extensionLength = readU16(data + o + 2);
        if (s.extensionLength == 0) {
            return STATUS_BAD_FORMAT;
        }
        const int64_t next = o + 4 + s.extensionLength;
        if (next > end) {
            return STATUS_TRUNCATED;
        }
        s.nextOffset = int32_t(next);
    }
    *step = s;
    return STATUS_OK;
}

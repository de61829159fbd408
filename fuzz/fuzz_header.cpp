// Header parse and block walk over arbitrary bytes: statuses stay in the
// table, the record is filled only as promised, and every walk behind the
// header ends, moving forward at each step and never past the data.
#include <cstring>

#include <OskeltDec/OskeltDec.h>

#include "FuzzSupport.h"
#include "format/BlockStep.h"

using namespace oskelt; // the library's internal names

namespace {

constexpr int32_t kUntouched = 0x5A5A5A5A;

void walk(const uint8_t* data, int32_t length, int32_t start, bool hasAlpha, bool animated) {
    int32_t offset = start;
    int64_t steps = 0;
    for (;;) {
        BlockStep step;
        step.nextOffset = kUntouched;
        const int32_t status = toStatus(stepBlock(data, length, offset, hasAlpha, animated, &step));
        fuzz::expectStatus("stepBlock status", status,
                           {STATUS_OK, STATUS_BAD_FORMAT, STATUS_TRUNCATED});
        if (status != STATUS_OK) {
            if (step.nextOffset != kUntouched)
                fuzz::fail("stepBlock wrote on failure", status);
            return;
        }
        if (step.nextOffset <= offset)
            fuzz::fail("walk does not advance", step.nextOffset);
        if (step.nextOffset > length)
            fuzz::fail("walk left the data", step.nextOffset);
        if (step.kind == BlockKind::Frame) {
            const int64_t payloadEnd = int64_t(offset) + step.headerLength + step.payloadLength;
            if (payloadEnd > length)
                fuzz::fail("frame payload past the end", long(payloadEnd));
            if (!animated && step.delay != 0)
                fuzz::fail("delay read without animation", step.delay);
        } else if (step.extensionLength == 0) {
            fuzz::fail("extension block of length 0 accepted", offset);
        }
        offset = step.nextOffset;
        // Every step moves at least one byte, so a walk has at most
        // `length` steps.
        if (++steps > length)
            fuzz::fail("walk longer than the data", long(steps));
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > (1u << 24))
        return 0;
    const int32_t length = int32_t(size);

    ImageInfo info;
    for (int32_t& field : info.reserved)
        field = kUntouched;
    info.firstBlockOffset = info.width = info.height = info.flagBit4 = kUntouched;
    info.stillFrameBound = info.imageType = info.version = kUntouched;
    info.frameCount = info.colorCount = kUntouched;
    const ImageInfo before = info;

    const int32_t status = oskeltParseHeader(data, length, &info);
    fuzz::expectStatus("oskeltParseHeader", status,
                       {STATUS_OK, STATUS_INVALID_REQUEST, STATUS_BAD_FORMAT, STATUS_UNSUPPORTED,
                        STATUS_TRUNCATED});
    for (int32_t field : info.reserved) {
        if (field != kUntouched)
            fuzz::fail("reserved field written", field);
    }

    // Walks from every place a reader might start: the parser's answer and,
    // since the stepper must be safe on its own, an offset chosen by the data.
    if (status == STATUS_OK) {
        if (info.firstBlockOffset < 21)
            fuzz::fail("first block inside the header", info.firstBlockOffset);
        if (info.width < 0 || info.width > 0xFFFFFF)
            fuzz::fail("width", info.width);
        if (info.height < 0 || info.height > 0xFFFFFF)
            fuzz::fail("height", info.height);
        if (info.version != 1)
            fuzz::fail("version", info.version);
        if (info.stillFrameBound < 0 || info.stillFrameBound > 15)
            fuzz::fail("bound", info.stillFrameBound);
        const bool animated = info.imageType == 3 || info.imageType == 4;
        const bool alpha = info.imageType == 1 || info.imageType == 4;
        if (!animated && info.imageType != 0 && info.imageType != 1)
            fuzz::fail("image type", info.imageType);
        if (!animated && info.colorCount != kUntouched)
            fuzz::fail("colour count written", info.colorCount);
        if (!animated && info.frameCount != 1)
            fuzz::fail("frame count", info.frameCount);
        walk(data, length, info.firstBlockOffset, alpha, animated);
        walk(data, length, info.firstBlockOffset, !alpha, !animated);
    } else {
        // A refused header may leave firstBlockOffset -1 and imageType 0;
        // nothing else is written on failure.
        if (info.firstBlockOffset != kUntouched && info.firstBlockOffset != -1) {
            fuzz::fail("offset written on failure", info.firstBlockOffset);
        }
        if (info.imageType != kUntouched && info.imageType != 0) {
            fuzz::fail("image type written on failure", info.imageType);
        }
        ImageInfo rest = info;
        rest.firstBlockOffset = before.firstBlockOffset;
        rest.imageType = before.imageType;
        if (std::memcmp(&rest, &before, sizeof rest) != 0)
            fuzz::fail("record written on failure", status);
    }
    if (size >= 8) {
        const int32_t start = int32_t(fuzz::readLe32(data + size - 4) % uint32_t(length + 8)) - 4;
        walk(data, length, start, (data[size - 5] & 1) != 0, (data[size - 5] & 2) != 0);
    }
    return 0;
}

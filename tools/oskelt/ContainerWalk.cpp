/*
 * Steps from block to block through a container held in memory and records what it meets.
 * walkContainer reads the tag at each offset and works out where the block ends, using
 * frameLikeEnd for frame and alpha blocks and the length field for other tags. The first block
 * that does not fit stops the walk with a text in `problem`, and whatever was listed up to there
 * is kept.
 */
#include "oskelt/ContainerWalk.h"

#include <OskeltDec/OskeltFormat.h>

namespace tool {

namespace {

// Little-endian: the bytes 34 12 read as 0x1234. The caller checks the bounds beforehand.
uint32_t readU16(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8;
}

uint32_t readU32(const uint8_t* p) {
    return readU16(p) | readU16(p + 2) << 16;
}

std::string at(int64_t offset) {
    return " at offset " + std::to_string(offset);
}

// End of the frame-like block (frame or alpha block) at `o`, or -1 when its
// fixed fields or its end lie past `length`.
int64_t frameLikeEnd(const uint8_t* data, int64_t length, int64_t o, int64_t fixedFields) {
    // This check has to precede the reads of the two length fields below. The sum is taken in 64
    // bits, so a huge payload length gives an end past `length` instead of wrapping round.
    if (o + fixedFields > length) {
        return -1;
    }
    const int64_t end = o + int64_t(data[o + OSKELT_FRAME_HEADER_LENGTH]) +
                        int64_t(readU32(data + o + OSKELT_FRAME_PAYLOAD_LENGTH));
    return end > length ? -1 : end;
}

} // namespace

ContainerListing walkContainer(const uint8_t* data, int64_t length, int64_t firstBlockOffset,
                               bool hasAlpha, bool animated) {
    ContainerListing listing;
    // An offset equal to `length` is accepted and gives an empty listing without a problem.
    if (data == nullptr || firstBlockOffset < 0 || firstBlockOffset > length) {
        listing.problem = "the header block runs past the end of the data";
        return listing;
    }
    int64_t o = firstBlockOffset;
    while (o < length) {
        if (o + OSKELT_EXTENSION_DATA > length) {
            listing.problem = "a block" + at(o) + " is cut short";
            return listing;
        }
        const uint32_t tag = readU16(data + o);
        int64_t next = 0;
        if (tag == OSKELT_TAG_FRAME) {
            next = frameLikeEnd(data, length, o,
                                animated ? OSKELT_ANIMATED_FRAME_FIXED_FIELDS
                                         : OSKELT_FRAME_FIXED_FIELDS);
            if (next < 0) {
                listing.problem = "frame block" + at(o) + " runs past the end of the data";
                return listing;
            }
            if (hasAlpha) {
                // The alpha block starts right where its frame ends. It is measured with the plain
                // fixed fields even in an animation.
                const int64_t alpha = next;
                next = frameLikeEnd(data, length, alpha, OSKELT_FRAME_FIXED_FIELDS);
                if (next < 0) {
                    listing.problem = "alpha block" + at(alpha) + " runs past the end of the data";
                    return listing;
                }
            }
            // With zero header and payload lengths the offset would stay put and the loop would
            // never end.
            if (next == o) {
                listing.problem = "frame block" + at(o) + " is empty";
                return listing;
            }
            ++listing.frameBlocks;
        } else {
            const uint32_t l = readU16(data + o + OSKELT_EXTENSION_LENGTH);
            if (l == 0) {
                listing.problem = "extension block" + at(o) + " has length 0";
                return listing;
            }
            next = o + OSKELT_EXTENSION_DATA + l;
            if (next > length) {
                listing.problem = "extension block" + at(o) + " runs past the end of the data";
                return listing;
            }
            // The cap bounds the memory a file of tiny blocks can claim; blocks beyond it are
            // still checked and counted.
            if (listing.extensions.size() < kMaxListedExtensions) {
                listing.extensions.push_back(ExtensionEntry{tag, o, l});
            } else {
                ++listing.extensionsNotListed;
            }
        }
        o = next;
    }
    return listing;
}

} // namespace tool

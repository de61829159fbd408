// The byte map of an Oskelt file, written once. Numbers are little-endian
// and lie at any byte offset (format/ByteReader.h).
//
//   File
//     0   "OSKELT"                      magic, 6 bytes
//     6   blocks, one after another; the header block comes first unless
//         extension blocks stand ahead of it
//
//   Header block (tag 0x0015), offsets from its tag
//     0   tag                           2 bytes
//     2   flags                         bits 0-3 still frame bound, 4 flagBit4,
//                                       5 alpha, 6 animated
//     3   two bytes not interpreted
//     5   signature A5 80 46            3 bytes
//     8   width                         24-bit
//    11   height                        24-bit
//    14   version                       always 1
//         -- a still header ends here: 15 bytes with the tag --
//    15   frame count                   16-bit, animated only
//    17   colour count n                16-bit, animated only
//    19   colour map                    n x 3 bytes, animated only
//
//   Frame block (tag 0xFFE0), offsets from its tag
//     0   tag                           2 bytes
//     2   H, the block's header length  8-bit
//     3   P, the payload length         32-bit
//     7   delay                         16-bit, animated only
//     H   payload: one coded picture    P bytes; the next block is at H + P
//   In an image with alpha, the block right behind a frame block is its alpha
//   block, read the same way (H at 2, P at 3) whatever its tag says.
//
//   Extension block (any other tag), offsets from its tag
//     0   tag                           2 bytes
//     2   L                             16-bit
//     4   data                          L bytes; the next block is at 4 + L
//   Ahead of the header block an extension block spans L bytes from its tag.
#ifndef OSKELT_FORMAT_CONTAINER_LAYOUT_H
#define OSKELT_FORMAT_CONTAINER_LAYOUT_H

#include <cstdint>

namespace oskelt {

constexpr uint8_t kMagic[6] = {'O', 'S', 'K', 'E', 'L', 'T'};
constexpr int32_t kMagicLength = 6;
constexpr uint8_t kHeaderSignature[3] = {0xA5, 0x80, 0x46};

constexpr uint32_t TAG_HEADER = 0x0015;
constexpr uint32_t TAG_FRAME = 0xFFE0;
constexpr int32_t kTagLength = 2;

// Header block fields, from the block's tag.
constexpr int32_t kHeaderFlags = 2;
constexpr int32_t kHeaderSignatureAt = 5;
constexpr int32_t kHeaderWidth = 8;
constexpr int32_t kHeaderHeight = 11;
constexpr int32_t kHeaderVersion = 14;
constexpr int32_t kHeaderFrameCount = 15;
constexpr int32_t kHeaderColorCount = 17;
constexpr int32_t kHeaderColorMap = 19;

// Frame block fields, from the block's tag.
constexpr int32_t kFrameHeaderLength = 2;
constexpr int32_t kFramePayloadLength = 3;
constexpr int32_t kFrameDelay = 7;
// Fixed fields of a frame block: tag, H, P, and the delay in animations.
constexpr int32_t kFrameFixedFields = 7;
constexpr int32_t kAnimatedFrameFixedFields = 9;

// Extension block fields, from the block's tag.
constexpr int32_t kExtensionLength = 2;
constexpr int32_t kExtensionData = 4;

// File offsets of the header fields when the header block stands at 6,
// where the colour-map query reads them.
constexpr int32_t kHeaderBlockOffset = kMagicLength;
constexpr int32_t kFlagsOffset = kHeaderBlockOffset + kHeaderFlags;
constexpr int32_t kSignatureOffset = kHeaderBlockOffset + kHeaderSignatureAt;
constexpr int32_t kColorCountOffset = kHeaderBlockOffset + kHeaderColorCount;
constexpr int32_t kColorMapOffset = kHeaderBlockOffset + kHeaderColorMap;

// Header flags (the flags byte).
constexpr uint32_t kFlagStillBoundMask = 0x0F;
constexpr uint32_t kFlagBit4 = 0x10;
constexpr uint32_t kFlagAlpha = 0x20;
constexpr uint32_t kFlagAnimated = 0x40;

} // namespace oskelt

#endif // OSKELT_FORMAT_CONTAINER_LAYOUT_H

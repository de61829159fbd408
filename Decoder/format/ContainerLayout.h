// The byte map of an Oskelt file in the library's names. The map itself,
// with the offsets drawn out, is the public OskeltDec/OskeltFormat.h, which
// the tools and the test writer read too; nothing here repeats a number.
#ifndef OSKELT_FORMAT_CONTAINER_LAYOUT_H
#define OSKELT_FORMAT_CONTAINER_LAYOUT_H

#include <cstdint>

#include <OskeltDec/OskeltFormat.h>

namespace oskelt {

constexpr int32_t kMagicLength = OSKELT_MAGIC_LENGTH;
constexpr uint8_t kMagic[kMagicLength] = {OSKELT_MAGIC[0], OSKELT_MAGIC[1], OSKELT_MAGIC[2],
                                          OSKELT_MAGIC[3], OSKELT_MAGIC[4], OSKELT_MAGIC[5]};
constexpr uint8_t kHeaderSignature[3] = {OSKELT_HEADER_SIGNATURE_BYTES};

constexpr uint32_t TAG_HEADER = OSKELT_TAG_HEADER;
constexpr uint32_t TAG_FRAME = OSKELT_TAG_FRAME;
constexpr int32_t kTagLength = OSKELT_TAG_LENGTH;

// Header block fields, from the block's tag.
constexpr int32_t kHeaderFlags = OSKELT_HEADER_FLAGS;
constexpr int32_t kHeaderSignatureAt = OSKELT_HEADER_SIGNATURE;
constexpr int32_t kHeaderWidth = OSKELT_HEADER_WIDTH;
constexpr int32_t kHeaderHeight = OSKELT_HEADER_HEIGHT;
constexpr int32_t kHeaderVersion = OSKELT_HEADER_VERSION;
constexpr int32_t kHeaderFrameCount = OSKELT_HEADER_FRAME_COUNT;
constexpr int32_t kHeaderColorCount = OSKELT_HEADER_COLOR_COUNT;
constexpr int32_t kHeaderColorMap = OSKELT_HEADER_COLOR_MAP;

// Frame block fields, from the block's tag.
constexpr int32_t kFrameHeaderLength = OSKELT_FRAME_HEADER_LENGTH;
constexpr int32_t kFramePayloadLength = OSKELT_FRAME_PAYLOAD_LENGTH;
constexpr int32_t kFrameDelay = OSKELT_FRAME_DELAY;
// Fixed fields of a frame block: tag, H, P, and the delay in animations.
constexpr int32_t kFrameFixedFields = OSKELT_FRAME_FIXED_FIELDS;
constexpr int32_t kAnimatedFrameFixedFields = OSKELT_ANIMATED_FRAME_FIXED_FIELDS;

// Extension block fields, from the block's tag.
constexpr int32_t kExtensionLength = OSKELT_EXTENSION_LENGTH;
constexpr int32_t kExtensionData = OSKELT_EXTENSION_DATA;

// File offsets of the header fields when the header block stands at 6,
// where the colour-map query reads them.
constexpr int32_t kHeaderBlockOffset = kMagicLength;
constexpr int32_t kFlagsOffset = kHeaderBlockOffset + kHeaderFlags;
constexpr int32_t kSignatureOffset = kHeaderBlockOffset + kHeaderSignatureAt;
constexpr int32_t kColorCountOffset = kHeaderBlockOffset + kHeaderColorCount;
constexpr int32_t kColorMapOffset = kHeaderBlockOffset + kHeaderColorMap;

// Header flags (the flags byte).
constexpr uint32_t kFlagStillBoundMask = OSKELT_FLAG_STILL_BOUND_MASK;
constexpr uint32_t kFlagBit4 = OSKELT_FLAG_BIT4;
constexpr uint32_t kFlagAlpha = OSKELT_FLAG_ALPHA;
constexpr uint32_t kFlagAnimated = OSKELT_FLAG_ANIMATED;

} // namespace oskelt

#endif // OSKELT_FORMAT_CONTAINER_LAYOUT_H

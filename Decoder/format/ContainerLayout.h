// Fixed facts of the Oskelt container layout.
#ifndef OSKELT_FORMAT_CONTAINER_LAYOUT_H
#define OSKELT_FORMAT_CONTAINER_LAYOUT_H

#include <cstdint>

constexpr uint8_t kMagic[6] = {'O', 'S', 'K', 'E', 'L', 'T'};
constexpr int32_t kMagicLength = 6;
constexpr uint8_t kHeaderSignature[3] = {0xA5, 0x80, 0x46};

constexpr uint32_t TAG_HEADER = 0x0015;
constexpr uint32_t TAG_FRAME = 0xFFE0;

// The header block stands at file offset 6 when nothing precedes it.
constexpr int32_t kHeaderBlockOffset = 6;
constexpr int32_t kFlagsOffset = 8;
constexpr int32_t kSignatureOffset = 11;
constexpr int32_t kColorCountOffset = 23;
constexpr int32_t kColorMapOffset = 25;

// Header flags (first flags byte).
constexpr uint32_t kFlagStillBoundMask = 0x0F;
constexpr uint32_t kFlagBit4 = 0x10;
constexpr uint32_t kFlagAlpha = 0x20;
constexpr uint32_t kFlagAnimated = 0x40;

// Fixed fields of a frame block: tag, H, P, and the delay in animations.
constexpr int32_t kFrameFixedFields = 7;
constexpr int32_t kAnimatedFrameFixedFields = 9;

#endif // OSKELT_FORMAT_CONTAINER_LAYOUT_H

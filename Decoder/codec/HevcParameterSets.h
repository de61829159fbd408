// The few fields of the video, sequence and picture parameter sets that the
// engine adapter needs to accept or refuse a stream, to find picture
// boundaries and picture order counts, and to rewrite the SPS.
#ifndef OSKELT_CODEC_HEVC_PARAMETER_SETS_H
#define OSKELT_CODEC_HEVC_PARAMETER_SETS_H

#include <cstddef>
#include <cstdint>

namespace oskelt {

namespace hevc {

class BitReader;

constexpr uint32_t kMaxVpsCount = 16;
constexpr uint32_t kMaxSpsCount = 16;
constexpr uint32_t kMaxPpsCount = 64;
constexpr uint32_t kMaxSubLayers = 7;
// The largest decoded picture buffer any level allows (MaxDpbSize).
constexpr uint32_t kMaxDpbSize = 16;

// profile_tier_level(): whether any of the 44 bits that the first edition
// reserves as zero is set, in the general part or a sub-layer's, and the
// general level.
// Returns false on a truncated structure; *levelIdc is general_level_idc.
bool parseProfileTierLevel(BitReader& reader, uint32_t maxSubLayersMinus1, bool* reservedBitsSet,
                           uint32_t* levelIdc);

struct Vps {
    uint32_t id = 0;
    bool hasHrdParameters = false; // vps_num_hrd_parameters != 0
};

struct Sps {
    uint32_t id = 0;
    uint32_t vpsId = 0;
    uint32_t maxSubLayersMinus1 = 0;
    bool ptlReservedBitsSet = false;
    uint32_t levelIdc = 0; // general_level_idc: 30 times the level number
    uint32_t chromaFormatIdc = 0;
    bool separateColourPlane = false;
    uint32_t width = 0;  // pic_width_in_luma_samples
    uint32_t height = 0; // pic_height_in_luma_samples
    // The conformance window's offsets in luma samples, left + right and
    // top + bottom (0 without a window).
    uint64_t windowWidthOffsets = 0;
    uint64_t windowHeightOffsets = 0;
    uint32_t bitDepthLuma = 0;
    uint32_t bitDepthChroma = 0;
    uint32_t log2MaxPocLsb = 0;
    // sps_max_num_reorder_pics of the highest sub-layer.
    uint32_t maxNumReorderPics = 0;
    // Whether every sub-layer ordering entry keeps its reorder limit within
    // its sps_max_dec_pic_buffering_minus1 and that within kMaxDpbSize.
    bool orderingConsistent = true;
    uint32_t log2CtbSize = 0; // CtbLog2SizeY
    // Bit positions in the RBSP (after the NAL header): the first
    // sub-layer ordering entry and the first bit after the last one.
    size_t orderingInfoStart = 0;
    size_t orderingInfoEnd = 0;
    uint32_t orderingEntries = 0;
};

struct Pps {
    uint32_t id = 0;
    uint32_t spsId = 0;
    bool dependentSliceSegmentsEnabled = false;
    bool outputFlagPresent = false;
    uint32_t numExtraSliceHeaderBits = 0;
};

// Each parser reads the RBSP that follows the two-byte NAL header and
// returns false when the payload is truncated or a value is out of range.
bool parseVps(const uint8_t* rbsp, size_t size, Vps* vps);
bool parseSps(const uint8_t* rbsp, size_t size, Sps* sps);
bool parsePps(const uint8_t* rbsp, size_t size, Pps* pps);

// What the engine accepts: 4:2:0 chroma, 8-bit samples, profile, tier and
// level structures within the first edition, and picture ordering within
// the limits of the decoded picture buffer.
enum class SpsVerdict {
    kAccepted,
    kChromaFormat,
    kBitDepth,
    kReservedProfileBits,
    kOrdering
};
SpsVerdict judgeSps(const Sps& sps);

// Bytes of the picture as handed out, the conformance window cropped, as
// planar 4:2:0 (w * h * 3 / 2). A window that leaves nothing is ignored, as
// the engine ignores it.
uint64_t croppedPictureBytes(const Sps& sps);
// Whether the coded size exceeds the cropped one by less than the largest
// coding tree block (64) on each axis, as an encoder that pads a picture to
// whole blocks, or a small one to a whole block, leaves it.
bool paddingWithinLargestCtb(const Sps& sps);

// The most slice segments one picture of this SPS may have: one per coding
// tree block, and no more than its level allows (MaxSliceSegmentsPerPicture;
// the largest level's limit for a level the table doesn't know).
uint32_t maxSliceSegments(const Sps& sps);

} // namespace hevc

} // namespace oskelt

#endif // OSKELT_CODEC_HEVC_PARAMETER_SETS_H

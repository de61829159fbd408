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

// profile_tier_level(): only whether any of the 44 bits that the first
// edition reserves as zero is set, in the general part or a sub-layer's.
// Returns false on a truncated structure.
bool parseProfileTierLevel(BitReader& reader, uint32_t maxSubLayersMinus1,
                           bool* reservedBitsSet);

struct Vps {
    uint32_t id = 0;
    bool hasHrdParameters = false; // vps_num_hrd_parameters != 0
};

struct Sps {
    uint32_t id = 0;
    uint32_t vpsId = 0;
    uint32_t maxSubLayersMinus1 = 0;
    bool ptlReservedBitsSet = false;
    uint32_t chromaFormatIdc = 0;
    bool separateColourPlane = false;
    uint32_t width = 0;  // pic_width_in_luma_samples
    uint32_t height = 0; // pic_height_in_luma_samples
    uint32_t bitDepthLuma = 0;
    uint32_t bitDepthChroma = 0;
    uint32_t log2MaxPocLsb = 0;
    // sps_max_num_reorder_pics of the highest sub-layer.
    uint32_t maxNumReorderPics = 0;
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

// What the engine accepts: 4:2:0 chroma, 8-bit samples and profile, tier and
// level structures within the first edition.
enum class SpsVerdict { kAccepted, kChromaFormat, kBitDepth, kReservedProfileBits };
SpsVerdict judgeSps(const Sps& sps);

} // namespace hevc

} // namespace oskelt

#endif // OSKELT_CODEC_HEVC_PARAMETER_SETS_H

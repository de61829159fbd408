/*
 * Walks the parameter set payloads with a BitReader and keeps a few values from each. The fields
 * are unaligned and often of variable length, so even an unwanted one has to be read or skipped in
 * its place, or the values after it come out wrong. The VPS and SPS parsers share
 * parseProfileTierLevel. parseSps fills the Sps from which judgeSps and the size and slice limit
 * functions work without going back to the bits. Parsers write their output as they go, so after a
 * false return it may be partly filled.
 */
#include "codec/HevcParameterSets.h"

#include "codec/HevcBitReader.h"

namespace oskelt {

namespace hevc {
namespace {

// profile_space, tier, profile_idc, 32 compatibility flags and the four
// source flags come before the reserved bits.
constexpr int kBitsBeforeReserved = 2 + 1 + 5 + 32 + 4;
constexpr int kReservedBits = 44;

// The 44 bits don't fit one uint32_t, so they are read as 12 and then 32. The call consumes 88
// bits in all, which leaves the reader where a level byte follows.
bool readReservedBits(BitReader& reader) {
    reader.skip(kBitsBeforeReserved);
    const uint32_t high = reader.bits(kReservedBits - 32);
    const uint32_t low = reader.bits(32);
    return (high | low) != 0;
}

} // namespace

bool parseProfileTierLevel(BitReader& reader, uint32_t maxSubLayersMinus1, bool* reservedBitsSet,
                           uint32_t* levelIdc) {
    bool reserved = readReservedBits(reader);
    *levelIdc = reader.bits(8);
    // The presence flags of all sub-layers come before the first sub-layer's data, so they are
    // kept for the second loop. Callers must pass maxSubLayersMinus1 below kMaxSubLayers to stay
    // inside these arrays.
    bool profilePresent[kMaxSubLayers] = {};
    bool levelPresent[kMaxSubLayers] = {};
    for (uint32_t i = 0; i < maxSubLayersMinus1; ++i) {
        profilePresent[i] = reader.flag();
        levelPresent[i] = reader.flag();
    }
    // Flags and padding together fill 16 bits: for maxSubLayersMinus1 = 2, 4 flag bits and 12
    // skipped ones. With no sub-layers neither is coded.
    if (maxSubLayersMinus1 > 0)
        reader.skip(2 * (8 - maxSubLayersMinus1)); // reserved_zero_2bits
    for (uint32_t i = 0; i < maxSubLayersMinus1; ++i) {
        if (profilePresent[i] && readReservedBits(reader))
            reserved = true;
        if (levelPresent[i])
            reader.skip(8);
    }
    *reservedBitsSet = reserved;
    return !reader.failed();
}

bool parseVps(const uint8_t* rbsp, size_t size, Vps* vps) {
    BitReader reader(rbsp, size);
    vps->id = reader.bits(4);
    reader.skip(2 + 6); // base layer flags, vps_max_layers_minus1
    const uint32_t maxSubLayersMinus1 = reader.bits(3);
    reader.skip(1 + 16); // temporal id nesting, vps_reserved_0xffff_16bits
    if (maxSubLayersMinus1 >= kMaxSubLayers)
        return false;
    bool ignored = false;
    uint32_t level = 0;
    if (!parseProfileTierLevel(reader, maxSubLayersMinus1, &ignored, &level))
        return false;
    const bool orderingInfoPresent = reader.flag();
    // Without the flag only the highest sub-layer's entry is coded, so the loop runs once.
    for (uint32_t i = orderingInfoPresent ? 0 : maxSubLayersMinus1; i <= maxSubLayersMinus1; ++i) {
        reader.ue();
        reader.ue();
        reader.ue();
    }
    const uint32_t maxLayerId = reader.bits(6);
    const uint32_t numLayerSetsMinus1 = reader.ue();
    // Bounds the skip below to 1023 * 64 bits. Layer set 0 isn't coded, so the count of sets needs
    // no + 1.
    if (numLayerSetsMinus1 > 1023)
        return false;
    reader.skip(size_t{numLayerSetsMinus1} * (maxLayerId + 1)); // layer_id_included_flag
    vps->hasHrdParameters = false;
    if (reader.flag()) {      // vps_timing_info_present_flag
        reader.skip(32 + 32); // num_units_in_tick, time_scale
        if (reader.flag())    // vps_poc_proportional_to_timing_flag
            reader.ue();
        vps->hasHrdParameters = reader.ue() != 0;
    }
    return !reader.failed();
}

bool parseSps(const uint8_t* rbsp, size_t size, Sps* sps) {
    BitReader reader(rbsp, size);
    sps->vpsId = reader.bits(4);
    sps->maxSubLayersMinus1 = reader.bits(3);
    reader.skip(1); // sps_temporal_id_nesting_flag
    if (sps->maxSubLayersMinus1 >= kMaxSubLayers)
        return false;
    if (!parseProfileTierLevel(reader, sps->maxSubLayersMinus1, &sps->ptlReservedBitsSet,
                               &sps->levelIdc))
        return false;
    sps->id = reader.ue();
    sps->chromaFormatIdc = reader.ue();
    if (sps->id >= kMaxSpsCount || sps->chromaFormatIdc > 3)
        return false;
    // The flag is coded only for chroma_format_idc 3; the && keeps the reader from taking a bit in
    // the other formats.
    sps->separateColourPlane = sps->chromaFormatIdc == 3 && reader.flag();
    sps->width = reader.ue();
    sps->height = reader.ue();
    sps->windowWidthOffsets = 0;
    sps->windowHeightOffsets = 0;
    if (reader.flag()) { // conformance_window_flag, offsets in 4:2:0 chroma samples
        // The sums are widened to 64 bits so that two large offsets can't wrap. A height of 1088
        // with offsets 0 and 4 gives 8, which crops to 1080.
        sps->windowWidthOffsets = 2 * (uint64_t{reader.ue()} + reader.ue());
        sps->windowHeightOffsets = 2 * (uint64_t{reader.ue()} + reader.ue());
    }
    sps->bitDepthLuma = reader.ue() + 8;
    sps->bitDepthChroma = reader.ue() + 8;
    sps->log2MaxPocLsb = reader.ue() + 4;
    if (sps->log2MaxPocLsb > 16)
        return false;
    const bool orderingInfoPresent = reader.flag();
    // rewriteSpsWithoutReordering copies the bits before this position unchanged and recodes the
    // entries up to orderingInfoEnd.
    sps->orderingInfoStart = reader.position();
    sps->orderingEntries = 0;
    sps->orderingConsistent = true;
    for (uint32_t i = orderingInfoPresent ? 0 : sps->maxSubLayersMinus1;
         i <= sps->maxSubLayersMinus1; ++i) {
        const uint32_t decPicBufferingMinus1 = reader.ue();
        // Overwritten on each pass, so the highest sub-layer's value remains.
        sps->maxNumReorderPics = reader.ue();
        reader.ue(); // sps_max_latency_increase_plus1
        // An inconsistent entry, such as 5 reorder pictures with decPicBufferingMinus1 = 4,
        // doesn't fail the parse; judgeSps reports it as kOrdering.
        if (decPicBufferingMinus1 >= kMaxDpbSize || sps->maxNumReorderPics > decPicBufferingMinus1)
            sps->orderingConsistent = false;
        ++sps->orderingEntries;
    }
    sps->orderingInfoEnd = reader.position();
    const uint32_t log2MinCbSizeMinus3 = reader.ue();
    const uint32_t log2DiffMaxMinCbSize = reader.ue();
    // Coding tree blocks are 16, 32 or 64 samples wide.
    if (log2MinCbSizeMinus3 > 3 || log2DiffMaxMinCbSize > 3)
        return false;
    // Coded values 0 and 3 give 6, a 64-sample block; 0 and 0 give 3, which the return below
    // refuses.
    sps->log2CtbSize = log2MinCbSizeMinus3 + 3 + log2DiffMaxMinCbSize;
    return !reader.failed() && sps->width > 0 && sps->height > 0 && sps->log2CtbSize >= 4 &&
           sps->log2CtbSize <= 6;
}

bool parsePps(const uint8_t* rbsp, size_t size, Pps* pps) {
    BitReader reader(rbsp, size);
    pps->id = reader.ue();
    pps->spsId = reader.ue();
    pps->dependentSliceSegmentsEnabled = reader.flag();
    pps->outputFlagPresent = reader.flag();
    pps->numExtraSliceHeaderBits = reader.bits(3);
    // Nothing after the extra header bits is read, so a PPS cut off later still passes.
    return !reader.failed() && pps->id < kMaxPpsCount && pps->spsId < kMaxSpsCount;
}

// Reports the first rule that fails, in the order tested. Expects an Sps that parseSps has
// accepted.
SpsVerdict judgeSps(const Sps& sps) {
    if (sps.chromaFormatIdc != 1)
        return SpsVerdict::kChromaFormat;
    if (sps.bitDepthLuma != 8 || sps.bitDepthChroma != 8)
        return SpsVerdict::kBitDepth;
    if (sps.ptlReservedBitsSet)
        return SpsVerdict::kReservedProfileBits;
    if (!sps.orderingConsistent)
        return SpsVerdict::kOrdering;
    return SpsVerdict::kAccepted;
}

namespace {

struct CroppedSize {
    uint64_t width;
    uint64_t height;
};

CroppedSize croppedSize(const Sps& sps) {
    // Keeps the unsigned subtractions below from wrapping. If the window swallows one axis, it is
    // ignored on both.
    if (sps.windowWidthOffsets >= sps.width || sps.windowHeightOffsets >= sps.height)
        return {sps.width, sps.height};
    return {sps.width - sps.windowWidthOffsets, sps.height - sps.windowHeightOffsets};
}

} // namespace

uint64_t croppedPictureBytes(const Sps& sps) {
    const CroppedSize size = croppedSize(sps);
    // A 1920x1088 picture cropped to 1080 lines gives 1920 * 1080 * 3 / 2 = 3110400 bytes.
    return size.width * size.height * 3 / 2;
}

bool paddingWithinLargestCtb(const Sps& sps) {
    constexpr uint64_t kLargestCtbSize = 64;
    const CroppedSize size = croppedSize(sps);
    // The cropped size never exceeds the coded one, so neither difference wraps. An ignored window
    // gives 0 and passes.
    return sps.width - size.width < kLargestCtbSize && sps.height - size.height < kLargestCtbSize;
}

uint32_t maxSliceSegments(const Sps& sps) {
    // MaxSliceSegmentsPerPicture by general_level_idc (levels 1 to 6.2).
    struct LevelLimit {
        uint32_t levelIdc;
        uint32_t segments;
    };
    constexpr LevelLimit kLimits[] = {{60, 16}, {63, 20},  {90, 30},
                                      {93, 40}, {123, 75}, {156, 200}};
    uint32_t levelLimit = 600;
    // The first entry not below the level wins, so the table has to stay in ascending order. Level
    // 120 takes the 123 entry, 75 segments; anything above 156 keeps 600.
    for (const LevelLimit& limit : kLimits) {
        if (sps.levelIdc <= limit.levelIdc) {
            levelLimit = limit.segments;
            break;
        }
    }
    const uint64_t ctbSize = uint64_t{1} << sps.log2CtbSize;
    // Partial blocks at the right and bottom edges count as whole ones: 1920x1080 with 64-sample
    // blocks is 30 * 17 = 510.
    const uint64_t ctbs =
        ((sps.width + ctbSize - 1) / ctbSize) * ((sps.height + ctbSize - 1) / ctbSize);
    return ctbs < levelLimit ? static_cast<uint32_t>(ctbs) : levelLimit;
}

} // namespace hevc

} // namespace oskelt

#include "codec/HevcSliceHeader.h"

#include "codec/HevcBitReader.h"
#include "codec/HevcNal.h"
#include "codec/HevcParameterSets.h"

namespace oskelt {

namespace hevc {

bool parseSliceFirstFields(const uint8_t* rbsp, size_t size, uint8_t nalType,
                           SliceHeaderStart* header)
{
    BitReader reader(rbsp, size);
    header->firstSliceSegmentInPic = reader.flag();
    if (isIrap(nalType))
        reader.skip(1); // no_output_of_prior_pics_flag
    header->ppsId = reader.ue();
    return !reader.failed() && header->ppsId < kMaxPpsCount;
}

bool parseSlicePocLsb(const uint8_t* rbsp, size_t size, uint8_t nalType, const Pps& pps,
                      const Sps& sps, SliceHeaderStart* header)
{
    BitReader reader(rbsp, size);
    reader.skip(1);
    if (isIrap(nalType))
        reader.skip(1);
    reader.ue(); // slice_pic_parameter_set_id
    // A first slice segment has neither dependent_slice_segment_flag nor
    // slice_segment_address.
    reader.skip(pps.numExtraSliceHeaderBits);
    reader.ue(); // slice_type
    if (pps.outputFlagPresent)
        reader.skip(1); // pic_output_flag
    if (sps.separateColourPlane)
        reader.skip(2); // colour_plane_id
    header->pocLsb = isIdr(nalType) ? 0 : reader.bits(static_cast<int>(sps.log2MaxPocLsb));
    return !reader.failed();
}

int32_t PocCounter::derive(uint8_t nalType, uint8_t temporalId, uint32_t pocLsb,
                           uint32_t log2MaxPocLsb)
{
    const int32_t maxLsb = int32_t{1} << log2MaxPocLsb;
    const int32_t lsb = static_cast<int32_t>(pocLsb);
    int32_t msb = 0;
    // IRAP pictures with NoRaslOutputFlag: IDR, BLA, and a CRA that starts
    // the stream or follows an end of sequence.
    const bool noRaslOutput = isIrap(nalType) && (isIdr(nalType) || isBla(nalType) || restart_);
    if (!noRaslOutput) {
        const int32_t prevLsb = prevTid0Poc_ & (maxLsb - 1);
        const int32_t prevMsb = prevTid0Poc_ - prevLsb;
        if (lsb < prevLsb && prevLsb - lsb >= maxLsb / 2)
            msb = prevMsb + maxLsb;
        else if (lsb > prevLsb && lsb - prevLsb > maxLsb / 2)
            msb = prevMsb - maxLsb;
        else
            msb = prevMsb;
    }
    const int32_t poc = msb + lsb;
    if (temporalId == 0 && !isRadlOrRasl(nalType) && !isSubLayerNonReference(nalType))
        prevTid0Poc_ = poc;
    restart_ = false;
    return poc;
}

} // namespace hevc

} // namespace oskelt

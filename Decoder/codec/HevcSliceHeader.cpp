#include "codec/HevcSliceHeader.h"

#include "codec/HevcBitReader.h"
#include "base/HevcNal.h"
#include "codec/HevcParameterSets.h"

namespace oskelt {

namespace hevc {

bool parseSliceFirstFields(const uint8_t* rbsp, size_t size, uint8_t nalType,
                           SliceHeaderStart* header) {
    BitReader reader(rbsp, size);
    header->firstSliceSegmentInPic = reader.flag();
    if (isIrap(nalType))
        reader.skip(1); // no_output_of_prior_pics_flag
    header->ppsId = reader.ue();
    return !reader.failed() && header->ppsId < kMaxPpsCount;
}

bool parseSlicePocLsb(const uint8_t* rbsp, size_t size, uint8_t nalType, const Pps& pps,
                      const Sps& sps, SliceHeaderStart* header) {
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
                           uint32_t log2MaxPocLsb) {
    // A conforming stream keeps every POC within 32 bits; a hostile one can
    // walk the MSB past either end. The arithmetic is done modulo 2^32 so
    // that it is defined for any input: such a stream's POCs wrap.
    const uint32_t maxLsb = uint32_t{1} << log2MaxPocLsb;
    const uint32_t lsb = pocLsb & (maxLsb - 1);
    uint32_t msb = 0;
    // IRAP pictures with NoRaslOutputFlag: IDR, BLA, and a CRA that starts
    // the stream or follows an end of sequence.
    const bool noRaslOutput = isIrap(nalType) && (isIdr(nalType) || isBla(nalType) || restart_);
    if (!noRaslOutput) {
        const uint32_t prevPoc = static_cast<uint32_t>(prevTid0Poc_);
        const uint32_t prevLsb = prevPoc & (maxLsb - 1);
        const uint32_t prevMsb = prevPoc - prevLsb;
        if (lsb < prevLsb && prevLsb - lsb >= maxLsb / 2)
            msb = prevMsb + maxLsb;
        else if (lsb > prevLsb && lsb - prevLsb > maxLsb / 2)
            msb = prevMsb - maxLsb;
        else
            msb = prevMsb;
    }
    const int32_t poc = static_cast<int32_t>(msb + lsb);
    if (temporalId == 0 && !isRadlOrRasl(nalType) && !isSubLayerNonReference(nalType))
        prevTid0Poc_ = poc;
    restart_ = false;
    return poc;
}

} // namespace hevc

} // namespace oskelt

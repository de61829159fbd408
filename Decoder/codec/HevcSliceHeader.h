// The start of a slice segment header, up to the picture order count LSBs,
// and the picture order count derivation built on it.
#ifndef OSKELT_CODEC_HEVC_SLICE_HEADER_H
#define OSKELT_CODEC_HEVC_SLICE_HEADER_H

#include <cstddef>
#include <cstdint>

namespace oskelt {

namespace hevc {

struct Pps;
struct Sps;

struct SliceHeaderStart {
    bool firstSliceSegmentInPic = false;
    uint32_t ppsId = 0;
    uint32_t pocLsb = 0; // 0 for IDR pictures, which don't code it
};

// Reads first_slice_segment_in_pic_flag and slice_pic_parameter_set_id.
bool parseSliceFirstFields(const uint8_t* rbsp, size_t size, uint8_t nalType,
                           SliceHeaderStart* header);

// Continues a first slice segment of a picture up to slice_pic_order_cnt_lsb,
// with the picture's parameter sets.
bool parseSlicePocLsb(const uint8_t* rbsp, size_t size, uint8_t nalType, const Pps& pps,
                      const Sps& sps, SliceHeaderStart* header);

// Picture order count derivation across pictures (8.3.1).
class PocCounter {
public:
    // Call for the first slice segment of every picture. Returns its POC.
    int32_t derive(uint8_t nalType, uint8_t temporalId, uint32_t pocLsb, uint32_t log2MaxPocLsb);
    // After end of sequence or end of bitstream the next picture, an IRAP
    // picture, starts again from a POC MSB of 0.
    void endOfSequence() { restart_ = true; }

private:
    int32_t prevTid0Poc_ = 0;
    bool restart_ = true;
};

} // namespace hevc

} // namespace oskelt

#endif // OSKELT_CODEC_HEVC_SLICE_HEADER_H

/*
 * Recodes an SPS bit by bit so that its ordering entries announce no reordering, using the
 * positions parseSps recorded for the same payload.
 */
#include "codec/SpsRewriter.h"

#include "codec/HevcBitReader.h"
#include "codec/HevcBitWriter.h"
#include "codec/HevcParameterSets.h"

namespace oskelt {

namespace hevc {

bool rewriteSpsWithoutReordering(const uint8_t header[2], const uint8_t* rbsp, size_t size,
                                 const Sps& sps, std::vector<uint8_t>& out) {
    const size_t stopBit = rbspStopBitPosition(rbsp, size);
    // Also keeps the length of the tail copy below from wrapping.
    if (stopBit == SIZE_MAX || stopBit < sps.orderingInfoEnd)
        return false;

    BitReader reader(rbsp, size);
    BitWriter writer;
    writer.copy(reader, sps.orderingInfoStart);
    for (uint32_t i = 0; i < sps.orderingEntries; ++i) {
        writer.ue(reader.ue()); // sps_max_dec_pic_buffering_minus1
        // The old values are dropped but must still be read to reach the next entry.
        reader.ue();
        reader.ue();
        writer.ue(0); // sps_max_num_reorder_pics
        writer.ue(0); // sps_max_latency_increase_plus1
    }
    if (reader.position() != sps.orderingInfoEnd)
        return false;
    writer.copy(reader, stopBit - sps.orderingInfoEnd);
    // The new codes may differ in length, so the end is aligned afresh.
    writer.trailingBits();
    if (reader.failed())
        return false;

    // Reached only after every check, so a failed rewrite leaves out untouched.
    out.clear();
    out.push_back(header[0]);
    out.push_back(header[1]);
    appendEscaped(writer.bytes().data(), writer.bytes().size(), out);
    return true;
}

} // namespace hevc

} // namespace oskelt

// Rewrites a sequence parameter set so that the engine hands out every
// picture right after decoding it: sps_max_num_reorder_pics and
// sps_max_latency_increase_plus1 become 0 in every sub-layer entry. The
// adapter orders the pictures itself; decoding is unaffected because those
// fields only steer output.
#ifndef OSKELT_CODEC_SPS_REWRITER_H
#define OSKELT_CODEC_SPS_REWRITER_H

#include <cstddef>
#include <cstdint>
#include <vector>

namespace oskelt {

namespace hevc {

struct Sps;

// rbsp is the unit's payload after its NAL header with emulation prevention
// removed, sps its parse. Writes the complete rewritten NAL unit (header,
// escaped payload) to out. False if the payload has no stop bit after the
// ordering entries.
bool rewriteSpsWithoutReordering(const uint8_t header[2], const uint8_t* rbsp, size_t size,
                                 const Sps& sps, std::vector<uint8_t>& out);

} // namespace hevc

} // namespace oskelt

#endif // OSKELT_CODEC_SPS_REWRITER_H

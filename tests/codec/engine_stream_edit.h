// Edits of header fields in parameter-set units for the engine tests, with
// a bit reader and writer of their own (independent of the library's).
// Each edit takes a unit as the encoder wrote it and returns the rewritten
// unit, emulation prevention redone.
#ifndef OSKELT_TEST_ENGINE_STREAM_EDIT_H
#define OSKELT_TEST_ENGINE_STREAM_EDIT_H

#include <cstddef>
#include <cstdint>
#include <vector>

#include "support/AnnexB.h"

namespace oskelt_test {

// Bits of the general profile part of profile_tier_level(): profile space,
// tier, profile idc, 32 compatibility flags, 4 source flags, then the 44
// bits the first edition reserves as zero.
constexpr int kProfileBitsBeforeReserved = 2 + 1 + 5 + 32 + 4;
constexpr int kProfileReservedBits = 44;
constexpr int kProfileBits = kProfileBitsBeforeReserved + kProfileReservedBits;

// The SPS with bit `index` (0..43) of the general reserved bits set.
NalUnit withGeneralReservedBit(const NalUnit& sps, int index);

// The SPS of a stream with two temporal sub-layers, its sub-layer 0 given a
// profile (a copy of the general one) and, if reservedBit >= 0, that bit of
// the sub-layer's reserved bits set.
NalUnit withSubLayerProfile(const NalUnit& sps, int reservedBit);

// The VPS with timing information and one set of HRD parameters.
NalUnit withVpsHrdParameters(const NalUnit& vps);

} // namespace oskelt_test

#endif // OSKELT_TEST_ENGINE_STREAM_EDIT_H

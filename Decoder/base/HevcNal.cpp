/*
 * Reads the two-byte NAL unit header into its fields, and finds where a unit ends because another
 * start code begins inside it.
 */
#include "base/HevcNal.h"

#include <cstring>

namespace oskelt {

namespace hevc {

// On false, header is left untouched.
bool parseNalHeader(const uint8_t* unit, size_t size, NalHeader* header) {
    if (size < kNalHeaderSize || (unit[0] & 0x80) != 0)
        return false;
    const uint8_t temporalIdPlus1 = unit[1] & 0x07;
    if (temporalIdPlus1 == 0)
        return false;
    header->type = (unit[0] >> 1) & 0x3f;
    // The six-bit layer id straddles both bytes. The bytes 42 01 (hex) give type 33, an SPS, with
    // layer 0 and temporal id 0.
    header->layerId = static_cast<uint8_t>(((unit[0] & 1) << 5) | (unit[1] >> 3));
    header->temporalId = static_cast<uint8_t>(temporalIdPlus1 - 1);
    return true;
}

size_t lengthBeforeStartCode(const uint8_t* unit, size_t size) {
    // memchr finds the candidate 01 bytes quickly; only those preceded by
    // two zero bytes end the unit.
    size_t pos = 2;
    while (pos < size) {
        const void* hit = std::memchr(unit + pos, 0x01, size - pos);
        if (hit == nullptr)
            break;
        const size_t at = static_cast<size_t>(static_cast<const uint8_t*>(hit) - unit);
        // pos starts at 2, so both look-backs stay inside the unit. For 26 01 00 00 01 the hit is
        // at 4 and the length is 2.
        if (unit[at - 1] == 0 && unit[at - 2] == 0)
            return at - 2;
        pos = at + 1;
    }
    return size;
}

} // namespace hevc

} // namespace oskelt

// Little-endian field readers. Oskelt fields lie at any byte offset, so
// every number is assembled byte by byte.
#ifndef OSKELT_FORMAT_BYTE_READER_H
#define OSKELT_FORMAT_BYTE_READER_H

#include <cstdint>

namespace oskelt {

inline uint32_t readU16(const uint8_t* p) {
    return uint32_t(p[0]) | (uint32_t(p[1]) << 8);
}

inline uint32_t readU24(const uint8_t* p) {
    return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16);
}

inline uint32_t readU32(const uint8_t* p) {
    return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}

} // namespace oskelt

#endif // OSKELT_FORMAT_BYTE_READER_H

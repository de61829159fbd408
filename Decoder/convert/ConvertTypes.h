// Signatures and status words shared by the converters, the alpha merges and
// the premultiplication.
#ifndef OSKELT_CONVERT_CONVERT_TYPES_H
#define OSKELT_CONVERT_CONVERT_TYPES_H

#include <cstdint>

// The status words never reach the host; the dispatch reads only whether a
// call succeeded.
namespace oskelt {

constexpr uint32_t CONVERT_OK = 0x80000001u;
constexpr uint32_t CONVERT_BAD_ARGUMENT = 0x80000002u; // null plane or destination, or a zero side
constexpr uint32_t CONVERT_NULL_BUFFER = 0x80000005u;  // premultiplyAlpha only

// Converts (or merges) one planar 4:2:0 picture of width x height pixels into
// packed pixels at destination. Only the low 16 bits of each side count.
using ConvertFn = uint32_t (*)(const uint8_t* y, const uint8_t* u, const uint8_t* v,
                               uint8_t* destination, uint16_t width, uint16_t height);

// Works in place on width x height four-byte pixels.
using PremultiplyFn = uint32_t (*)(uint8_t* buffer, uint16_t width, uint16_t height);

} // namespace oskelt

#endif // OSKELT_CONVERT_CONVERT_TYPES_H

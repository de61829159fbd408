// Signatures and status words shared by the converters, the alpha merges and
// the premultiplication.
#ifndef OSKELT_CONVERT_CONVERT_TYPES_H
#define OSKELT_CONVERT_CONVERT_TYPES_H

#include <cstdint>

#include "base/Result.h"

// The vector families this build has. SSE2 comes with the target; the AVX2
// files are built with AVX2 code generation of their own, and
// Decoder/convert/CMakeLists.txt defines OSKELT_HAVE_AVX2 where the compiler
// can do that. Whether either runs is the processor probe's decision.
#if defined(__SSE2__) || defined(_M_X64) || (defined(_M_IX86_FP) && _M_IX86_FP >= 2)
#define OSKELT_HAVE_SSE2 1
#else
#define OSKELT_HAVE_SSE2 0
#endif
#ifndef OSKELT_HAVE_AVX2
#define OSKELT_HAVE_AVX2 0
#endif

// The status words never reach the host; the dispatch turns them into a
// Result where it calls a converter.
namespace oskelt {

constexpr uint32_t CONVERT_OK = 0x80000001u;
constexpr uint32_t CONVERT_BAD_ARGUMENT = 0x80000002u; // null plane or destination, or a zero side
constexpr uint32_t CONVERT_NULL_BUFFER = 0x80000005u;  // premultiplyAlpha only

// A converter's word as the result between the layers: any refusal means the
// picture could not be written.
constexpr Result fromConverterWord(uint32_t word) {
    return word == CONVERT_OK ? Result::kOk : Result::kDecodeFailed;
}

// Converts (or merges) one planar 4:2:0 picture of width x height pixels into
// packed pixels at destination. Only the low 16 bits of each side count.
using ConvertFn = uint32_t (*)(const uint8_t* y, const uint8_t* u, const uint8_t* v,
                               uint8_t* destination, uint16_t width, uint16_t height);

// Works in place on width x height four-byte pixels.
using PremultiplyFn = uint32_t (*)(uint8_t* buffer, uint16_t width, uint16_t height);

} // namespace oskelt

#endif // OSKELT_CONVERT_CONVERT_TYPES_H

// YUV 4:2:0 to packed RGB converters: a scalar family that runs everywhere and
// an SSE2 family that gives the same bytes eight pixels at a time.
//
// Planes: y holds width x height samples (row stride width); u and v hold
// ceil(width/2) x ceil(height/2) samples (row stride ceil(width/2)); pixel
// (x, j) takes its chroma from row j/2, column x/2. For the even sizes that
// decoded pictures have this is the usual (w/2) x (h/2) layout; the rounding up
// only keeps odd sizes inside their planes. Output rows are packed without gaps.
// No converter allocates or needs any alignment.
#ifndef OSKELT_CONVERT_YUV_CONVERTERS_H
#define OSKELT_CONVERT_YUV_CONVERTERS_H

#include <cstdint>

#include "convert/ConvertTypes.h"

#if defined(__SSE2__) || defined(_M_X64) || (defined(_M_IX86_FP) && _M_IX86_FP >= 2)
#define OSKELT_HAVE_SSE2 1
#else
#define OSKELT_HAVE_SSE2 0
#endif

namespace oskelt {

uint32_t convertRgb24Scalar(const uint8_t* y, const uint8_t* u, const uint8_t* v,
                            uint8_t* destination, uint16_t width, uint16_t height);
uint32_t convertBgr24Scalar(const uint8_t* y, const uint8_t* u, const uint8_t* v,
                            uint8_t* destination, uint16_t width, uint16_t height);
uint32_t convertRgbaScalar(const uint8_t* y, const uint8_t* u, const uint8_t* v,
                           uint8_t* destination, uint16_t width, uint16_t height);
uint32_t convertBgraScalar(const uint8_t* y, const uint8_t* u, const uint8_t* v,
                           uint8_t* destination, uint16_t width, uint16_t height);

#if OSKELT_HAVE_SSE2
uint32_t convertRgb24Sse2(const uint8_t* y, const uint8_t* u, const uint8_t* v,
                          uint8_t* destination, uint16_t width, uint16_t height);
uint32_t convertBgr24Sse2(const uint8_t* y, const uint8_t* u, const uint8_t* v,
                          uint8_t* destination, uint16_t width, uint16_t height);
uint32_t convertRgbaSse2(const uint8_t* y, const uint8_t* u, const uint8_t* v,
                         uint8_t* destination, uint16_t width, uint16_t height);
uint32_t convertBgraSse2(const uint8_t* y, const uint8_t* u, const uint8_t* v,
                         uint8_t* destination, uint16_t width, uint16_t height);

// One row: count is a positive multiple of 8; reads count luma and count/2
// samples of each chroma plane and writes exactly count * bytes-per-pixel bytes.
void kernelRgb24(const uint8_t* y, const uint8_t* u, const uint8_t* v, uint8_t* destination,
                 uint32_t count);
void kernelBgr24(const uint8_t* y, const uint8_t* u, const uint8_t* v, uint8_t* destination,
                 uint32_t count);
void kernelRgba(const uint8_t* y, const uint8_t* u, const uint8_t* v, uint8_t* destination,
                uint32_t count);
void kernelBgra(const uint8_t* y, const uint8_t* u, const uint8_t* v, uint8_t* destination,
                uint32_t count);

// The 0 to 7 pixels a row has left after its kernel. CONVERT_BAD_ARGUMENT for
// a null plane (the destination was checked by the caller), else CONVERT_OK.
uint32_t tailRgb24(const uint8_t* y, const uint8_t* u, const uint8_t* v, uint8_t* destination,
                   uint32_t count);
uint32_t tailBgr24(const uint8_t* y, const uint8_t* u, const uint8_t* v, uint8_t* destination,
                   uint32_t count);
uint32_t tailRgba(const uint8_t* y, const uint8_t* u, const uint8_t* v, uint8_t* destination,
                  uint32_t count);
uint32_t tailBgra(const uint8_t* y, const uint8_t* u, const uint8_t* v, uint8_t* destination,
                  uint32_t count);
#endif

} // namespace oskelt

#endif // OSKELT_CONVERT_YUV_CONVERTERS_H

// YUV 4:2:0 to packed RGB converters: a scalar family that runs everywhere,
// and SSE2 and AVX2 families (put into the table by their init functions,
// ConverterFamilies.h) that give the same bytes 16 and 32 pixels at a time.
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
// The SSE2 row kernels, also used by the AVX2 family for what is left of a
// row after its 32-pixel steps. One row: count is a positive multiple of 8; reads count luma and count/2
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

#if OSKELT_HAVE_AVX2
// Built for AVX2; only for the AVX2 init (ConverterInitAvx2.cpp).
uint32_t convertRgb24Avx2(const uint8_t* y, const uint8_t* u, const uint8_t* v,
                          uint8_t* destination, uint16_t width, uint16_t height);
uint32_t convertBgr24Avx2(const uint8_t* y, const uint8_t* u, const uint8_t* v,
                          uint8_t* destination, uint16_t width, uint16_t height);
uint32_t convertRgbaAvx2(const uint8_t* y, const uint8_t* u, const uint8_t* v, uint8_t* destination,
                         uint16_t width, uint16_t height);
uint32_t convertBgraAvx2(const uint8_t* y, const uint8_t* u, const uint8_t* v, uint8_t* destination,
                         uint16_t width, uint16_t height);
#endif

} // namespace oskelt

#endif // OSKELT_CONVERT_YUV_CONVERTERS_H

// The alpha picture into the fourth byte of four-byte pixels, and the
// premultiplication of the colour bytes by it.
#ifndef OSKELT_CONVERT_ALPHA_OPS_H
#define OSKELT_CONVERT_ALPHA_OPS_H

#include <cstdint>

#include "convert/ConvertTypes.h"

namespace oskelt {

// ConvertFn-shaped so that either can fill the mergeAlpha slot; u and v are
// not read. Byte 3 of pixel (x, j) becomes the alpha luma sample (x, j)
// (copy), or 0 / 255 for a sample below / from 128 on (threshold); bytes 0 to
// 2 are left alone. CONVERT_BAD_ARGUMENT (nothing written) for a null y or
// destination or a zero side.
uint32_t mergeAlphaCopy(const uint8_t* y, const uint8_t* u, const uint8_t* v, uint8_t* destination,
                        uint16_t width, uint16_t height);
uint32_t mergeAlphaThreshold(const uint8_t* y, const uint8_t* u, const uint8_t* v,
                             uint8_t* destination, uint16_t width, uint16_t height);

// Bytes 0 to 2 of every pixel whose alpha a is below 255 become
// (c * a * 257) >> 16, which never exceeds c * a / 255. Opaque pixels are
// skipped: the same expression would darken them by one. CONVERT_NULL_BUFFER
// for a null buffer; a zero side is no work and CONVERT_OK.
uint32_t premultiplyAlpha(uint8_t* buffer, uint16_t width, uint16_t height);

#if OSKELT_HAVE_AVX2
// The same three, 32 (merges) and 8 (premultiplication) pixels at a time with
// AVX2, giving the same bytes and statuses. Only for the AVX2 init.
uint32_t mergeAlphaCopyAvx2(const uint8_t* y, const uint8_t* u, const uint8_t* v,
                            uint8_t* destination, uint16_t width, uint16_t height);
uint32_t mergeAlphaThresholdAvx2(const uint8_t* y, const uint8_t* u, const uint8_t* v,
                                 uint8_t* destination, uint16_t width, uint16_t height);
uint32_t premultiplyAlphaAvx2(uint8_t* buffer, uint16_t width, uint16_t height);
#endif

} // namespace oskelt

#endif // OSKELT_CONVERT_ALPHA_OPS_H

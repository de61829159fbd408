// The checked decode: a frame request with the caller's buffer size and
// row stride, refused before anything is written when the buffer cannot
// hold it.
#ifndef OSKELT_IMAGE_CHECKED_DECODING_H
#define OSKELT_IMAGE_CHECKED_DECODING_H

#include <cstddef>
#include <cstdint>

#include <OskeltDec/OskeltDec.h>

#include "base/Result.h"

namespace oskelt {

Result decodeImageInto(ImageDecoder* decoder, const uint8_t* data, size_t length,
                       int32_t frameIndex, SizedOutputImage* output);

} // namespace oskelt

#endif // OSKELT_IMAGE_CHECKED_DECODING_H

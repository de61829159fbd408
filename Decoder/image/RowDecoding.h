// The row decode: a frame handed to the caller's sink in bands of rows
// instead of written into a buffer of the whole frame.
#ifndef OSKELT_IMAGE_ROW_DECODING_H
#define OSKELT_IMAGE_ROW_DECODING_H

#include <cstddef>
#include <cstdint>

#include <OskeltDec/OskeltDec.h>

#include "base/Result.h"

namespace oskelt {

Result decodeImageRows(ImageDecoder* decoder, const uint8_t* data, size_t length,
                       int32_t frameIndex, RowOutputImage* output);

} // namespace oskelt

#endif // OSKELT_IMAGE_ROW_DECODING_H

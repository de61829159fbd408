// The colour map, delay time and extension block queries.
#ifndef OSKELT_IMAGE_METADATA_QUERIES_H
#define OSKELT_IMAGE_METADATA_QUERIES_H

#include <cstdint>

#include "base/Result.h"

#include "image/ImageDecoder.h"

namespace oskelt {

// The decoder owns the record; a later call that builds a new one frees it.
Result getColorMap(ImageDecoder* decoder, const uint8_t* data, int32_t length, ColorMap** map);
// Sets delay to -1 for a bad index or truncated data; other failures leave it untouched.
Result getDelayTime(ImageDecoder* decoder, const uint8_t* data, int32_t length, int32_t frameIndex,
                    int32_t* delay);
// On success blockData points into data, without a copy.
Result getAdditionalInfo(ImageDecoder* decoder, const uint8_t* data, int32_t length, int32_t tag,
                         const uint8_t** blockData, int32_t* blockLength);

} // namespace oskelt

#endif // OSKELT_IMAGE_METADATA_QUERIES_H

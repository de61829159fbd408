// The colour map, delay time and extension block queries.
#ifndef OSKELT_IMAGE_METADATA_QUERIES_H
#define OSKELT_IMAGE_METADATA_QUERIES_H

#include <cstdint>

#include "image/ImageDecoder.h"

namespace oskelt {

int32_t getColorMap(ImageDecoder* decoder, const uint8_t* data, int32_t length, ColorMap** map);
int32_t getDelayTime(ImageDecoder* decoder, const uint8_t* data, int32_t length,
                     int32_t frameIndex, int32_t* delay);
int32_t getAdditionalInfo(ImageDecoder* decoder, const uint8_t* data, int32_t length,
                          int32_t tag, const uint8_t** blockData, int32_t* blockLength);

} // namespace oskelt

#endif // OSKELT_IMAGE_METADATA_QUERIES_H

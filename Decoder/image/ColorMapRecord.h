// Allocation of the ColorMap records that the image decoder owns.
#ifndef OSKELT_IMAGE_COLOR_MAP_RECORD_H
#define OSKELT_IMAGE_COLOR_MAP_RECORD_H

#include <cstdint>

#include <OskeltDec/OskeltDec.h>

// A record holding a copy of `count` three-byte entries; null when memory
// runs out (nothing is left allocated then).
namespace oskelt {

ColorMap* makeColorMap(const uint8_t* entries, int32_t count);
// Frees the entry array, then the record. Null is ignored.
void freeColorMap(ColorMap* map);

} // namespace oskelt

#endif // OSKELT_IMAGE_COLOR_MAP_RECORD_H

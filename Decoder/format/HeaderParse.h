// The stateless header parse behind oskeltParseHeader.
#ifndef OSKELT_FORMAT_HEADER_PARSE_H
#define OSKELT_FORMAT_HEADER_PARSE_H

#include <cstdint>

#include "base/Result.h"

#include <OskeltDec/OskeltDec.h>
#include <OskeltDec/OskeltVersion.h>

namespace oskelt {

// The library's version number, also reported by the decoder objects.
constexpr int32_t kLibraryVersion = OSKELT_VERSION_MAJOR;

// Finds the header block and fills `info`; see oskeltParseHeader.
Result parseHeader(const uint8_t* data, int32_t length, ImageInfo* info);

// Whether every frame block of an image of this type is followed by its
// alpha block: the one list of the image types with alpha.
constexpr bool imageTypeHasAlpha(int32_t imageType) {
    return imageType == IMAGE_TYPE_STILL_ALPHA || imageType == IMAGE_TYPE_STILL_ALPHA_LEGACY ||
           imageType == IMAGE_TYPE_ANIMATED_ALPHA;
}

} // namespace oskelt

#endif // OSKELT_FORMAT_HEADER_PARSE_H

// Exported header functions of the image interface.
#include <OskeltDec/OskeltDec.h>

#include "format/HeaderParse.h"

extern "C" {

OSKELT_API int32_t oskeltParseHeader(const uint8_t* data, int32_t length, ImageInfo* info) {
    // toStatus keeps the internal codes inside the library: kOutOfMemory and kNoPicture both leave
    // as STATUS_DECODE_FAILED.
    return oskelt::toStatus(oskelt::parseHeader(data, length, info));
}

OSKELT_API int32_t oskeltImageTypeHasAlpha(int32_t imageType) {
    // Narrows the answer to exactly 1 or 0, a plain int32_t for C callers.
    return oskelt::imageTypeHasAlpha(imageType) ? 1 : 0;
}

OSKELT_API int32_t oskeltDecGetVersion(void) {
    return oskelt::kLibraryVersion;
}

} // extern "C"

// The stateless header parse behind oskeltParseHeader.
#ifndef OSKELT_FORMAT_HEADER_PARSE_H
#define OSKELT_FORMAT_HEADER_PARSE_H

#include <cstdint>

#include "base/Result.h"

#include <OskeltDec/OskeltDec.h>

// The library's version number, also reported by the decoder objects.
namespace oskelt {

constexpr int32_t kLibraryVersion = 12;

// Finds the header block and fills `info`; see oskeltParseHeader.
Result parseHeader(const uint8_t* data, int32_t length, ImageInfo* info);

} // namespace oskelt

#endif // OSKELT_FORMAT_HEADER_PARSE_H

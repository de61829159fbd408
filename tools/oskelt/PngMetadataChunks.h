// PNG chunks for metadata that a PNG encoder other than libpng (FFmpeg's
// APNG encoder, which writes iCCP itself) leaves out.
#ifndef OSKELT_TOOL_PNG_METADATA_CHUNKS_H
#define OSKELT_TOOL_PNG_METADATA_CHUNKS_H

#include <cstdint>
#include <vector>

#include "oskelt/Metadata.h"

namespace tool {

// An eXIf chunk with the EXIF and an uncompressed iTXt chunk with keyword
// XML:com.adobe.xmp holding the XMP, each only when present: whole chunks
// (length, type, data, CRC), to stand ahead of the first IDAT.
std::vector<uint8_t> pngExifAndXmpChunks(const ImageMetadata& metadata);

} // namespace tool

#endif // OSKELT_TOOL_PNG_METADATA_CHUNKS_H

#include "oskelt/PngMetadataChunks.h"

#include <zlib.h>

namespace tool {

namespace {

void appendBe32(std::vector<uint8_t>& out, uint32_t v) {
    const uint8_t bytes[] = {uint8_t(v >> 24), uint8_t(v >> 16), uint8_t(v >> 8), uint8_t(v)};
    out.insert(out.end(), bytes, bytes + 4);
}

// The CRC covers the type and the data, not the length.
void appendChunk(std::vector<uint8_t>& out, const char type[4], const std::vector<uint8_t>& data) {
    appendBe32(out, uint32_t(data.size()));
    const size_t typeAt = out.size();
    out.insert(out.end(), type, type + 4);
    out.insert(out.end(), data.begin(), data.end());
    appendBe32(out, uint32_t(crc32(0, out.data() + typeAt, uInt(4 + data.size()))));
}

} // namespace

std::vector<uint8_t> pngExifAndXmpChunks(const ImageMetadata& metadata) {
    std::vector<uint8_t> out;
    if (!metadata.exif.empty()) {
        appendChunk(out, "eXIf", metadata.exif);
    }
    if (!metadata.xmp.empty()) {
        // Keyword, 0; compression flag and method 0; empty language and
        // translated keyword, each ending in 0; then the text.
        static const char kKeyword[] = "XML:com.adobe.xmp";
        std::vector<uint8_t> text(kKeyword, kKeyword + sizeof kKeyword);
        text.insert(text.end(), {0, 0, 0, 0});
        text.insert(text.end(), metadata.xmp.begin(), metadata.xmp.end());
        appendChunk(out, "iTXt", text);
    }
    return out;
}

} // namespace tool

// EXIF, ICC and XMP: read from a source file, kept in extension blocks of
// their own tags, written back where an output format holds them.
//
// Tags (two ASCII letters each): 0x4558 "EX" holds EXIF as a TIFF structure
// (from its "II"/"MM" byte-order mark, without JPEG's "Exif\0\0"), 0x4943
// "IC" an ICC profile, 0x584D "XM" an XMP packet (UTF-8 XML). One block
// each, of at most 65535 bytes: larger metadata is left out with a warning.
#ifndef OSKELT_TOOL_METADATA_H
#define OSKELT_TOOL_METADATA_H

#include <cstdint>
#include <string>
#include <vector>

namespace tool {

constexpr uint16_t kTagExif = 0x4558;
constexpr uint16_t kTagIcc = 0x4943;
constexpr uint16_t kTagXmp = 0x584D;

struct ImageMetadata {
    std::vector<uint8_t> exif;
    std::vector<uint8_t> icc;
    std::vector<uint8_t> xmp;
    bool empty() const { return exif.empty() && icc.empty() && xmp.empty(); }
};

// What a JPEG (APP1 Exif and XMP, APP2 ICC), PNG (eXIf, iCCP, iTXt
// XML:com.adobe.xmp) or WebP (EXIF, ICCP, XMP chunks) file carries; empty
// for anything else or when unreadable.
ImageMetadata readSourceMetadata(const std::string& path);

// The offset of the first directory of `exif`, which is laid out as a
// classic TIFF file: the 8-byte header ("II" and 42 little-endian, or "MM"
// and 42 big-endian) ends with it. 0 when the header is not one; `little`
// receives the byte order.
uint64_t exifFirstDirectory(const std::vector<uint8_t>& exif, bool* little = nullptr);

// Sets the Orientation tag of `exif`'s first directory, where there is
// one, to 1 (shown as stored): for pictures already turned as it said, which
// viewers would otherwise turn again.
void markUpright(std::vector<uint8_t>& exif);

// "EXIF", "ICC profile", "XMP" for the tags above, else nullptr.
const char* metadataName(uint32_t tag);

} // namespace tool

#endif // OSKELT_TOOL_METADATA_H

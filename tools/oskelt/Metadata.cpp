/*
 * Reads a whole source file into memory, picks a parser by its leading signature and copies out
 * the metadata that parser finds. Each parser walks the container's segments or chunks with an
 * offset, checks every stated length against the bytes left and stops at the first one that does
 * not fit, keeping what it had found before. Problems with the source never raise a failure here:
 * they leave fields empty. The EXIF helpers work on the extracted TIFF bytes alone, with
 * markUpright relying on exifFirstDirectory for byte order and position.
 */
#include "oskelt/Metadata.h"

#include <zlib.h>

#include <cstdio>
#include <cstring>
#include <memory>

namespace tool {

namespace {

using Bytes = std::vector<uint8_t>;

// Sources are read whole for their metadata only when small enough to be a
// picture file; a video is not searched.
constexpr long kMaxSearched = 256L << 20;

// Empty stands for every failure: a file that cannot be opened or sought, one over the limit, or a
// short read. The caller then matches no signature and returns empty metadata.
Bytes readFile(const std::string& path) {
    Bytes bytes;
    FILE* f = std::fopen(path.c_str(), "rb");
    if (f == nullptr) {
        return bytes;
    }
    if (std::fseek(f, 0, SEEK_END) == 0) {
        const long size = std::ftell(f);
        if (size > 0 && size <= kMaxSearched && std::fseek(f, 0, SEEK_SET) == 0) {
            bytes.resize(size_t(size));
            if (std::fread(bytes.data(), 1, bytes.size(), f) != bytes.size()) {
                bytes.clear();
            }
        }
    }
    std::fclose(f);
    return bytes;
}

uint32_t be32(const uint8_t* p) {
    return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
}

uint32_t le32(const uint8_t* p) {
    return uint32_t(p[3]) << 24 | uint32_t(p[2]) << 16 | uint32_t(p[1]) << 8 | p[0];
}

// The length is compared first, so a short or empty range never reaches memcmp. Prefixes may
// contain zero bytes, hence the explicit length.
bool startsWith(const uint8_t* p, size_t n, const char* prefix, size_t prefixLength) {
    return n >= prefixLength && std::memcmp(p, prefix, prefixLength) == 0;
}

// JPEG: the marker segments ahead of the first scan.
void fromJpeg(const Bytes& b, ImageMetadata& m) {
    static const char kExif[] = "Exif\0\0";
    static const char kXmp[] = "http://ns.adobe.com/xap/1.0/";
    static const char kIcc[] = "ICC_PROFILE";
    std::vector<Bytes> iccChunks;
    // Past the two-byte start-of-image marker.
    size_t o = 2;
    while (o + 4 <= b.size() && b[o] == 0xFF) {
        const uint8_t marker = b[o + 1];
        if (marker == 0xD9 || marker == 0xDA) {
            break; // end of image, start of scan
        }
        // The stated length counts its own two bytes but not the marker: a length of 16 means 14
        // payload bytes, and the next marker lies 18 bytes on.
        const size_t length = size_t(b[o + 2]) << 8 | b[o + 3];
        if (length < 2 || o + 2 + length > b.size()) {
            break;
        }
        const uint8_t* p = b.data() + o + 4;
        const size_t n = length - 2;
        // Six bytes, not sizeof, which would also count the literal's own terminator. The XMP and
        // ICC tests use sizeof because there the terminating zero is part of the identifier. For
        // EXIF and XMP the first segment wins.
        if (marker == 0xE1 && startsWith(p, n, kExif, 6) && m.exif.empty()) {
            m.exif.assign(p + 6, p + n);
        } else if (marker == 0xE1 && startsWith(p, n, kXmp, sizeof kXmp) && m.xmp.empty()) {
            m.xmp.assign(p + sizeof kXmp, p + n);
        } else if (marker == 0xE2 && startsWith(p, n, kIcc, sizeof kIcc) && n >= 14) {
            // Chunks numbered from 1, in any order.
            const size_t index = p[12];
            if (index >= 1) {
                // Numbers not seen yet become empty slots: if chunk 3 comes first, slots 0 and 1
                // stay empty until chunks 1 and 2 fill them. The check after the loop relies on
                // this.
                if (iccChunks.size() < index) {
                    iccChunks.resize(index);
                }
                iccChunks[index - 1].assign(p + 14, p + n);
            }
        }
        o += 2 + length;
    }
    for (const Bytes& chunk : iccChunks) {
        if (chunk.empty()) {
            return; // a chunk is missing: no profile rather than half of one
        }
    }
    for (const Bytes& chunk : iccChunks) {
        m.icc.insert(m.icc.end(), chunk.begin(), chunk.end());
    }
}

// Expands a zlib stream, or returns nothing unless its end was reached. Truncated or damaged data
// ends the loop with another code, and output that reaches 16 MiB with the stream still running
// leaves Z_OK; both are dropped rather than returned in part.
Bytes inflated(const uint8_t* p, size_t n) {
    Bytes out;
    z_stream z{};
    if (inflateInit(&z) != Z_OK) {
        return out;
    }
    z.next_in = const_cast<Bytef*>(p);
    z.avail_in = uInt(n);
    uint8_t chunk[16384];
    int r = Z_OK;
    while (r == Z_OK && out.size() < (16u << 20)) {
        z.next_out = chunk;
        z.avail_out = sizeof chunk;
        r = inflate(&z, Z_NO_FLUSH);
        // Only the part of the buffer this pass filled: its size less what zlib left unused.
        out.insert(out.end(), chunk, chunk + (sizeof chunk - z.avail_out));
    }
    inflateEnd(&z);
    if (r != Z_STREAM_END) {
        out.clear();
    }
    return out;
}

// PNG: eXIf, iCCP (name, 0, compression method, zlib data) and the iTXt
// chunk with keyword XML:com.adobe.xmp.
void fromPng(const Bytes& b, ImageMetadata& m) {
    static const char kXmpKey[] = "XML:com.adobe.xmp";
    // Past the 8-byte signature. Around its n data bytes a chunk has 12 more: length, type and a
    // trailing CRC, which is not verified.
    size_t o = 8;
    while (o + 12 <= b.size()) {
        const size_t n = be32(b.data() + o);
        // Subtracting is sound because the loop condition guarantees 12 bytes from o; a huge n
        // cannot wrap the comparison.
        if (n > b.size() - o - 12) {
            break;
        }
        const uint8_t* type = b.data() + o + 4;
        const uint8_t* p = b.data() + o + 8;
        if (std::memcmp(type, "eXIf", 4) == 0 && m.exif.empty()) {
            m.exif.assign(p, p + n);
        } else if (std::memcmp(type, "iCCP", 4) == 0 && m.icc.empty()) {
            const uint8_t* end = static_cast<const uint8_t*>(std::memchr(p, 0, n));
            // The zlib data starts after the name's zero and the method byte: with the zero at
            // index 3, it starts at 5.
            if (end != nullptr && size_t(end - p) + 2 <= n) {
                const size_t data = size_t(end - p) + 2;
                m.icc = inflated(p + data, n - data);
            }
        } else if (std::memcmp(type, "iTXt", 4) == 0 && m.xmp.empty() &&
                   startsWith(p, n, kXmpKey, sizeof kXmpKey) && n >= sizeof kXmpKey + 2) {
            // The keyword and its zero take 18 bytes, so the compression flag is at 18, the method
            // at 19 and the language at 20.
            const bool compressed = p[sizeof kXmpKey] != 0;
            // Then the language and the translated keyword, each ending in 0.
            size_t at = sizeof kXmpKey + 2;
            for (int field = 0; field < 2 && at <= n; ++field) {
                const void* zero = std::memchr(p + at, 0, n - at);
                // A missing zero sets at to n + 1, which ends the loop and fails the check below.
                // With both strings empty, at goes from 20 to 22, where the text starts.
                at = zero == nullptr ? n + 1 : size_t(static_cast<const uint8_t*>(zero) - p) + 1;
            }
            if (at <= n) {
                m.xmp = compressed ? inflated(p + at, n - at) : Bytes(p + at, p + n);
            }
        } else if (std::memcmp(type, "IEND", 4) == 0) {
            break;
        }
        o += 12 + n;
    }
}

// WebP: RIFF chunks EXIF, ICCP and "XMP ".
void fromWebp(const Bytes& b, ImageMetadata& m) {
    // Past "RIFF", the file size and "WEBP". Unlike the other two parsers, this one lets a later
    // chunk of the same kind replace an earlier one.
    size_t o = 12;
    while (o + 8 <= b.size()) {
        const size_t n = le32(b.data() + o + 4);
        if (n > b.size() - o - 8) {
            break;
        }
        const uint8_t* id = b.data() + o;
        const uint8_t* p = b.data() + o + 8;
        if (std::memcmp(id, "EXIF", 4) == 0) {
            // Some writers keep JPEG's "Exif\0\0" in front.
            const size_t skip = startsWith(p, n, "Exif\0\0", 6) ? 6 : 0;
            m.exif.assign(p + skip, p + n);
        } else if (std::memcmp(id, "ICCP", 4) == 0) {
            m.icc.assign(p, p + n);
        } else if (std::memcmp(id, "XMP ", 4) == 0) {
            m.xmp.assign(p, p + n);
        }
        // Chunks are padded to even length, and the padding is not in n: 5 data bytes advance o by
        // 8 + 5 + 1 = 14.
        o += 8 + n + (n & 1);
    }
}

} // namespace

// The signature decides, not the file name. Each test checks the size before it reads, which also
// guarantees the parsers their starting offsets.
ImageMetadata readSourceMetadata(const std::string& path) {
    ImageMetadata m;
    const Bytes b = readFile(path);
    if (b.size() >= 3 && b[0] == 0xFF && b[1] == 0xD8 && b[2] == 0xFF) {
        fromJpeg(b, m);
    } else if (startsWith(b.data(), b.size(), "\x89PNG\r\n\x1a\n", 8)) {
        fromPng(b, m);
    } else if (b.size() >= 12 && std::memcmp(b.data(), "RIFF", 4) == 0 &&
               std::memcmp(b.data() + 8, "WEBP", 4) == 0) {
        fromWebp(b, m);
    }
    return m;
}

// Writes `little` only when the header is valid. The offset is returned as stored, without
// comparing it to the size, so callers must check its range as markUpright does.
uint64_t exifFirstDirectory(const std::vector<uint8_t>& exif, bool* little) {
    const uint8_t* b = exif.data();
    const size_t n = exif.size();
    const bool isLittle = startsWith(b, n, "II*\0", 4);
    if (n < 8 || !(isLittle || startsWith(b, n, "MM\0*", 4))) {
        return 0;
    }
    if (little != nullptr) {
        *little = isLittle;
    }
    return isLittle ? le32(b + 4) : be32(b + 4);
}

void markUpright(std::vector<uint8_t>& exif) {
    // The first directory: a 16-bit count of 12-byte entries (tag, type,
    // count, value or its offset). Orientation is one SHORT, held in the
    // entry itself.
    const size_t n = exif.size();
    uint8_t* b = exif.data();
    bool little = false;
    const uint64_t dir = exifFirstDirectory(exif, &little);
    // A nonzero offset implies at least 8 bytes, so n - 2 cannot wrap; the two bytes of the entry
    // count must fit.
    if (dir == 0 || dir > n - 2) {
        return;
    }
    auto u16 = [&](size_t at) {
        return little ? uint32_t(b[at]) | uint32_t(b[at + 1]) << 8
                      : uint32_t(b[at]) << 8 | uint32_t(b[at + 1]);
    };
    const size_t entries = u16(dir);
    // Stops at the last entry that fits whole, whatever the count claims. With the directory at 8
    // and 26 bytes in all, entry 0 ends at 22 and is read, while entry 1 would end at 34.
    for (size_t i = 0; i < entries && dir + 2 + 12 * (i + 1) <= n; ++i) {
        const size_t e = dir + 2 + 12 * i;
        const uint32_t count = little ? le32(b + e + 4) : be32(b + e + 4);
        if (u16(e) == 0x0112 && u16(e + 2) == 3 && count == 1) {
            // A SHORT fills the first two bytes of the value field, so 1 is stored as 1, 0 in
            // little-endian and 0, 1 in big-endian. The size and all offsets stay unchanged.
            b[e + 8] = little ? 1 : 0;
            b[e + 9] = little ? 0 : 1;
            return;
        }
    }
}

const char* metadataName(uint32_t tag) {
    switch (tag) {
    case kTagExif:
        return "EXIF";
    case kTagIcc:
        return "ICC profile";
    case kTagXmp:
        return "XMP";
    default:
        return nullptr;
    }
}

} // namespace tool

// EXIF, an ICC profile and XMP given to encode as extension blocks and
// written back by decode into TIFF and APNG, read with libtiff and libpng
// (which reads an APNG's header as a PNG's), never by the tool. In the
// sanitizer build the EXIF copy runs under the leak checker too.
#include <gtest/gtest.h>
#include <png.h>
#include <tiffio.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ostream>
#include <string>
#include <vector>

#include "tools/TestImages.h"
#include "tools/ToolRunner.h"

namespace {

using Bytes = std::vector<unsigned char>;

// Ten bytes with the terminating NUL, too long for an entry's four-byte value field, so
// directory() stores it behind the table.
const char kMake[] = "OskeltCam";
const char kTaken[] = "2026:12:24 18:30:00";
const uint16_t kIso = 400;
// Two bytes with the NUL, which fit inside the entry itself, so the block covers both ways of
// storing a value.
const char kLatitudeRef[] = "N";
const char kXmp[] = "<x:xmpmeta xmlns:x='adobe:ns:meta/'>oskelt</x:xmpmeta>";

// Appends the low 16 bits, low byte first; higher bits are dropped. Tag 0x8769 becomes 69 87.
void put16(Bytes& b, uint32_t v) {
    b.push_back(uint8_t(v));
    b.push_back(uint8_t(v >> 8));
}

void put32(Bytes& b, uint32_t v) {
    put16(b, v & 0xFFFF);
    put16(b, v >> 16);
}

// The value is already encoded as bytes; the type only decides the count that directory() writes.
struct Entry {
    uint16_t tag;
    uint16_t type; // 2 ASCII, 3 SHORT, 4 LONG
    Bytes value;   // little-endian
};

// Keeps the terminating NUL, because a TIFF ASCII value includes it in its count.
Bytes text(const char* s) {
    return Bytes(s, s + std::strlen(s) + 1);
}

Bytes shortValue(uint16_t v) {
    Bytes b;
    put16(b, v);
    return b;
}

Bytes longValue(uint32_t v) {
    Bytes b;
    put32(b, v);
    return b;
}

// One directory at `at`, its longer values right behind it.
Bytes directory(const std::vector<Entry>& entries, uint32_t at) {
    // The table has a fixed size for a given number of entries, so offsets into the data can be
    // written before the data is complete.
    Bytes table;
    Bytes data;
    // Two bytes of entry count, 12 per entry and four for the next directory's offset. With three
    // entries at 8 the data starts at 8 + 2 + 36 + 4 = 50. Entries are written in the order given,
    // and TIFF wants them sorted by ascending tag, so callers list them that way.
    const uint32_t beyond = at + 2 + 12 * uint32_t(entries.size()) + 4;
    put16(table, uint32_t(entries.size()));
    for (const Entry& e : entries) {
        // ASCII counts bytes; the SHORT and LONG values used here are single numbers.
        const uint32_t count = e.type == 2 ? uint32_t(e.value.size()) : 1;
        put16(table, e.tag);
        put16(table, e.type);
        put32(table, count);
        if (e.value.size() <= 4) {
            // A short value sits at the start of the field, padded with zeros: 400 becomes 90 01
            // 00 00.
            Bytes v = e.value;
            v.resize(4, 0);
            table.insert(table.end(), v.begin(), v.end());
        } else {
            // Offsets count from the start of the whole block, not of this directory, which is why
            // the caller passes `at`.
            put32(table, beyond + uint32_t(data.size()));
            data.insert(data.end(), e.value.begin(), e.value.end());
            // Rounds up to an even length, since TIFF values must begin on a word boundary.
            data.resize((data.size() + 1) & ~size_t(1), 0);
        }
    }
    // Zero ends the chain of directories. The other two are reached through pointer tags instead.
    put32(table, 0);
    table.insert(table.end(), data.begin(), data.end());
    return table;
}

// Little-endian EXIF with a tag in each of its three directories.
Bytes exifBlock() {
    const std::vector<Entry> details = {{0x8827, 3, shortValue(kIso)}, {0x9003, 2, text(kTaken)}};
    const std::vector<Entry> gps = {{0x0001, 2, text(kLatitudeRef)}};
    // Built twice: with zeros to learn its size, then with the real offsets. A LONG takes four
    // bytes whatever its value, so the layout cannot shift between the two.
    auto first = [](uint32_t exifAt, uint32_t gpsAt) {
        return std::vector<Entry>{{0x010F, 2, text(kMake)},
                                  {0x8769, 4, longValue(exifAt)},
                                  {0x8825, 4, longValue(gpsAt)}};
    };
    // The first directory is 42 bytes plus 10 for the make, so this is 8 + 52 = 60. The details
    // take 30 + 20 bytes, which puts gpsAt at 110.
    const uint32_t exifAt = 8 + uint32_t(directory(first(0, 0), 8).size());
    const uint32_t gpsAt = exifAt + uint32_t(directory(details, exifAt).size());
    // The TIFF header: byte order, the number 42, then the offset of the first directory, right
    // behind these eight bytes.
    Bytes b = {'I', 'I', 42, 0};
    put32(b, 8);
    for (const Bytes& d :
         {directory(first(exifAt, gpsAt), 8), directory(details, exifAt), directory(gps, gpsAt)}) {
        b.insert(b.end(), d.begin(), d.end());
    }
    return b;
}

// Overwrites four bytes in place, so b must already reach at + 4. ICC profiles are big-endian,
// unlike the EXIF block above.
void putBe32(Bytes& b, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) {
        b[at + size_t(i)] = uint8_t(v >> (24 - 8 * i));
    }
}

// A profile libpng accepts: a display profile's header (RGB, XYZ
// connection space, D50 illuminant) and one private tag of noise; libpng
// refuses iCCP chunks shorter than about 90 bytes, which a profile that
// compresses well would give.
Bytes iccProfile() {
    const uint32_t noiseLength = 256;
    // Header, tag count, one 12-byte tag entry and the noise: 400 bytes. The noise therefore
    // starts at 144, the offset stored in the entry.
    const uint32_t length = 128 + 4 + 12 + noiseLength;
    Bytes b(length, 0);
    putBe32(b, 0, length);
    putBe32(b, 8, 0x02100000); // version 2.1
    std::memcpy(&b[12], "mntrRGB XYZ ", 12);
    std::memcpy(&b[36], "acsp", 4);
    // X, Y and Z of the illuminant as 16.16 fixed point: about 0.9642, 1.0 and 0.8249.
    putBe32(b, 68, 0x0000F6D6);
    putBe32(b, 72, 0x00010000);
    putBe32(b, 76, 0x0000D32D);
    putBe32(b, 128, 1); // tag count
    std::memcpy(&b[132], "priv", 4);
    putBe32(b, 136, 144); // offset
    putBe32(b, 140, noiseLength);
    // A fixed seed makes each call return the same bytes, so the test can call this again for its
    // expected value.
    uint32_t x = 1;
    for (uint32_t i = 0; i < noiseLength; ++i) {
        x = x * 1103515245u + 12345u;
        b[144 + i] = uint8_t(x >> 16);
    }
    return b;
}

// What a file carries, as its reader hands it out.
struct Found {
    // Empty or zero means not found. readTiff fills the single EXIF values and leaves exif empty;
    // readPngHeader does the reverse.
    std::string make;
    std::string taken;
    uint16_t iso = 0;
    std::string latitudeRef;
    Bytes exif; // the block itself, where the format keeps it whole
    Bytes icc;
    std::string xmp;
};

// Copies the string, because libtiff owns the memory behind s and may release it when the
// directory changes or the file closes.
std::string tiffText(TIFF* t, uint32_t tag) {
    const char* s = nullptr;
    return TIFFGetField(t, tag, &s) && s != nullptr ? std::string(s) : std::string();
}

Found readTiff(const std::string& path) {
    Found f;
    TIFF* t = TIFFOpen(path.c_str(), "r");
    if (t == nullptr) {
        ADD_FAILURE() << "libtiff cannot open " << path;
        return f;
    }
    f.make = tiffText(t, TIFFTAG_MAKE);
    uint32_t n = 0;
    void* data = nullptr;
    if (TIFFGetField(t, TIFFTAG_ICCPROFILE, &n, &data)) {
        f.icc.assign(static_cast<unsigned char*>(data), static_cast<unsigned char*>(data) + n);
    }
    if (TIFFGetField(t, TIFFTAG_XMLPACKET, &n, &data)) {
        f.xmp.assign(static_cast<char*>(data), n);
    }
    // Both offsets are fetched while the main directory is current; reading the EXIF directory
    // replaces it, and the GPS pointer would no longer be found.
    uint64_t exifAt = 0;
    uint64_t gpsAt = 0;
    TIFFGetField(t, TIFFTAG_EXIFIFD, &exifAt);
    TIFFGetField(t, TIFFTAG_GPSIFD, &gpsAt);
    if (exifAt != 0 && TIFFReadEXIFDirectory(t, exifAt)) {
        f.taken = tiffText(t, EXIFTAG_DATETIMEORIGINAL);
        uint16_t count = 0;
        uint16_t* iso = nullptr;
        if (TIFFGetField(t, EXIFTAG_ISOSPEEDRATINGS, &count, &iso) && count == 1) {
            f.iso = iso[0];
        }
    }
    if (gpsAt != 0 && TIFFReadGPSDirectory(t, gpsAt)) {
        f.latitudeRef = tiffText(t, GPSTAG_LATITUDEREF);
    }
    TIFFClose(t);
    return f;
}

// The header chunks ahead of the first IDAT, as libpng reads them.
Found readPngHeader(const std::string& path) {
    Found f;
    FILE* file = std::fopen(path.c_str(), "rb");
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    // libpng reports errors by jumping back to this setjmp, which then returns nonzero and takes
    // the failure branch. Both outcomes go on to the cleanup below.
    if (file == nullptr || setjmp(png_jmpbuf(png))) {
        ADD_FAILURE() << "libpng cannot read " << path;
    } else {
        png_init_io(png, file);
        png_read_info(png, info);
        png_uint_32 n = 0;
        png_bytep exif = nullptr;
        if (png_get_eXIf_1(png, info, &n, &exif) != 0) {
            // The pointers from these getters refer to memory held by png and info, so the
            // contents are copied before both are destroyed.
            f.exif.assign(exif, exif + n);
        }
        png_charp name = nullptr;
        int compression = 0;
        png_bytep profile = nullptr;
        if (png_get_iCCP(png, info, &name, &compression, &profile, &n) != 0) {
            f.icc.assign(profile, profile + n);
        }
        png_textp texts = nullptr;
        int count = 0;
        png_get_text(png, info, &texts, &count);
        for (int i = 0; i < count; ++i) {
            if (std::strcmp(texts[i].key, "XML:com.adobe.xmp") == 0) {
                // For iTXt chunks libpng gives the length in itxt_length and leaves text_length at
                // zero.
                f.xmp.assign(texts[i].text, texts[i].itxt_length);
            }
        }
    }
    png_destroy_read_struct(&png, &info, nullptr);
    if (file != nullptr) {
        std::fclose(file);
    }
    return f;
}

struct MetadataCase {
    const char* name;
    const char* output; // "-": standard output, as TIFF
    bool animated;      // a two-frame source, decoded with --all
    bool strip;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// MetadataCase.
void PrintTo(const MetadataCase& c, std::ostream* os) {
    *os << c.name;
}

class WrittenBack : public ::testing::TestWithParam<MetadataCase> {};

TEST_P(WrittenBack, ReadByTheFormatsLibrary) {
    const MetadataCase& c = GetParam();
    TempDir dir;
    writeBytes(dir.file("exif"), exifBlock());
    writeBytes(dir.file("icc"), iccProfile());
    // Written without the NUL, so that the packet read back can equal kXmp exactly.
    writeBytes(dir.file("xmp"), Bytes(kXmp, kXmp + std::strlen(kXmp)));
    if (c.animated) {
        writeApngFile(dir.file("s.png"),
                      {syntheticPicture(64, 48, false, 0), syntheticPicture(64, 48, false, 1)},
                      {100, 100});
    } else {
        writePngFile(dir.file("s.png"), syntheticPicture(64, 48, false));
    }
    ToolResult r = runTool({"encode", dir.file("s.png"), "-o", dir.file("x.oskelt"), "--ext",
                            "0x4558=" + dir.file("exif"), "--ext", "0x4943=" + dir.file("icc"),
                            "--ext", "0x584D=" + dir.file("xmp"), "--quiet"});
    ASSERT_EQ(r.exitCode, 0) << r.describe();
    const bool toStandardOutput = std::string(c.output) == "-";
    std::vector<std::string> decode = {"decode", dir.file("x.oskelt"), "--quiet", "-o",
                                       toStandardOutput ? "-" : dir.file(c.output)};
    if (toStandardOutput) {
        // "-" has no extension to name a format, so it is given explicitly.
        decode.insert(decode.end(), {"--format", "tiff"});
    }
    if (c.animated) {
        decode.push_back("--all");
    }
    if (c.strip) {
        decode.push_back("--strip");
    }
    r = runTool(decode);
    ASSERT_EQ(r.exitCode, 0) << r.describe();
    EXPECT_EQ(r.err, "");
    const std::string written = toStandardOutput ? dir.file("out.tiff") : dir.file(c.output);
    if (toStandardOutput) {
        // The readers take a path, so the captured output goes to a file first; its .tiff ending
        // also selects readTiff below.
        writeBytes(written, Bytes(r.out.begin(), r.out.end()));
    }

    // The size check keeps size() - 5 from wrapping around on a short path.
    const bool tiff = written.size() > 5 && written.compare(written.size() - 5, 5, ".tiff") == 0;
    const Found f = tiff ? readTiff(written) : readPngHeader(written);
    if (c.strip) {
        EXPECT_TRUE(f.make.empty() && f.exif.empty() && f.icc.empty() && f.xmp.empty());
        return;
    }
    EXPECT_EQ(f.icc, iccProfile());
    EXPECT_EQ(f.xmp, kXmp);
    if (tiff) {
        EXPECT_EQ(f.make, kMake);
        EXPECT_EQ(f.taken, kTaken);
        EXPECT_EQ(f.iso, kIso);
        EXPECT_EQ(f.latitudeRef, kLatitudeRef);
    } else {
        // The PNG chunk holds the block whole, so it is compared byte for byte, offsets included.
        EXPECT_EQ(f.exif, exifBlock());
    }
}

INSTANTIATE_TEST_SUITE_P(
    Formats, WrittenBack,
    ::testing::Values(MetadataCase{"tiff", "x.tiff", false, false},
                      MetadataCase{"tiff_strip", "x.tiff", false, true},
                      MetadataCase{"tiff_to_standard_output", "-", false, false},
                      MetadataCase{"apng_one_frame", "x.apng", false, false},
                      MetadataCase{"apng_animation", "x.apng", true, false},
                      MetadataCase{"apng_animation_strip", "x.apng", true, true}),
    [](const ::testing::TestParamInfo<MetadataCase>& info) {
        // Test names must be unique and, for GoogleTest, made of letters, digits and underscores,
        // which limits what a case's name may contain.
        return std::string(info.param.name);
    });

} // namespace

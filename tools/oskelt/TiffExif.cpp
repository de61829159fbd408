#include "oskelt/TiffExif.h"

#include <cstring>
#include <string>

#include "oskelt/Metadata.h"

namespace tool {

namespace {

// The first directory's tags that say where a picture comes from; its
// size, layout and compression are the written file's own (and its
// resolution, 72 dpi from cameras, says nothing).
const uint32_t kDescriptiveTexts[] = {TIFFTAG_IMAGEDESCRIPTION, TIFFTAG_MAKE,     TIFFTAG_MODEL,
                                      TIFFTAG_SOFTWARE,         TIFFTAG_DATETIME, TIFFTAG_ARTIST,
                                      TIFFTAG_COPYRIGHT};

// The first directory lacks the image tags that libtiff requires of a
// TIFF's directory, so it is read as an EXIF directory, which keeps the
// tags it does not know (all of these) as anonymous fields: an array of the
// type stored in the file, with its count.
bool anonymousValues(TIFF* t, uint32_t tag, uint32_t& count, void*& values, int& size) {
    const TIFFField* field = TIFFFindField(t, tag, TIFF_ANY);
    if (field == nullptr || !TIFFFieldPassCount(field)) {
        return false;
    }
    size = TIFFFieldSetGetSize(field);
    if (TIFFFieldReadCount(field) == TIFF_VARIABLE2) {
        return TIFFGetField(t, tag, &count, &values) && count > 0 && values != nullptr;
    }
    uint16_t n = 0;
    const bool got = TIFFGetField(t, tag, &n, &values) && n > 0 && values != nullptr;
    count = n;
    return got;
}

// The first value of an integer tag read as above, 0 when absent.
uint64_t anonymousInteger(TIFF* t, uint32_t tag) {
    uint32_t count = 0;
    void* values = nullptr;
    int size = 0;
    if (!anonymousValues(t, tag, count, values, size)) {
        return 0;
    }
    switch (size) {
    case 1:
        return *static_cast<uint8_t*>(values);
    case 2:
        return *static_cast<uint16_t*>(values);
    case 4:
        return *static_cast<uint32_t*>(values);
    case 8:
        return *static_cast<uint64_t*>(values);
    default:
        return 0;
    }
}

bool isPointer(const TIFFField* field) {
    const TIFFDataType type = TIFFFieldDataType(field);
    return type == TIFF_IFD || type == TIFF_IFD8;
}

bool isFloating(TIFFDataType type) {
    return type == TIFF_RATIONAL || type == TIFF_SRATIONAL || type == TIFF_FLOAT ||
           type == TIFF_DOUBLE;
}

bool isSigned(TIFFDataType type) {
    return type == TIFF_SBYTE || type == TIFF_SSHORT || type == TIFF_SLONG || type == TIFF_SLONG8;
}

// Copies one tag of the current directory of `from` to that of `to`, as
// libtiff hands values out and takes them in: a count and an array for
// fields of variable count, an array for strings and fixed counts above
// one, else one value (by address out, by value, promoted, in).
// Tags that `to` does not know (libtiff keeps unknown ones as anonymous
// fields), pointers into the source and values libtiff refuses are left
// out. False when the tag was not copied.
bool copyTag(TIFF* from, TIFF* to, uint32_t tag) {
    const TIFFField* field = TIFFFindField(from, tag, TIFF_ANY);
    if (field == nullptr || TIFFFieldIsAnonymous(field) || isPointer(field) ||
        TIFFFindField(to, tag, TIFF_ANY) == nullptr) {
        return false;
    }
    const int count = TIFFFieldReadCount(field);
    if (TIFFFieldPassCount(field)) {
        void* values = nullptr;
        if (count == TIFF_VARIABLE2) {
            uint32_t n = 0;
            return TIFFGetField(from, tag, &n, &values) && TIFFSetField(to, tag, n, values);
        }
        uint16_t n = 0;
        return TIFFGetField(from, tag, &n, &values) && TIFFSetField(to, tag, int(n), values);
    }
    const TIFFDataType type = TIFFFieldDataType(field);
    if (type == TIFF_ASCII || count != 1) {
        void* values = nullptr;
        return TIFFGetField(from, tag, &values) && TIFFSetField(to, tag, values);
    }
    union {
        uint8_t u8;
        uint16_t u16;
        uint32_t u32;
        uint64_t u64;
        int8_t s8;
        int16_t s16;
        int32_t s32;
        int64_t s64;
        float f;
        double d;
    } value;
    std::memset(&value, 0, sizeof value);
    if (!TIFFGetField(from, tag, &value)) {
        return false;
    }
    const int size = TIFFFieldSetGetSize(field);
    if (isFloating(type)) {
        return TIFFSetField(to, tag, size == 8 ? value.d : double(value.f));
    }
    if (isSigned(type)) {
        return size == 8   ? TIFFSetField(to, tag, value.s64)
               : size == 4 ? TIFFSetField(to, tag, value.s32)
               : size == 2 ? TIFFSetField(to, tag, int(value.s16))
                           : TIFFSetField(to, tag, int(value.s8));
    }
    return size == 8   ? TIFFSetField(to, tag, value.u64)
           : size == 4 ? TIFFSetField(to, tag, value.u32)
           : size == 2 ? TIFFSetField(to, tag, int(value.u16))
                       : TIFFSetField(to, tag, int(value.u8));
}

// Every tag of the source's current (custom) directory that can be copied.
void copyDirectory(TIFF* from, TIFF* to) {
    const int n = TIFFGetTagListCount(from);
    for (int i = 0; i < n; ++i) {
        copyTag(from, to, TIFFGetTagListEntry(from, i));
    }
}

} // namespace

// The EXIF bytes as a read-only file for libtiff.
struct TiffExif::Memory {
    const uint8_t* data;
    uint64_t size;
    uint64_t at = 0;

    static tmsize_t read(thandle_t h, void* buffer, tmsize_t n) {
        Memory& m = *static_cast<Memory*>(h);
        const uint64_t left = m.at < m.size ? m.size - m.at : 0;
        const uint64_t taken = n < 0 ? 0 : uint64_t(n) < left ? uint64_t(n) : left;
        std::memcpy(buffer, m.data + m.at, size_t(taken));
        m.at += taken;
        return tmsize_t(taken);
    }
    static tmsize_t write(thandle_t, void*, tmsize_t) { return -1; }
    static toff_t seek(thandle_t h, toff_t offset, int whence) {
        Memory& m = *static_cast<Memory*>(h);
        const uint64_t base = whence == SEEK_CUR ? m.at : whence == SEEK_END ? m.size : 0;
        m.at = base + offset;
        return m.at;
    }
    static int close(thandle_t) { return 0; }
    static toff_t length(thandle_t h) { return static_cast<Memory*>(h)->size; }
    static int map(thandle_t, void**, toff_t*) { return 0; }
    static void unmap(thandle_t, void*, toff_t) {}
};

TiffExif::TiffExif(const std::vector<uint8_t>& exif)
    : memory_(new Memory{exif.data(), exif.size()}), firstAt_(exifFirstDirectory(exif)) {
    if (firstAt_ == 0) {
        return;
    }
    // "m": no memory mapping, read through the functions above; "h": the
    // header only, the first directory is read below.
    source_ =
        TIFFClientOpen("EXIF", "rmh", memory_.get(), Memory::read, Memory::write, Memory::seek,
                       Memory::close, Memory::length, Memory::map, Memory::unmap);
    // Header-only opening leaves the tag handlers unset: a default
    // directory sets them, which reading replaces.
    if (source_ != nullptr) {
        TIFFCreateDirectory(source_);
    }
    if (source_ != nullptr && !TIFFReadEXIFDirectory(source_, firstAt_)) {
        TIFFClose(source_);
        source_ = nullptr;
    }
    if (source_ != nullptr) {
        exifAt_ = anonymousInteger(source_, TIFFTAG_EXIFIFD);
        gpsAt_ = anonymousInteger(source_, TIFFTAG_GPSIFD);
    }
}

TiffExif::~TiffExif() {
    if (source_ != nullptr) {
        TIFFClose(source_);
    }
}

bool TiffExif::writeDirectories(TIFF* out) {
    // Creating a custom directory does not free the values of the one
    // before it (libtiff 4.5): each is freed here first.
    bool ok = true;
    if (exifAt_ != 0 && TIFFReadEXIFDirectory(source_, exifAt_)) {
        TIFFFreeDirectory(out);
        ok = TIFFCreateEXIFDirectory(out) == 0;
        copyDirectory(source_, out);
        ok = ok && TIFFWriteCustomDirectory(out, &exifWritten_);
    }
    if (ok && gpsAt_ != 0 && TIFFReadGPSDirectory(source_, gpsAt_)) {
        TIFFFreeDirectory(out);
        ok = TIFFCreateGPSDirectory(out) == 0;
        copyDirectory(source_, out);
        ok = ok && TIFFWriteCustomDirectory(out, &gpsWritten_);
    }
    // Back to the source's first directory for setImageTags.
    ok = ok && TIFFReadEXIFDirectory(source_, firstAt_);
    TIFFFreeDirectory(out);
    TIFFCreateDirectory(out);
    return ok;
}

bool TiffExif::setImageTags(TIFF* out) {
    // A value libtiff refuses is left out like any other it cannot copy.
    for (uint32_t tag : kDescriptiveTexts) {
        uint32_t count = 0;
        void* values = nullptr;
        int size = 0;
        if (anonymousValues(source_, tag, count, values, size) && size == 1) {
            const char* text = static_cast<const char*>(values);
            TIFFSetField(out, tag, std::string(text, strnlen(text, count)).c_str());
        }
    }
    const uint64_t orientation = anonymousInteger(source_, TIFFTAG_ORIENTATION);
    if (orientation >= ORIENTATION_TOPLEFT && orientation <= ORIENTATION_LEFTBOT) {
        TIFFSetField(out, TIFFTAG_ORIENTATION, int(orientation));
    }
    return (exifWritten_ == 0 || TIFFSetField(out, TIFFTAG_EXIFIFD, exifWritten_)) &&
           (gpsWritten_ == 0 || TIFFSetField(out, TIFFTAG_GPSIFD, gpsWritten_));
}

} // namespace tool

// EXIF into a TIFF being written, copied tag by tag by libtiff.
//
// EXIF is itself a TIFF structure: a first directory with the tags that
// describe where the picture comes from (Make, Model, DateTime, ...,
// Orientation) and pointers to an EXIF and a GPS directory. In a TIFF file
// the first ones are tags of the image's own directory and the other two
// are directories of their own that it points to, which libtiff reads and
// writes as custom directories.
#ifndef OSKELT_TOOL_TIFF_EXIF_H
#define OSKELT_TOOL_TIFF_EXIF_H

#include <tiffio.h>

#include <cstdint>
#include <memory>
#include <vector>

namespace tool {

class TiffExif {
public:
    // Opens `exif` (from its byte-order mark; kept by the caller while this
    // object lives). ok() is false when libtiff cannot read it.
    explicit TiffExif(const std::vector<uint8_t>& exif);
    ~TiffExif();
    TiffExif(const TiffExif&) = delete;
    TiffExif& operator=(const TiffExif&) = delete;

    bool ok() const { return source_ != nullptr; }

    // Writes the EXIF and GPS directories into `out`, a file opened for
    // writing before its image directory is begun, and starts the image
    // directory afresh. False when libtiff fails.
    bool writeDirectories(TIFF* out);
    // Sets the first directory's descriptive tags and the pointers to the
    // directories written above on `out`'s image directory.
    bool setImageTags(TIFF* out);

private:
    struct Memory;
    std::unique_ptr<Memory> memory_;
    uint64_t firstAt_; // where in the source
    TIFF* source_ = nullptr;
    uint64_t exifAt_ = 0; // 0 for none
    uint64_t gpsAt_ = 0;
    uint64_t exifWritten_ = 0; // where in `out`
    uint64_t gpsWritten_ = 0;
};

} // namespace tool

#endif // OSKELT_TOOL_TIFF_EXIF_H

#include "oskelt/TiffOutput.h"

#include <tiffio.h>
#include <unistd.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include "oskelt/TiffExif.h"
#include "oskelt/ToolOutput.h"

namespace tool {

namespace {

// libtiff's handlers are per process; what a thread's file reports stays
// with that thread (files are written in several threads at once).
thread_local std::string tLastError;

void onTiffError(const char* module, const char* format, va_list args) {
    char text[512];
    std::vsnprintf(text, sizeof text, format, args);
    tLastError = module != nullptr ? std::string(module) + ": " + text : std::string(text);
}

void onTiffWarning(const char*, const char*, va_list) {}

struct TiffCloser {
    TIFF* tiff;
    ~TiffCloser() {
        if (tiff != nullptr) {
            TIFFClose(tiff);
        }
    }
};

} // namespace

bool writeTiff(int fd, const std::string& name, RowSource& rows, int32_t width, int32_t height,
               int channels, const ImageMetadata& metadata, std::string& message) {
    TIFFSetErrorHandler(onTiffError);
    TIFFSetWarningHandler(onTiffWarning);
    tLastError.clear();
    std::unique_ptr<TiffExif> exif;
    if (!metadata.exif.empty()) {
        exif.reset(new TiffExif(metadata.exif));
        if (!exif->ok()) {
            warn(name + ": the EXIF is left out: libtiff cannot read it" +
                 (tLastError.empty() ? std::string() : ": " + tLastError));
            exif.reset();
            tLastError.clear();
        }
    }
    // libtiff closes the descriptor it is given.
    const int own = dup(fd);
    if (own < 0) {
        message = "cannot duplicate the descriptor";
        return false;
    }
    TIFF* tiff = TIFFFdOpen(own, name.c_str(), "w");
    if (tiff == nullptr) {
        close(own);
        message = tLastError.empty() ? "libtiff could not start" : tLastError;
        return false;
    }
    TiffCloser closer{tiff};
    const uint16_t alpha[] = {EXTRASAMPLE_UNASSALPHA};
    // The EXIF's directories go first, so that the image's directory,
    // written last, can point to them.
    bool ok = (!exif || exif->writeDirectories(tiff)) &&
              TIFFSetField(tiff, TIFFTAG_IMAGEWIDTH, uint32_t(width)) &&
              TIFFSetField(tiff, TIFFTAG_IMAGELENGTH, uint32_t(height)) &&
              TIFFSetField(tiff, TIFFTAG_BITSPERSAMPLE, 8) &&
              TIFFSetField(tiff, TIFFTAG_SAMPLESPERPIXEL, channels) &&
              TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB) &&
              TIFFSetField(tiff, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG) &&
              // Deflate, as most TIFF writers use; the predictor codes each
              // sample as the step from its left neighbour, which photographs
              // compress far better.
              TIFFSetField(tiff, TIFFTAG_COMPRESSION, COMPRESSION_ADOBE_DEFLATE) &&
              TIFFSetField(tiff, TIFFTAG_PREDICTOR, PREDICTOR_HORIZONTAL) &&
              TIFFSetField(tiff, TIFFTAG_ROWSPERSTRIP, TIFFDefaultStripSize(tiff, 0));
    if (ok && channels == 4) {
        ok = TIFFSetField(tiff, TIFFTAG_EXTRASAMPLES, 1, alpha);
    }
    if (ok && !metadata.icc.empty()) {
        ok = TIFFSetField(tiff, TIFFTAG_ICCPROFILE, uint32_t(metadata.icc.size()),
                          metadata.icc.data());
    }
    if (ok && !metadata.xmp.empty()) {
        ok = TIFFSetField(tiff, TIFFTAG_XMLPACKET, uint32_t(metadata.xmp.size()),
                          metadata.xmp.data());
    }
    if (ok && exif) {
        ok = exif->setImageTags(tiff);
    }
    // The predictor rewrites the row it is given: each goes through a copy.
    const size_t stride = size_t(width) * size_t(channels);
    std::vector<uint8_t> row(stride);
    for (int32_t y = 0; ok && y < height; ++y) {
        const uint8_t* decoded = rows.row(y);
        if (decoded == nullptr) {
            tLastError = "the decoded rows ran out";
            ok = false;
            break;
        }
        std::memcpy(row.data(), decoded, stride);
        ok = TIFFWriteScanline(tiff, row.data(), uint32_t(y), 0) == 1;
    }
    if (ok) {
        ok = TIFFFlush(tiff) == 1;
    }
    closer.tiff = nullptr;
    TIFFClose(tiff);
    if (!ok) {
        message = tLastError.empty() ? "libtiff failed" : tLastError;
    }
    return ok;
}

} // namespace tool

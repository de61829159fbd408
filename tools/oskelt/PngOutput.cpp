#include "oskelt/PngOutput.h"

#include <png.h>
#include <zlib.h>

#include <cerrno>
#include <cstring>

#include "oskelt/OutputFile.h"
#include "oskelt/ToolError.h"
#include "oskelt/ToolOutput.h"

namespace tool {

namespace {

struct PngMessage {
    char text[200] = {};
};

// libpng's own messages are kept for the tool's, not printed bare.
void onPngError(png_structp png, png_const_charp message) {
    PngMessage* m = static_cast<PngMessage*>(png_get_error_ptr(png));
    std::snprintf(m->text, sizeof m->text, "%s", message);
    png_longjmp(png, 1);
}

void onPngWarning(png_structp, png_const_charp) {}

// Level 1 (the default): the Paeth filter and zlib's run-length strategy,
// which measured as fast as writing PNG gets with files within a few per
// cent of zlib's default (see the tool's section of the README). Higher
// levels are zlib's own, with Paeth up to 5 and libpng's choice of filter
// per row from 6.
struct PngCompression {
    int level;
    int filters;
    int strategy;
};

PngCompression compressionFor(int level) {
    if (level == 0) {
        return PngCompression{0, PNG_FILTER_NONE, Z_DEFAULT_STRATEGY};
    }
    if (level == 1) {
        return PngCompression{1, PNG_FILTER_PAETH, Z_RLE};
    }
    return PngCompression{level, level <= 5 ? PNG_FILTER_PAETH : PNG_ALL_FILTERS,
                          Z_DEFAULT_STRATEGY};
}

// Holds no object with a destructor either: called inside encodePng.
// `xmpText` is the XMP with a terminating zero, which libpng's text
// functions measure whatever length they are given.
void addMetadata(png_structp png, png_infop info, const ImageMetadata& m, const char* xmpText) {
    if (!m.exif.empty()) {
        png_set_eXIf_1(png, info, png_uint_32(m.exif.size()), const_cast<png_bytep>(m.exif.data()));
    }
    if (!m.icc.empty()) {
        png_set_iCCP(png, info, "ICC profile", PNG_COMPRESSION_TYPE_BASE, m.icc.data(),
                     png_uint_32(m.icc.size()));
    }
    if (!m.xmp.empty()) {
        png_text text{};
        text.compression = PNG_ITXT_COMPRESSION_NONE;
        text.key = const_cast<png_charp>("XML:com.adobe.xmp");
        text.text = const_cast<png_charp>(xmpText);
        text.itxt_length = m.xmp.size();
        text.lang = const_cast<png_charp>("");
        text.lang_key = const_cast<png_charp>("");
        png_set_text(png, info, &text, 1);
    }
}

// Kept free of objects with destructors: libpng reports errors by longjmp.
bool encodePng(FILE* file, RowSource& rows, png_uint_32 width, png_uint_32 height, int channels,
               int level, const ImageMetadata* metadata, const char* xmpText, PngMessage* message) {
    png_structp png =
        png_create_write_struct(PNG_LIBPNG_VER_STRING, message, onPngError, onPngWarning);
    if (png == nullptr) {
        std::snprintf(message->text, sizeof message->text, "libpng could not start");
        return false;
    }
    png_infop info = png_create_info_struct(png);
    if (info == nullptr || setjmp(png_jmpbuf(png))) {
        if (message->text[0] == '\0') {
            std::snprintf(message->text, sizeof message->text, "out of memory");
        }
        png_destroy_write_struct(&png, &info);
        return false;
    }
    png_init_io(png, file);
    const PngCompression c = compressionFor(level);
    png_set_compression_level(png, c.level);
    png_set_compression_strategy(png, c.strategy);
    png_set_filter(png, PNG_FILTER_TYPE_BASE, c.filters);
    png_set_IHDR(png, info, width, height, 8,
                 channels == 4 ? PNG_COLOR_TYPE_RGB_ALPHA : PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    if (metadata != nullptr) {
        addMetadata(png, info, *metadata, xmpText);
    }
    // What png_write_png does with every row at hand, a row at a time.
    png_write_info(png, info);
    for (png_uint_32 y = 0; y < height; ++y) {
        const uint8_t* row = rows.row(int32_t(y));
        if (row == nullptr) {
            std::snprintf(message->text, sizeof message->text, "the decoded rows ran out");
            png_destroy_write_struct(&png, &info);
            return false;
        }
        png_write_row(png, row);
    }
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    return true;
}

void writePngTo(FILE* file, const std::string& name, bool close, RowSource& rows, int32_t width,
                int32_t height, int channels, int level, const ImageMetadata* metadata) {
    const std::string xmp =
        metadata != nullptr ? std::string(metadata->xmp.begin(), metadata->xmp.end()) : "";
    PngMessage message;
    errno = 0;
    const bool ok = encodePng(file, rows, png_uint_32(width), png_uint_32(height), channels, level,
                              metadata, xmp.c_str(), &message);
    const int error = errno;
    bool flushed = std::fflush(file) == 0 && !std::ferror(file);
    if (close) {
        flushed = std::fclose(file) == 0 && flushed;
    }
    if (!ok) {
        failure("cannot write " + name + " as PNG: libpng: " + message.text +
                (error != 0 ? std::string(" (") + std::strerror(error) + ")" : ""));
    }
    if (!flushed) {
        failure("cannot write " + name + ": " + std::strerror(errno));
    }
}

} // namespace

void writePng(const std::string& path, RowSource& rows, int32_t width, int32_t height, int channels,
              int level, const ImageMetadata* metadata) {
    if (path == "-") {
        writePngTo(toolOut(), "standard output", false, rows, width, height, channels, level,
                   metadata);
        if (!rows.complete()) {
            failure("cannot write standard output: the decoded rows ran out");
        }
        return;
    }
    OutputFile output(path);
    FILE* file = std::fopen(output.temporaryPath().c_str(), "wb");
    if (file == nullptr) {
        failure("cannot create " + path + ": " + std::strerror(errno));
    }
    writePngTo(file, path, true, rows, width, height, channels, level, metadata);
    if (!rows.complete()) {
        failure("cannot write " + path + ": the decoded rows ran out");
    }
    output.commit();
}

void writePng(const std::string& path, const uint8_t* pixels, int32_t width, int32_t height,
              int channels, int level, const ImageMetadata* metadata) {
    FrameRows rows(pixels, size_t(width) * size_t(channels));
    writePng(path, rows, width, height, channels, level, metadata);
}

} // namespace tool

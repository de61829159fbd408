#include "oskelt/PngOutput.h"

#include <png.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "oskelt/ToolError.h"
#include "oskelt/ToolOutput.h"

namespace tool {

namespace {

// Kept free of objects with destructors: libpng reports errors by longjmp.
bool encodePng(FILE* file, const uint8_t* pixels, png_uint_32 width, png_uint_32 height,
               int channels, png_bytep* rows, char* message, size_t messageSize) {
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    if (png == nullptr) {
        std::snprintf(message, messageSize, "libpng could not start");
        return false;
    }
    png_infop info = png_create_info_struct(png);
    if (info == nullptr || setjmp(png_jmpbuf(png))) {
        std::snprintf(message, messageSize, "libpng failed to write the image");
        png_destroy_write_struct(&png, &info);
        return false;
    }
    png_init_io(png, file);
    png_set_IHDR(png, info, width, height, 8,
                 channels == 4 ? PNG_COLOR_TYPE_RGB_ALPHA : PNG_COLOR_TYPE_RGB,
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    const size_t stride = size_t(width) * size_t(channels);
    for (png_uint_32 y = 0; y < height; ++y) {
        rows[y] = const_cast<png_bytep>(pixels + size_t(y) * stride);
    }
    png_set_rows(png, info, rows);
    png_write_png(png, info, PNG_TRANSFORM_IDENTITY, nullptr);
    png_destroy_write_struct(&png, &info);
    return true;
}

} // namespace

void writePng(const std::string& path, const uint8_t* pixels, int32_t width, int32_t height,
              int channels) {
    const bool toStdout = path == "-";
    FILE* file = toStdout ? toolOut() : std::fopen(path.c_str(), "wb");
    if (file == nullptr) {
        failure("cannot create " + path + ": " + std::strerror(errno));
    }
    std::vector<png_bytep> rows(static_cast<size_t>(height));
    char message[128] = {};
    const bool ok = encodePng(file, pixels, png_uint_32(width), png_uint_32(height), channels,
                              rows.data(), message, sizeof message);
    bool flushed = std::fflush(file) == 0 && !std::ferror(file);
    if (!toStdout) {
        flushed = std::fclose(file) == 0 && flushed;
    }
    if (!ok) {
        failure(std::string(message) + " (" + path + ")");
    }
    if (!flushed) {
        failure("cannot write " + (toStdout ? std::string("standard output") : path));
    }
}

} // namespace tool

#include "oskelt/JpegOutput.h"

#include <jpeglib.h>

#include <csetjmp>

namespace tool {

namespace {

struct JpegErrors {
    jpeg_error_mgr manager;
    std::jmp_buf jump;
    char text[JMSG_LENGTH_MAX];
};

void onJpegError(j_common_ptr c) {
    JpegErrors* e = reinterpret_cast<JpegErrors*>(c->err);
    (*c->err->format_message)(c, e->text);
    std::longjmp(e->jump, 1);
}

void onJpegMessage(j_common_ptr) {}

// Kept free of objects with destructors: libjpeg reports errors by longjmp.
// One APP segment holds 65533 bytes after its length.
constexpr size_t kSegmentBytes = 65533;

// APP1 with `prefix` (its terminating zero included) and `data`, when it
// fits; the buffer is the caller's, as nothing here may own memory.
void writeApp1(j_compress_ptr c, const char* prefix, size_t prefixBytes,
               const std::vector<uint8_t>& data, std::vector<uint8_t>& buffer) {
    if (data.empty() || prefixBytes + data.size() > kSegmentBytes) {
        return;
    }
    buffer.assign(prefix, prefix + prefixBytes);
    buffer.insert(buffer.end(), data.begin(), data.end());
    jpeg_write_marker(c, JPEG_APP0 + 1, buffer.data(), unsigned(buffer.size()));
}

bool encode(FILE* file, RowSource& rows, JDIMENSION width, JDIMENSION height, int channels,
            int quality, const ImageMetadata& metadata, std::vector<uint8_t>& buffer,
            JpegErrors* errors) {
    jpeg_compress_struct c;
    c.err = jpeg_std_error(&errors->manager);
    errors->manager.error_exit = onJpegError;
    errors->manager.output_message = onJpegMessage;
    errors->text[0] = '\0';
    if (setjmp(errors->jump)) {
        jpeg_destroy_compress(&c);
        return false;
    }
    jpeg_create_compress(&c);
    jpeg_stdio_dest(&c, file);
    c.image_width = width;
    c.image_height = height;
    c.input_components = channels;
    c.in_color_space = channels == 4 ? JCS_EXT_RGBX : JCS_RGB;
    jpeg_set_defaults(&c);
    jpeg_set_quality(&c, quality, TRUE);
    if (quality >= 90) {
        c.comp_info[0].h_samp_factor = 1;
        c.comp_info[0].v_samp_factor = 1;
    }
    // Huffman tables fitted to the picture would need all its coefficients
    // in memory at once; the standard tables stream row by row.
    c.optimize_coding = FALSE;
    jpeg_start_compress(&c, TRUE);
    // EXIF first, as readers look for it right behind the JFIF segment.
    writeApp1(&c, "Exif\0", 6, metadata.exif, buffer);
    writeApp1(&c, "http://ns.adobe.com/xap/1.0/", 29, metadata.xmp, buffer);
    if (!metadata.icc.empty()) {
        jpeg_write_icc_profile(&c, metadata.icc.data(), unsigned(metadata.icc.size()));
    }
    while (c.next_scanline < c.image_height) {
        JSAMPROW row = const_cast<JSAMPROW>(rows.row(int32_t(c.next_scanline)));
        if (row == nullptr) {
            std::snprintf(errors->text, sizeof errors->text, "the decoded rows ran out");
            jpeg_destroy_compress(&c);
            return false;
        }
        jpeg_write_scanlines(&c, &row, 1);
    }
    jpeg_finish_compress(&c);
    jpeg_destroy_compress(&c);
    return true;
}

} // namespace

bool writeJpeg(FILE* file, RowSource& rows, int32_t width, int32_t height, int channels,
               int quality, const ImageMetadata& metadata, std::string& message) {
    JpegErrors errors;
    std::vector<uint8_t> buffer;
    const bool ok =
        encode(file, rows, JDIMENSION(width), JDIMENSION(height), channels,
               quality < 0 ? 0 : (quality > 100 ? 100 : quality), metadata, buffer, &errors);
    if (!ok) {
        message = errors.text;
    }
    return ok;
}

} // namespace tool

/* Compiled as C99: the public image header must be plain C, and its records
 * must have the layout hosts rely on. */
#include <stddef.h>

#include <OskeltDec/OskeltDec.h>
#include <OskeltDec/OskeltFormat.h>
#include <OskeltDec/OskeltVersion.h>

/* A false condition gives the array type a length of -1, which a compiler must reject, so a layout
   change stops the build. C99 has no static assertion of its own. The name is pasted into the
   typedef to keep each check distinct. */
#define LAYOUT_CHECK(name, cond) typedef char layout_check_##name[(cond) ? 1 : -1]

/* oskeltDecCreate takes this record by value, so host and library must agree on its full size: 76
   bytes, of which the last 40 start at `reserved`. */
LAYOUT_CHECK(image_info_size, sizeof(ImageInfo) == 19 * 4);
LAYOUT_CHECK(image_info_first, offsetof(ImageInfo, firstBlockOffset) == 0);
LAYOUT_CHECK(image_info_width, offsetof(ImageInfo, width) == 4);
LAYOUT_CHECK(image_info_height, offsetof(ImageInfo, height) == 8);
LAYOUT_CHECK(image_info_bit4, offsetof(ImageInfo, flagBit4) == 12);
LAYOUT_CHECK(image_info_bound, offsetof(ImageInfo, stillFrameBound) == 16);
LAYOUT_CHECK(image_info_type, offsetof(ImageInfo, imageType) == 20);
LAYOUT_CHECK(image_info_version, offsetof(ImageInfo, version) == 24);
LAYOUT_CHECK(image_info_frames, offsetof(ImageInfo, frameCount) == 28);
LAYOUT_CHECK(image_info_colors, offsetof(ImageInfo, colorCount) == 32);
LAYOUT_CHECK(image_info_reserved, offsetof(ImageInfo, reserved) == 36);

/* Offsets behind the leading pointer are written relative to its size: width lies at 12 with
   8-byte pointers and at 8 with 4-byte ones. */
LAYOUT_CHECK(output_buffer, offsetof(OutputImage, buffer) == 0);
LAYOUT_CHECK(output_reserved, offsetof(OutputImage, reserved) == sizeof(void*));
LAYOUT_CHECK(output_width, offsetof(OutputImage, width) == sizeof(void*) + 4);
LAYOUT_CHECK(output_height, offsetof(OutputImage, height) == sizeof(void*) + 8);
LAYOUT_CHECK(output_format, offsetof(OutputImage, format) == sizeof(void*) + 12);
LAYOUT_CHECK(output_delay, offsetof(OutputImage, delay) == sizeof(void*) + 16);
/* C leaves the size of an enum to the compiler; a narrower one could shift the fields behind a
   format. */
LAYOUT_CHECK(pixel_format_width, sizeof(PixelFormat) == 4);

LAYOUT_CHECK(color_map_count, offsetof(ColorMap, entryCount) == 0);
LAYOUT_CHECK(color_map_depth, offsetof(ColorMap, depth) == 4);
LAYOUT_CHECK(color_map_flag, offsetof(ColorMap, flag) == 8);
/* The one-byte flag ends at 9, and the next field is aligned up to 16 with 8-byte pointers or to
   12 with 4-byte ones. */
LAYOUT_CHECK(color_map_entries, offsetof(ColorMap, entries) == (sizeof(void*) == 8 ? 16 : 12));
/* The operand of sizeof is not evaluated, so the null pointer is never followed. */
LAYOUT_CHECK(color_map_flag_width, sizeof(((ColorMap*)0)->flag) == 1);

/* Hosts may compare plain numbers, as the C++ tests do with 0 and 2, so renumbering a status would
   break them without a compile error. */
LAYOUT_CHECK(status_values, STATUS_OK == 0 && STATUS_INVALID_REQUEST == 2 &&
                                STATUS_BAD_FORMAT == 3 && STATUS_UNSUPPORTED == 4 &&
                                STATUS_DECODE_FAILED == 5 && STATUS_TRUNCATED == 7 &&
                                STATUS_CODEC_FAILED == 8);
LAYOUT_CHECK(out_of_memory_value, STATUS_OUT_OF_MEMORY == 9);

/* Code such as oskelt_image_decode fills this record by position, so field order matters as well
   as offsets. With 8-byte pointers and sizes, width lies at 24 and delay at 36. */
LAYOUT_CHECK(sized_buffer, offsetof(SizedOutputImage, buffer) == 0);
LAYOUT_CHECK(sized_size, offsetof(SizedOutputImage, size) == sizeof(void*));
LAYOUT_CHECK(sized_stride, offsetof(SizedOutputImage, stride) == sizeof(void*) + sizeof(size_t));
LAYOUT_CHECK(sized_width, offsetof(SizedOutputImage, width) == sizeof(void*) + 2 * sizeof(size_t));
LAYOUT_CHECK(sized_delay,
             offsetof(SizedOutputImage, delay) == sizeof(void*) + 2 * sizeof(size_t) + 12);
LAYOUT_CHECK(rows_sink, offsetof(RowOutputImage, sink) == 0);
LAYOUT_CHECK(rows_user, offsetof(RowOutputImage, user) == sizeof(void*));
LAYOUT_CHECK(rows_width, offsetof(RowOutputImage, width) == 2 * sizeof(void*));
LAYOUT_CHECK(rows_delay, offsetof(RowOutputImage, delay) == 2 * sizeof(void*) + 12);
/* The cookie pointer comes first; the gdk-pixbuf loader's { NULL, log_library_line } depends on
   that order. */
LAYOUT_CHECK(logger_callback, offsetof(OskeltLogger, callback) == sizeof(void*));
/* sizeof a string literal counts its terminating zero: 7 for the 6 magic bytes. */
LAYOUT_CHECK(format_magic, sizeof OSKELT_MAGIC == OSKELT_MAGIC_LENGTH + 1);

/* The values are not contiguous: 6 follows 4. A name inserted ahead of these would shift them and
   fail here. */
LAYOUT_CHECK(format_values, I420 == 0 && RGB24 == 1 && BGR24 == 2 && RGBA == 3 && BGRA == 4 &&
                                RGBAPremultiplied == 6);

/* Called from the C++ test: parses a 21-byte still header through the
 * shared library from C. Returns the status, fills the size fields. */
int cHostParseStill(int32_t* width, int32_t* height, int32_t* version) {
    /* Six magic bytes, then the 15-byte still header. Flags 0x01 leave the alpha and animated bits
       clear; width 40 01 00 is 0x40 + 1 * 256 = 320, and height 30 00 00 is 48. The last byte is
       the header version, 1. */
    static const uint8_t file[21] = {'O',  'S',  'K',  'E',  'L',  'T',  0x15,
                                     0x00, 0x01, 0x00, 0x00, 0xA5, 0x80, 0x46,
                                     0x40, 0x01, 0x00, 0x30, 0x00, 0x00, 0x01};
    ImageInfo info;
    int32_t status = oskeltParseHeader(file, (int32_t)sizeof file, &info);
    *width = info.width;
    *height = info.height;
    *version = oskeltDecGetVersion();
    /* `version` carries the library's version, not the header's version byte. */
    return status;
}

/* Reads an animation's metadata from C: the colour map record as the host
 * sees it, the delay of each of the first `frames` frames, and one
 * extension block. */
int cHostReadMetadata(const uint8_t* data, int32_t length, int32_t frames, int32_t* delays,
                      int32_t* colorCount, uint8_t* firstEntries, int32_t* depth, int32_t* flag,
                      int32_t extensionTag, int32_t* extensionLength) {
    ImageInfo info;
    ImageDecoder* decoder;
    ColorMap* map = 0;
    const uint8_t* block = 0;
    int32_t i, status;
    /* No decoder exists yet, so returning directly leaks nothing. */
    if ((status = oskeltParseHeader(data, length, &info)) != STATUS_OK)
        return status;
    decoder = oskeltDecCreate(info);
    /* -1 is none of the status values checked above, so the caller can tell this failure from a
       library status. */
    if (!decoder)
        return -1;
    status = oskeltGetColorMap(decoder, data, length, &map);
    /* A success without a map leaves the caller's colour outputs as they were. */
    if (status == STATUS_OK && map) {
        *colorCount = map->entryCount;
        *depth = map->depth;
        *flag = map->flag;
        /* Copies at most two 3-byte entries, so firstEntries needs room for 6 bytes; a map of one
           entry fills only 3. */
        for (i = 0; i < 6 && i < 3 * map->entryCount; ++i)
            firstEntries[i] = map->entries[i];
    }
    /* Stops at the first failure, also one from the colour map call; later delays keep the
       caller's values. */
    for (i = 0; i < frames && status == STATUS_OK; ++i)
        status = oskeltGetDelayTime(decoder, data, length, i, &delays[i]);
    /* This lookup's status becomes the result, so an absent tag returns 2 with colours and delays
       already filled in. */
    if (status == STATUS_OK)
        status =
            oskeltGetAdditionalInfo(decoder, data, length, extensionTag, &block, extensionLength);
    /* Every path that made a decoder ends here. `map` and `block` are not used after it. */
    oskeltDecDestroy(decoder);
    return status;
}

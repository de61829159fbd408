/* OskeltDec image interface.
 *
 * Decodes Oskelt images (still or animated pictures whose frames are HEVC
 * coded pictures, optionally with an alpha picture per frame) held in memory.
 * This header compiles as C99 and as C++.
 *
 * Typical use:
 *   ImageInfo info;
 *   if (oskeltParseHeader(data, length, &info) == STATUS_OK) {
 *       ImageDecoder* dec = oskeltDecCreate(info);
 *       OutputImage out = { buffer, 0, info.width, info.height, RGBA, 0 };
 *       oskeltDecodeImage(dec, data, length, 0, &out);
 *       oskeltDecDestroy(dec);
 *   }
 *
 * Ownership: the caller owns the file bytes and the output buffer and keeps
 * them valid during each call; every call on one decoder must pass the same
 * file. A ColorMap belongs to the decoder and lives until the next
 * oskeltGetColorMap on that decoder or until oskeltDecDestroy. */
#ifndef OSKELT_DEC_H
#define OSKELT_DEC_H

#include <stdint.h>

#include "OskeltExport.h"

OSKELT_EXTERN_C_BEGIN

/* Status codes of the image interface (1 and 6 are not used). */
enum {
    STATUS_OK = 0,
    STATUS_INVALID_REQUEST = 2,
    STATUS_BAD_FORMAT = 3,
    STATUS_UNSUPPORTED = 4,
    STATUS_DECODE_FAILED = 5,
    STATUS_TRUNCATED = 7,
    STATUS_CODEC_FAILED = 8
};

/* Image types reported in ImageInfo.imageType. */
enum {
    IMAGE_TYPE_STILL = 0,
    IMAGE_TYPE_STILL_ALPHA = 1,
    IMAGE_TYPE_STILL_ALPHA_LEGACY = 2, /* never produced by the parser; decodes as 1 */
    IMAGE_TYPE_ANIMATED = 3,
    IMAGE_TYPE_ANIMATED_ALPHA = 4
};

/* Output pixel layouts. Any code without a layout (5, 7 and above,
 * negative) writes nothing. */
typedef int32_t PixelFormat;
enum {
    I420 = 0,              /* planar Y, U, V; sides rounded up to even */
    RGB24 = 1,             /* R, G, B */
    BGR24 = 2,             /* B, G, R */
    RGBA = 3,              /* R, G, B, A */
    BGRA = 4,              /* B, G, R, A */
    PIXEL_FORMAT_NONE = 5, /* nothing is written */
    RGBAPremultiplied = 6  /* R, G, B premultiplied by A, then A */
};

/* Filled by oskeltParseHeader, passed unchanged by value to oskeltDecCreate.
 * Fields the parser does not write keep the caller's values. */
typedef struct ImageInfo {
    int32_t firstBlockOffset; /* first byte after the header block; -1 when the header was refused */
    int32_t width;
    int32_t height;
    int32_t flagBit4;
    int32_t stillFrameBound;  /* frames a non-animated image offers */
    int32_t imageType;        /* IMAGE_TYPE_* */
    int32_t version;          /* always 1 */
    int32_t frameCount;       /* animated: from the header; otherwise 1 */
    int32_t colorCount;       /* animated only */
    int32_t reserved[10];
} ImageInfo;

/* One frame request. delay is written back on success. */
typedef struct OutputImage {
    uint8_t* buffer;
    int32_t reserved;
    int32_t width;
    int32_t height;
    PixelFormat format;
    int32_t delay;
} OutputImage;

/* The colour map of an animation, as stored in the file. Owned by the
 * decoder that handed it out; never free it. */
typedef struct ColorMap {
    int32_t entryCount; /* 1 to 65535 */
    int32_t depth;      /* always 8 */
    uint8_t flag;       /* always 0 */
    uint8_t* entries;   /* entryCount * 3 bytes; null when allocation failed */
} ColorMap;

typedef struct ImageDecoder ImageDecoder;

OSKELT_API int32_t oskeltParseHeader(const uint8_t* data, int32_t length, ImageInfo* info);
OSKELT_API int32_t oskeltDecGetVersion(void);

OSKELT_API ImageDecoder* oskeltDecCreate(ImageInfo info);
OSKELT_API void oskeltDecDestroy(ImageDecoder* decoder);
OSKELT_API int32_t oskeltDecodeImage(ImageDecoder* decoder, const uint8_t* data, int32_t length,
                                     int32_t frameIndex, OutputImage* output);
OSKELT_API int32_t oskeltCanDecode(ImageDecoder* decoder, const uint8_t* data, int32_t length,
                                   int32_t frameIndex);

OSKELT_API int32_t oskeltGetColorMap(ImageDecoder* decoder, const uint8_t* data, int32_t length,
                                     ColorMap** map);
OSKELT_API int32_t oskeltGetDelayTime(ImageDecoder* decoder, const uint8_t* data, int32_t length,
                                      int32_t frameIndex, int32_t* delay);
OSKELT_API int32_t oskeltGetAdditionalInfo(ImageDecoder* decoder, const uint8_t* data,
                                           int32_t length, int32_t tag,
                                           const uint8_t** blockData, int32_t* blockLength);

OSKELT_EXTERN_C_END

#endif /* OSKELT_DEC_H */

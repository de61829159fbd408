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
 * Ownership and lifetimes:
 *   - The caller owns the file bytes and every output buffer and keeps them
 *     valid for the duration of each call. The library only reads the file.
 *   - Every call on one ImageDecoder passes the same file (same bytes, same
 *     length): the decoder keeps offsets into it between calls. A different
 *     buffer is not detected.
 *   - An ImageDecoder belongs to the caller from oskeltDecCreate until
 *     oskeltDecDestroy. What it hands out belongs to it: a ColorMap lives
 *     until the next oskeltGetColorMap on the same decoder or until
 *     oskeltDecDestroy; never free it. An extension block's address points
 *     into the caller's file and lives as long as the file does.
 *
 * Threads: the library starts no threads of its own accord and holds no
 * global state beyond read-only tables and a small cache of freed buffers.
 * One ImageDecoder is used by one thread at a time; different decoders may
 * be used on different threads at once. A decoder made by
 * oskeltDecCreateWithThreads with more than one thread also decodes and
 * converts each large picture on threads of its own while a call runs; the
 * call returns after they have finished, with the bytes of one thread.
 * oskeltParseHeader and oskeltDecGetVersion may be called from any thread at
 * any time.
 *
 * Failures: every function returns one of the STATUS_* codes below and never
 * throws, aborts or exits, whatever the file holds. Lengths are signed; a
 * negative length counts as too short. */
#ifndef OSKELT_DEC_H
#define OSKELT_DEC_H

#include <stdint.h>

#include "OskeltExport.h"

OSKELT_EXTERN_C_BEGIN

/* Status codes of the image interface (1 and 6 are not used). Which call
 * returns which code is said at each function below. */
enum {
    STATUS_OK = 0, /* success */
    STATUS_INVALID_REQUEST =
        2, /* a null or out-of-range argument, or what was asked for is not in the file */
    STATUS_BAD_FORMAT = 3,    /* not an Oskelt file, or a malformed block */
    STATUS_UNSUPPORTED = 4,   /* a header version other than 1; a colour map of a still image */
    STATUS_DECODE_FAILED = 5, /* a coded picture failed to decode, or nothing could be output */
    STATUS_TRUNCATED = 7,     /* the data is null or ends before the blocks a call must read */
    STATUS_CODEC_FAILED = 8   /* making the decoder object failed; never returned to the host */
};

/* Image types reported in ImageInfo.imageType. */
enum {
    IMAGE_TYPE_STILL = 0,
    IMAGE_TYPE_STILL_ALPHA = 1,
    IMAGE_TYPE_STILL_ALPHA_LEGACY = 2, /* never produced by the parser; decodes as 1 */
    IMAGE_TYPE_ANIMATED = 3,
    IMAGE_TYPE_ANIMATED_ALPHA = 4
};

/* Output pixel layouts, all 8 bits a sample, rows packed without padding,
 * colour as BT.601 limited range. For a request of W x H pixels the caller's
 * buffer holds at least:
 *   I420                       W2 * H2 * 3 / 2 bytes, where W2 and H2 are W
 *                              and H rounded up to even: the Y plane of
 *                              W2 * H2 bytes, then U and V of (W2/2) * (H2/2)
 *   RGB24, BGR24               W * H * 3 bytes
 *   RGBA, BGRA,
 *   RGBAPremultiplied          W * H * 4 bytes
 * The library writes exactly that many bytes, never more. Any code without a
 * layout (5, 7 and above, negative) writes nothing: a caller may use it to
 * move decoding forward without output. Images without alpha give A = 255. */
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
 * Fields the parser does not write keep the caller's values; the decoder
 * reads firstBlockOffset, width, height, stillFrameBound, imageType and
 * frameCount and ignores the rest. */
typedef struct ImageInfo {
    int32_t
        firstBlockOffset; /* first byte after the header block; -1 when the header was refused */
    int32_t width;
    int32_t height;
    int32_t flagBit4;
    int32_t stillFrameBound; /* frames a non-animated image offers */
    int32_t imageType;       /* IMAGE_TYPE_* */
    int32_t version;         /* always 1 */
    int32_t frameCount;      /* animated: from the header; otherwise 1 */
    int32_t colorCount;      /* animated only */
    int32_t reserved[10];
} ImageInfo;

/* One frame request, read at the start of oskeltDecodeImage. width and
 * height are the size to decode to (greater than 0); a size other than the
 * image's is served by scaling on decode. delay is written back on success
 * only: the frame's delay value for animated images (0 to 65535, in the
 * unit the file's producer chose; the oskelt tool takes milliseconds), 0
 * for stills. */
typedef struct OutputImage {
    uint8_t* buffer;
    int32_t reserved; /* neither read nor written */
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

/* Opaque handle of one image's decoder. */
typedef struct ImageDecoder ImageDecoder;

/* Checks the magic, finds the header block and fills *info. Stateless,
 * allocates nothing.
 * Returns STATUS_OK; STATUS_INVALID_REQUEST for a null info or a file
 * without a header block; STATUS_TRUNCATED for null data, fewer than 21
 * bytes or a header block cut short; STATUS_BAD_FORMAT for a wrong magic or
 * header signature, or an extension block ahead of the header with a length
 * below 3; STATUS_UNSUPPORTED for a header version other than 1.
 * On failure nothing is written, except that a header block that was found
 * and refused sets firstBlockOffset to -1 (imageType may then be 0). */
OSKELT_API int32_t oskeltParseHeader(const uint8_t* data, int32_t length, ImageInfo* info);

/* The library's version: always 12. */
OSKELT_API int32_t oskeltDecGetVersion(void);

/* Makes a decoder for the image oskeltParseHeader described (info passed
 * unchanged). Allocates the picture buffer for the header's size, rounded
 * up to even. Returns null when memory runs out or the size cannot be
 * served; nothing is left allocated then. */
OSKELT_API ImageDecoder* oskeltDecCreate(ImageInfo info);

/* As oskeltDecCreate, with up to `threads` threads decoding each picture:
 * 1 is oskeltDecCreate; N > 1 starts N - 1 threads now (the calling thread
 * is the other), kept until oskeltDecDestroy, which decode the rows of
 * wavefront-coded pictures in parallel and convert large pictures in bands
 * of rows; 0 takes one per processor core. At most 16 are used. Every
 * status, every byte written and when it is written stay those of
 * oskeltDecCreate; pictures coded without wavefront rows still decode on
 * one thread. For one large image a host waits on, not for hosts that run
 * one decoder per thread already. Null for a negative count, and as
 * oskeltDecCreate. */
OSKELT_API ImageDecoder* oskeltDecCreateWithThreads(ImageInfo info, int32_t threads);

/* Frees the decoder, its colour map and everything else it owns. A null
 * handle is ignored. */
OSKELT_API void oskeltDecDestroy(ImageDecoder* decoder);

/* Decodes frame frameIndex into output->buffer in output->format, at
 * output->width x output->height (see the layouts above for the buffer
 * size; another size than the image's is served by scaling on decode).
 * Frames are predicted from earlier ones: a request for a later frame goes
 * on from the last one decoded; a request for the same or an earlier frame
 * decodes again from the nearest frame at or before it whose colour picture
 * is an IDR picture that needs nothing from the frames before it (else from
 * the first frame). The bytes are always those of decoding from the first
 * frame. Decoded frames are not cached; the offsets and delays of the frames
 * found so far are, and are dropped when the file's length or first block
 * changes between calls.
 * Returns STATUS_OK when every byte of the requested layout was written (a
 * PixelFormat without a layout writes nothing and still succeeds for a
 * frame that decoded, so it can move decoding forward), then writes
 * output->delay.
 * STATUS_INVALID_REQUEST: a null decoder or output, a width or height of 0
 * or less, a null data or buffer, or a frame index that is negative or at
 * or above the image's frame bound (frameCount for animations,
 * stillFrameBound for stills).
 * STATUS_TRUNCATED: the data ends before the requested frame's blocks
 * (including its alpha block); STATUS_BAD_FORMAT: a malformed block in
 * front of it (for instance a frame block that does not advance).
 * STATUS_DECODE_FAILED: a colour or alpha picture failed to decode; the
 * frame's blocks gave no picture to show (parameter sets only, an end of
 * sequence, a picture the stream's reordering holds back); a frame or alpha
 * block holds a second coded picture; or memory ran out. The next call
 * starts again from the first frame.
 * STATUS_UNSUPPORTED: a request that can never be served (a side above
 * 65534, a size the scaler refuses).
 * Pictures smaller than the header's size are never read past: the part of
 * the buffer they do not cover is written black (A = 255; Y 16, U and V 128
 * for I420), and an alpha picture leaves the alpha bytes there as the colour
 * picture wrote them. Pictures larger than the header's size fail with
 * STATUS_DECODE_FAILED.
 * On failure output->delay is not written and the buffer's contents are
 * unspecified (partly written). */
OSKELT_API int32_t oskeltDecodeImage(ImageDecoder* decoder, const uint8_t* data, int32_t length,
                                     int32_t frameIndex, OutputImage* output);

/* Whether the data holds every block up to and including frame frameIndex,
 * without decoding anything (a request not ahead of the decoding position
 * makes the next decode start afresh, as oskeltDecodeImage would). STATUS_OK
 * when it does; otherwise
 * STATUS_INVALID_REQUEST, STATUS_TRUNCATED or STATUS_BAD_FORMAT as for
 * oskeltDecodeImage. */
OSKELT_API int32_t oskeltCanDecode(ImageDecoder* decoder, const uint8_t* data, int32_t length,
                                   int32_t frameIndex);

/* Hands out the colour map of an animation in *map, owned by the decoder
 * (valid until the next call of this function on it, or oskeltDecDestroy).
 * STATUS_OK with *map set, or with *map null for an animation without
 * colours (an earlier record then stays valid). STATUS_INVALID_REQUEST for a
 * null decoder or map; STATUS_TRUNCATED for null data or a map longer than
 * the data; STATUS_BAD_FORMAT for a wrong magic or header signature at
 * offset 6; STATUS_UNSUPPORTED for a still image; STATUS_DECODE_FAILED with
 * *map null when memory runs out (the earlier record is gone by then).
 * Other failures leave *map and any earlier record as they were. */
OSKELT_API int32_t oskeltGetColorMap(ImageDecoder* decoder, const uint8_t* data, int32_t length,
                                     ColorMap** map);

/* Writes frame frameIndex's delay value (0 to 65535, in the unit the
 * producer chose; the oskelt tool takes milliseconds) to *delay. Does not
 * move the decoding position.
 * STATUS_OK. STATUS_INVALID_REQUEST for a null decoder or delay (nothing
 * written), a still image or a frame index out of range (*delay = -1).
 * STATUS_TRUNCATED when the data ends before that frame (*delay = -1).
 * STATUS_BAD_FORMAT for a malformed block in front of it (*delay not
 * written). */
OSKELT_API int32_t oskeltGetDelayTime(ImageDecoder* decoder, const uint8_t* data, int32_t length,
                                      int32_t frameIndex, int32_t* delay);

/* Finds the first extension block behind the header whose tag equals tag
 * (0 to 65535; other values match nothing) and writes the address of its
 * data (inside the caller's file, no copy) and its length. Does not move the
 * decoding position.
 * STATUS_OK. STATUS_INVALID_REQUEST for a null decoder, blockData or
 * blockLength, or no block with the tag. STATUS_TRUNCATED when the data ends
 * before the first block (*blockData = null) or a block runs past the end;
 * STATUS_BAD_FORMAT for a malformed block in front of it. Other failures
 * write nothing. */
OSKELT_API int32_t oskeltGetAdditionalInfo(ImageDecoder* decoder, const uint8_t* data,
                                           int32_t length, int32_t tag, const uint8_t** blockData,
                                           int32_t* blockLength);

OSKELT_EXTERN_C_END

#endif /* OSKELT_DEC_H */

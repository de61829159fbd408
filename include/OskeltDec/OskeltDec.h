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
 * global state beyond read-only tables, the logger (oskeltSetLogger) and a
 * small cache of freed buffers. One ImageDecoder is used by one thread at a
 * time; different decoders may be used on different threads at once. A
 * decoder made by oskeltDecCreateWithThreads with more than one thread also
 * decodes and converts each large picture on threads of its own while a call
 * runs; the call returns after they have finished, with the bytes of one
 * thread.
 * oskeltParseHeader and oskeltDecGetVersion may be called from any thread at
 * any time.
 *
 * Failures: every function returns one of the STATUS_* codes below and never
 * throws, aborts or exits, whatever the file holds. Lengths are signed; a
 * negative length counts as too short. */
#ifndef OSKELT_DEC_H
#define OSKELT_DEC_H

#include <stddef.h>
#include <stdint.h>

#include "OskeltExport.h"

OSKELT_EXTERN_C_BEGIN

/* Status codes of the image interface (1 and 6 are not used). Which call
 * returns which code is said at each function below; oskeltStatusName and
 * oskeltStatusText give each one's name and meaning. */
enum {
    STATUS_OK = 0, /* success */
    STATUS_INVALID_REQUEST =
        2, /* a null or out-of-range argument, or what was asked for is not in the file */
    STATUS_BAD_FORMAT = 3,    /* not an Oskelt file, or a malformed block */
    STATUS_UNSUPPORTED = 4,   /* a header version other than 1; a colour map of a still image;
                                 a stream of a profile, bit depth or chroma format the decoder
                                 does not decode */
    STATUS_DECODE_FAILED = 5, /* a coded picture failed to decode, or nothing could be output */
    STATUS_TRUNCATED = 7,     /* the data is null or ends before the blocks a call must read */
    STATUS_CODEC_FAILED = 8,  /* making the decoder object failed; never returned to the host */
    STATUS_OUT_OF_MEMORY = 9  /* memory ran out; from oskeltDecodeImageInto only (the other
                                 calls report it as STATUS_DECODE_FAILED) */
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

/* One frame request of oskeltDecodeImageInto: the OutputImage request with
 * the buffer's size and its row stride, so that the library can refuse a
 * buffer too small for the request instead of writing past it. */
typedef struct SizedOutputImage {
    uint8_t* buffer;
    size_t size;   /* bytes the buffer holds */
    size_t stride; /* bytes from one row's start to the next row's; 0: rows packed.
                      For I420 the Y plane's: Y holds H2 rows of W2 bytes, stride
                      apart; U follows at stride * H2 and V at stride * H2 +
                      (stride / 2) * (H2 / 2), each with H2 / 2 rows of W2 / 2
                      bytes stride / 2 apart (stride even). */
    int32_t width; /* the size to decode to, as in OutputImage */
    int32_t height;
    PixelFormat format;
    int32_t delay; /* written back on success, as in OutputImage */
} SizedOutputImage;

/* Receives the rows of a frame from oskeltDecodeImageRows: `count` rows (1
 * to 64) from row `firstRow` on, packed (each row width times the pixel's
 * bytes), readable only during the call. Return 0 to go on; any other value
 * stops the decode. */
typedef int32_t (*OskeltRowSink)(void* user, const uint8_t* rows, int32_t firstRow, int32_t count);

/* One frame request of oskeltDecodeImageRows: the OutputImage request with
 * a sink in place of the buffer. */
typedef struct RowOutputImage {
    OskeltRowSink sink;
    void* user;    /* passed to sink as it is */
    int32_t width; /* the size to decode to, as in OutputImage */
    int32_t height;
    PixelFormat format; /* RGB24, BGR24, RGBA, BGRA or RGBAPremultiplied */
    int32_t delay;      /* written back on success, as in OutputImage */
} RowOutputImage;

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

/* 1 when every frame of an image of this type (ImageInfo.imageType) has
 * an alpha picture (the types 1, 2 and 4), else 0. Any thread, any time. */
OSKELT_API int32_t oskeltImageTypeHasAlpha(int32_t imageType);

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
 * Frame n shows the n-th picture of the frames' stream in display order
 * (with alpha: display pictures 2n and 2n + 1, colour and alpha). Frames
 * are predicted from earlier ones: a request for a later frame goes on from
 * the last one decoded; a request for a frame already shown decodes again
 * from the nearest frame at or before it whose colour picture is an IDR
 * picture that needs nothing from the frames before it (else from the first
 * frame). A stream that reorders its pictures is decoded past the requested
 * frame until its picture comes, and at the end of the frames the pictures
 * still held back are handed out. The bytes are always those of decoding
 * from the first frame. Decoded frames are not cached; the offsets and delays of the frames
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
 * (including its alpha block), or, in an animation whose stream reorders,
 * before the blocks of the later frames its picture waits for (the next
 * call goes on from there); STATUS_BAD_FORMAT: a malformed block in front
 * of them (for instance a frame block that does not advance).
 * STATUS_DECODE_FAILED: a colour or alpha picture failed to decode (among
 * them a picture whose slice data the HEVC decoder finds broken, and one that
 * does not match the MD5 decoded picture hash its stream carries for it); the
 * frame has no picture of its own (the stream has fewer pictures than
 * frames: blocks of parameter sets only, an end of sequence, RASL pictures
 * skipped behind a CRA first frame), the same for every request of it; a
 * frame or alpha block holds a second coded picture; or memory ran out.
 * The next call starts again from the first frame.
 * STATUS_UNSUPPORTED: a request that can never be served (a side above
 * 65534, a size the scaler refuses), or a frame whose stream the decoder
 * object refuses for its profile, bit depth or chroma format (Main 10,
 * 4:4:4, 4:0:0, a range-extension profile even at 8-bit 4:2:0): every
 * request that has to decode that stream fails the same way.
 * Pictures smaller than the header's size are never read past: the part of
 * the buffer they do not cover is written black (A = 255; Y 16, U and V 128
 * for I420), and an alpha picture leaves the alpha bytes there as the colour
 * picture wrote them. Pictures larger than the header's size rounded up to
 * even fail with STATUS_DECODE_FAILED.
 * On failure output->delay is not written and the buffer's contents are
 * unspecified (partly written). */
OSKELT_API int32_t oskeltDecodeImage(ImageDecoder* decoder, const uint8_t* data, int32_t length,
                                     int32_t frameIndex, OutputImage* output);

/* oskeltDecodeImage with the buffer's size and row stride checked, and a
 * length of any size: decodes frame frameIndex into output->buffer in
 * output->format at output->width x output->height, rows output->stride
 * bytes apart (the bytes between rows are never written). A buffer needs
 * stride * (rows - 1) bytes plus the last row's (the plane layout of I420
 * under SizedOutputImage above); a format without a layout needs none and
 * writes nothing.
 * Returns what oskeltDecodeImage returns for the same request, with these
 * differences: STATUS_INVALID_REQUEST, with nothing written, also for a
 * stride other than 0 below a row's bytes (odd for I420) and for a buffer
 * smaller than the request needs; STATUS_UNSUPPORTED for a length above
 * 2147483647 bytes (2 GiB), beyond the reach of the decoder's 32-bit offsets;
 * STATUS_OUT_OF_MEMORY when memory for the frame index or the output
 * (scaling, cropping) runs out; memory the decoder object runs short of
 * inside a picture's decode still fails the picture (STATUS_DECODE_FAILED).
 * Calls on one decoder may mix oskeltDecodeImage and this function. */
OSKELT_API int32_t oskeltDecodeImageInto(ImageDecoder* decoder, const uint8_t* data, size_t length,
                                         int32_t frameIndex, SizedOutputImage* output);

/* oskeltDecodeImageInto without a buffer of the whole frame: decodes frame
 * frameIndex and hands its rows, in output->format at output->width x
 * output->height, to output->sink, top to bottom, each row once, in bands
 * of at most 64 rows; the bytes are those oskeltDecodeImage writes. A frame
 * of an image without alpha at the image's own size is converted a band at
 * a time, so the caller and the library never hold the converted frame
 * whole; other requests (alpha, scaling) are decoded whole inside the
 * library first. The sink runs on the calling thread, inside this call, and
 * must not call the library with the same decoder.
 * Returns what oskeltDecodeImageInto returns for the same request, and
 * STATUS_INVALID_REQUEST also for a null sink, a format without a packed
 * layout (I420 among them) and a sink that stopped the decode. On failure
 * the rows delivered so far are not the frame's (a failure may come after
 * some were) and output->delay is not written. Calls on one decoder may mix
 * this function and the other decodes. */
OSKELT_API int32_t oskeltDecodeImageRows(ImageDecoder* decoder, const uint8_t* data, size_t length,
                                         int32_t frameIndex, RowOutputImage* output);

/* Whether the data holds every block up to and including frame frameIndex,
 * without decoding anything (a request for a frame already shown makes the
 * next decode start afresh, as oskeltDecodeImage would). STATUS_OK
 * when it does (a stream that reorders may need the blocks of later frames
 * too before the frame decodes); otherwise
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

/* Where the library's own lines of text go. The library writes a few fixed
 * lines: "pData or pOutBuf is null\n", "dec codec init unsuccessful\n" and
 * "decode error\n" from the image decoder (by default to standard output),
 * and "Error while decoding frame \n" from the decoder objects (by default
 * to standard error). Lines the HEVC decoding engine writes through its own
 * logger are the engine's, not the library's, and are not passed here.
 * With a logger set, every such line goes to callback(cookie, line) instead,
 * in the order the library writes them, and nothing of the library's reaches
 * the standard streams; line is a static string ending in a line end.
 * The callback runs on the thread of the call that wrote the line, possibly
 * on several threads at once; it must not call back into the library. */
typedef struct OskeltLogger {
    void* cookie;
    void (*callback)(void* cookie, const char* line);
} OskeltLogger;

/* Sets the process-wide logger (copied), or with null or a null callback
 * brings back the default destinations. Any thread, any time; a line being
 * written while the logger changes goes to the old or the new one. */
OSKELT_API void oskeltSetLogger(const OskeltLogger* logger);

/* The name of a status code ("STATUS_TRUNCATED" for STATUS_TRUNCATED) and
 * a sentence of what it means, for messages; both are static strings, null
 * for a code the library never returns. Any thread, any time. */
OSKELT_API const char* oskeltStatusName(int32_t status);
OSKELT_API const char* oskeltStatusText(int32_t status);

OSKELT_EXTERN_C_END

#endif /* OSKELT_DEC_H */

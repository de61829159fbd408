// OskeltDec raw HEVC decoder objects (C++ interface).
//
// Two decoder classes sit behind two abstract interfaces:
//   VCodec  - callback style: decode() calls the registered FrameCallback
//             for every picture it completes, before it returns.
//   XVCodec - synchronous: decode() returns the last picture it completed.
// Objects come from create() / createX() and are destroyed by release() or
// releaseX() (one function under two names; either destroys either class).
//
// Pictures are planar YUV 4:2:0, 8-bit: a Y plane of w*h bytes, then U and V
// planes of (w/2)*(h/2) bytes each, rows packed without gaps, optionally
// preceded by a 64-byte area holding a FrameRecord (CTRL_FRAME_RECORD).
// A picture buffer belongs to the object and is overwritten by its next
// picture.
#ifndef OSKELT_CODEC_H
#define OSKELT_CODEC_H

#include <stdint.h>

#include "OskeltExport.h"

// Control codes for control(). The value argument points to a 32-bit integer.
enum : int32_t {
    CTRL_GET_WIDTH = 15,        // writes the width of the last picture delivered
    CTRL_GET_HEIGHT = 16,       // writes the height of the last picture delivered
    CTRL_FRAME_RECORD = 26,     // non-zero: put a FrameRecord in front of each picture
    CTRL_USE_SIZE = 31,         // non-zero: size the picture buffer from the two below (VCodec only)
    CTRL_SIZE_WIDTH = 32,       // announced picture width, read by the next open() (VCodec only)
    CTRL_SIZE_HEIGHT = 33,      // announced picture height, read by the next open() (VCodec only)
    CTRL_LUMA_ONLY = 37,        // next decode() call: only the luma plane matters (VCodec only)
    CTRL_SKIP_LOOP_FILTER = 40  // from now on: no deblocking, no SAO (VCodec only)
};

// Parameters of VCodec::open(). Only width and height have a meaning, and
// nothing in the decoder depends on them.
struct CodecParams {
    int32_t reserved0;
    int32_t width;
    int32_t height;
    int32_t reserved[9];
};

// Filled by VCodec::defaultParams() with 1280, 720, 90000, 15, 0, 6.
struct CodecDefaults {
    int32_t values[6];
};

// Written in front of a picture when CTRL_FRAME_RECORD is on. The plane
// addresses point into the object's own buffer.
struct FrameRecord {
    uint8_t* planeY;
    uint8_t* planeU;
    uint8_t* planeV;
    int32_t strideY;
    int32_t strideU;
    int32_t strideV;
    int32_t width;
    int32_t height;
    int32_t reservedZero; // always 0
    int32_t reservedOne;  // always 1
};

// (user, picture buffer, size of the three planes in bytes, decode()'s value, 0)
typedef void (*FrameCallback)(void* user, uint8_t* picture, int32_t size, int32_t value,
                              int32_t zero);

// Common root of both interfaces, so that one release function can destroy
// an object of either class.
class CodecObject {
public:
    virtual ~CodecObject() = default;
};

class VCodec : public CodecObject {
public:
    virtual int32_t open(CodecParams params) = 0;                 // 1 success, 0 failure
    virtual int32_t close() = 0;                                  // 1 if it was open
    virtual int32_t version(int32_t* value) = 0;                  // writes 12
    virtual int32_t setCallback(void* user, FrameCallback callback, int32_t value) = 0;
    virtual int32_t defaultParams(CodecDefaults** defaults) = 0; // fills **defaults
    virtual int32_t decode(const uint8_t* data, int32_t length, int32_t value,
                           int32_t unused) = 0;                   // 1 success, 0 failure
    virtual int32_t control(int32_t code, int32_t* value, void* unused) = 0; // 1 if handled
};

class XVCodec : public CodecObject {
public:
    virtual int32_t open(int32_t reserved0, int32_t width, int32_t height, int32_t reserved3,
                         int32_t reserved4, int32_t reserved5, int32_t reserved6,
                         int32_t reserved7, int32_t reserved8, int32_t reserved9,
                         int32_t reserved10) = 0;
    virtual int32_t close() = 0;
    virtual int32_t decode(const uint8_t* data, int32_t length, uint8_t** picture,
                           int32_t* size) = 0;
    virtual int32_t control(int32_t code, int32_t* value, void* unused) = 0;
};

extern "C" {
OSKELT_API void create(VCodec** codec);    // stores null when memory runs out
OSKELT_API void createX(XVCodec** codec);  // stores null when memory runs out
OSKELT_API void release(CodecObject* codec);  // null is ignored
OSKELT_API void releaseX(CodecObject* codec); // the same function as release
}

#endif // OSKELT_CODEC_H

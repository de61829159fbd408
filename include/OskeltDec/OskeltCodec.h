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
// A picture buffer belongs to the object: it stays valid until the object's
// next picture, close() or release, and is overwritten by the next picture.
//
// Input: decode() takes an H.265 elementary stream in Annex B form (units
// behind 00 00 01 or 00 00 00 01 start codes), 8-bit 4:2:0 only; the caller
// keeps the bytes valid during the call and the object only reads them.
// Streams of other bit depths, chroma formats or profiles are refused
// (decode returns 0; CTRL_GET_UNSUPPORTED then tells them from damaged
// data). A picture whose slice data the decoder finds broken, or that does
// not match the MD5 decoded picture hash SEI behind it, fails the same way
// and is not delivered. Every method returns 0 on failure and never throws.
//
// Pictures and decode() calls: where a picture ends shows only when the unit
// after it arrives (the next picture's first slice segment, a parameter set,
// an access unit delimiter, a prefix SEI, an end of sequence) or an empty
// unit (two start codes in a row). Input that holds whole pictures per call
// - a whole stream, one access unit per call, the parameter sets alone and
// then one access unit per call - has every picture completed, and
// delivered, by the call that holds it. A host that cuts inside access
// units (one NAL unit per call, say) gets each picture from the call that
// brings the unit after it, and the last one for an empty unit or an end of
// sequence; no picture is delivered with slice segments missing. The object
// tells such a host from its input: a call that ends right after a VPS, an
// SPS or an access unit delimiter. A slice segment whose picture's first
// segment did not come before it is refused (decode returns 0); if the
// previous call's end had completed that picture (a host that sent the
// parameter sets together and then cut inside a picture), the picture was
// delivered without the refused segments, and from then on the object
// gathers pictures across calls. A host that cuts inside pictures avoids
// that by sending CTRL_INPUT_CUTS with 1 before its first picture; with 0
// the end of every call completes its picture and nothing is detected.
//
// Threads: one object is used by one thread at a time; the callback runs on
// that thread, inside decode(). Different objects share nothing. An object
// starts no threads of its own unless CTRL_THREADS asks for more than one
// before open(): it then starts that many less one at open() (the calling
// thread is the other) and stops them at close(). They work only inside
// decode() and CTRL_RUN_BANDS, on pictures of the calling thread, which
// waits for them: pictures, their bytes and when they are delivered stay
// those of one thread.
#ifndef OSKELT_CODEC_H
#define OSKELT_CODEC_H

#include <stdint.h>

#include "OskeltExport.h"

// Control codes for control(). The value argument points to a 32-bit integer.
enum : int32_t {
    CTRL_GET_WIDTH = 15,    // writes the width of the last picture delivered
    CTRL_GET_HEIGHT = 16,   // writes the height of the last picture delivered
    CTRL_FRAME_RECORD = 26, // non-zero: put a FrameRecord in front of each picture
    CTRL_USE_SIZE = 31,     // non-zero: size the picture buffer from the two below (VCodec only)
    CTRL_SIZE_WIDTH = 32,   // announced picture width, read by the next open() (VCodec only)
    CTRL_SIZE_HEIGHT = 33,  // announced picture height, read by the next open() (VCodec only)
    CTRL_LUMA_ONLY = 37,    // accepted (VCodec only); pictures are decoded in full anyway, so
                            // their luma plane is the same and nothing changes
    CTRL_SKIP_LOOP_FILTER = 40, // from now on: no deblocking, no SAO (VCodec only)
    CTRL_ONE_PICTURE = 50,      // non-zero: a decode() call whose input begins a second
                                // picture fails there, without decoding it (VCodec only)
    CTRL_INPUT_CUTS = 51,       // 0: every decode() input ends with whole pictures;
                                // non-zero: an input may end inside a picture (see
                                // "Pictures and decode() calls" above); never sent:
                                // decided from the input. Read by the next open() too.
    CTRL_LEND_PLANES = 52,      // non-zero: pictures are not copied; each is handed out as a
                                // FrameRecord at the buffer's start whose plane addresses and
                                // strides point into the decoder's own picture, valid until
                                // the next decode() call
    CTRL_GET_UNSUPPORTED = 53,  // writes 1 when the last decode() that returned 0 stopped at
                                // a stream of a profile, bit depth or chroma format the object
                                // does not decode (or at a unit that refers to one), 0 when it
                                // stopped at malformed or damaged data; undefined after a
                                // decode() that succeeded
    CTRL_THREADS = 54,          // threads that decode one picture, read by the next open():
                                // 1 (the default) decodes on the calling thread alone; N > 1
                                // up to N (the rows of wavefront-coded pictures in parallel;
                                // other pictures still decode on one); 0 one per processor
                                // core; at most kCodecMaxThreads. A negative value is refused.
                                // After open() it writes the count in use.
    CTRL_RUN_BANDS = 55         // runs a CodecBandJob (the third argument) on the object's
                                // decoding threads: job(user, band) once for every band
                                // 0 .. *value - 1, in any order and at once on different
                                // threads, the calling thread among them; returns when all
                                // have. An object with one thread (or not open) runs them one
                                // after another on the calling thread. Also from inside the
                                // callback (the threads are idle then); 0 for a null job.
};

// The most threads CTRL_THREADS gives one object.
enum : int32_t {
    kCodecMaxThreads = 16
};

// The work CTRL_RUN_BANDS shares out.
struct CodecBandJob {
    void (*job)(void* user, int32_t band);
    void* user;
};

// Parameters of VCodec::open(). Only width and height have a meaning, and
// nothing in the decoder depends on them: the picture buffer is sized by
// CTRL_USE_SIZE and the two size controls, or else holds a 2560x1600
// picture.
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
// Called inside decode() for every picture it completes; picture points to
// the object's buffer (behind the FrameRecord area when CTRL_FRAME_RECORD is
// on) and is valid until the callback returns and the object's next picture.
typedef void (*FrameCallback)(void* user, uint8_t* picture, int32_t size, int32_t value,
                              int32_t zero);

// Common root of both interfaces, so that one release function can destroy
// an object of either class. Its virtual destructor is slot 0 of both
// interfaces' tables, the operations follow from slot 1.
//
// That is how MSVC lays out a virtual destructor on Windows (one "scalar
// deleting destructor" slot, taking a flags word: bit 0 frees the object).
// GCC and clang for mingw-w64 follow the Itanium ABI, which gives a virtual
// destructor two slots; built with them for Windows the root declares MSVC's
// slot itself, so that the DLL and every host, whichever of these compilers
// built it, agree on the slots. Hosts destroy objects with release().
#if defined(_WIN32) && !defined(_MSC_VER)
#define OSKELT_CODEC_MSVC_SLOTS 1
class CodecObject {
public:
    // Runs the destructor, frees the object when bit 0 of flags is set and
    // returns the object's address, as MSVC's deleting destructor does.
    virtual CodecObject* destroySlot(unsigned int flags) = 0;

protected:
    ~CodecObject() = default;
};
#else
class CodecObject {
public:
    virtual ~CodecObject() = default;
};
#endif

// Callback style (H265Dec, from create()).
class VCodec : public CodecObject {
public:
    // Sizes the picture buffer (from the size controls when CTRL_USE_SIZE is
    // on) and starts a decoder. Closes an open object first, even when it
    // then fails. 1 success; 0 when memory runs out or the announced size
    // cannot be served, with nothing allocated.
    virtual int32_t open(CodecParams params) = 0;
    // Frees the engine and the picture buffer. 1 if it was open, else 0.
    virtual int32_t close() = 0;
    // Writes 12. 0 for a null value.
    virtual int32_t version(int32_t* value) = 0;
    // Registers the callback (null: pictures are decoded and dropped). 1.
    virtual int32_t setCallback(void* user, FrameCallback callback, int32_t value) = 0;
    // Fills **defaults; 0 when defaults or *defaults is null.
    virtual int32_t defaultParams(CodecDefaults** defaults) = 0;
    // Decodes the units in data (at least 4 bytes, object open) and calls
    // the callback for every picture completed, with value passed through.
    // 1 success; 0 for a closed object, null data, fewer than 4 bytes, a
    // unit the decoder refuses, or a picture larger than the buffer (the
    // units after it are not decoded).
    virtual int32_t decode(const uint8_t* data, int32_t length, int32_t value, int32_t unused) = 0;
    // 1 if the code is handled, 0 otherwise (unknown code, or a null value
    // for a code that reads or writes one). CTRL_LUMA_ONLY and
    // CTRL_SKIP_LOOP_FILTER read no value.
    virtual int32_t control(int32_t code, int32_t* value, void* argument) = 0;
};

// Synchronous (CH265Dec, from createX()); its buffer always holds a
// 2560x1600 picture.
class XVCodec : public CodecObject {
public:
    // Starts a decoder; every argument is ignored. 1 success, 0 failure.
    virtual int32_t open(int32_t reserved0, int32_t width, int32_t height, int32_t reserved3,
                         int32_t reserved4, int32_t reserved5, int32_t reserved6, int32_t reserved7,
                         int32_t reserved8, int32_t reserved9, int32_t reserved10) = 0;
    // 1 if it was open, else 0.
    virtual int32_t close() = 0;
    // Decodes the units in data; when a picture completes, *picture and
    // *size receive the buffer and the size of its planes (the last picture
    // of the call wins); otherwise they are left as they were. Either
    // pointer may be null. Returns as VCodec::decode.
    virtual int32_t decode(const uint8_t* data, int32_t length, uint8_t** picture,
                           int32_t* size) = 0;
    // CTRL_GET_WIDTH, CTRL_GET_HEIGHT, CTRL_GET_UNSUPPORTED, CTRL_FRAME_RECORD,
    // CTRL_THREADS and CTRL_RUN_BANDS; 1 if handled.
    virtual int32_t control(int32_t code, int32_t* value, void* argument) = 0;
};

extern "C" {
OSKELT_API void create(VCodec** codec);       // stores null when memory runs out
OSKELT_API void createX(XVCodec** codec);     // stores null when memory runs out
OSKELT_API void release(CodecObject* codec);  // null is ignored
OSKELT_API void releaseX(CodecObject* codec); // the same function as release
}

#endif // OSKELT_CODEC_H

// HEVC engine adapter: the only way into the HEVC decoding engine.
//
// A HevcEngine decodes one coded stream, one NAL unit (without start code)
// per call. Units of one picture are gathered and reach the engine as one
// packet; a picture is reported (result 1) by the call that completes it:
// the unit that starts the next picture (or ends the sequence), an empty
// unit, or endOfInput() / completePicture() at the end of the caller's
// input. Pictures leave in picture order count order within an output
// sequence, bumped by the stream's reorder limit; a unit of length 0
// completes the gathered picture or else hands out one waiting picture
// regardless of the limit.
#ifndef OSKELT_CODEC_HEVC_ENGINE_H
#define OSKELT_CODEC_HEVC_ENGINE_H

#include <cstddef>
#include <cstdint>

namespace oskelt {

struct PictureInfo {
    int32_t strideY;
    int32_t strideU;
    int32_t strideV;
    int32_t bitDepth; // always 8
    int32_t width;    // coded width less the conformance window
    int32_t height;   // coded height less the conformance window
    int32_t spare1;   // never written
    int32_t spare2;   // never written
    int32_t zero1;
    int32_t zero2;
    int32_t pictureOrderCount;
    int32_t zero3;
    int64_t timestamp; // always 0
};

// Destination of copyPicture(): three packed planes, then the geometry
// that the copy refreshes.
struct PlaneCopyRequest {
    uint8_t* planeY;
    uint8_t* planeU;
    uint8_t* planeV;
    PictureInfo info;
};

struct HevcEngine;

HevcEngine* createEngine();
// An engine whose pictures `threads` threads decode: 1 the calling thread
// alone, as createEngine(); N > 1 the calling thread and N - 1 workers the
// engine starts now and stops when destroyed (rows of wavefront-coded
// pictures in parallel, every sample as on one thread; a picture still
// comes back from the call that completes it); 0 one per processor core.
// At most kMaxEngineThreads. A one-thread engine takes the decoding context
// that an earlier one left, if one waits (codec/IdleContexts.h), and gives
// its own back when destroyed; its first picture tells whether the context
// decodes as a new one would, and if not the engine opens a new one then.
HevcEngine* createEngine(int32_t threads);
void destroyEngine(HevcEngine* engine);

constexpr int32_t kMaxEngineThreads = 16;
// Threads the engine decodes with (1 when it has no workers).
int32_t engineThreads(const HevcEngine* engine);
// Runs job(user, band) for every band 0 .. count - 1 on the engine's threads,
// the calling thread among them, and returns when all have run. Not while a
// decode call of the engine runs.
void runBands(HevcEngine* engine, int32_t count, void (*job)(void* user, int32_t band), void* user);

// The largest picture the owner can take, in planar 4:2:0 bytes of the
// coded size (2560x1600 until set). A sequence parameter set of a larger
// picture is refused, and the units gathered for one packet may not exceed
// twice the budget plus room for headers: the unit past it fails.
void setPictureBudget(HevcEngine* engine, size_t bytes);

// Pictures whose gathering has begun since the engine was made: a caller
// that allows one picture per piece of input compares it before and after.
uint64_t startedPictures(const HevcEngine* engine);
// The caller's next input holds this many bytes of units: the packet takes
// room for them at once rather than growing as they come.
void expectInput(HevcEngine* engine, size_t bytes);
// Forgets the slice segments of the picture being gathered (parameter sets
// gathered in front of it stay).
void dropGatheredPicture(HevcEngine* engine);

// -1 error, 0 no picture handed out, 1 a picture can be read. A picture
// whose slice data libavcodec finds broken, or that doesn't match the MD5
// decoded picture hash of its suffix SEI, is an error, not a picture.
int32_t decodeUnit(HevcEngine* engine, const uint8_t* unit, int32_t length);
// The decoder object's calls: as decodeUnit, with the loop-filter bypass
// (permanent once set), and an engine error reported as the library's
// "Error while decoding frame \n" line.
int32_t decodeUnitReportingErrors(HevcEngine* engine, const uint8_t* unit, int32_t length,
                                  bool skipLoopFilter);

// Whether the call that last returned -1 failed on a stream the engine
// doesn't decode (a profile, bit depth or chroma format it refuses; or a
// unit that refers to such a parameter set) rather than on a malformed or
// damaged one.
bool refusedUnsupportedStream(const HevcEngine* engine);

// Ends the picture whose units have been gathered so far; results as
// decodeUnit / decodeUnitReportingErrors.
int32_t completePicture(HevcEngine* engine);
int32_t completePictureReportingErrors(HevcEngine* engine, bool skipLoopFilter);

// How the caller cuts its input into pieces (decode calls). Where a picture
// ends can't be seen before the unit that follows it, so the end of a piece
// either ends the gathered picture or leaves it waiting for that unit.
enum class InputCuts : uint8_t {
    // Whole pictures per piece until the input shows otherwise: a piece that
    // ends right after a VPS, SPS or access unit delimiter (units followed
    // by more of their access unit), or a slice segment whose picture's
    // first segment isn't gathered, switches to kInsidePictures for good.
    kDetect,
    kWholePictures,  // every piece ends with whole pictures
    kInsidePictures, // a piece may end inside a picture
};
void setInputCuts(HevcEngine* engine, InputCuts cuts);

// The caller's piece of input ended: completes the gathered picture as
// completePicture does, unless pieces may end inside pictures; then the
// picture waits for the unit that starts the next access unit, an end of
// sequence or an empty unit.
int32_t endOfInput(HevcEngine* engine);
int32_t endOfInputReportingErrors(HevcEngine* engine, bool skipLoopFilter);

// Valid only after a call returned 1 and before the next decode call.
void readPictureInfo(HevcEngine* engine, PictureInfo* info);
int32_t copyPicture(HevcEngine* engine, PlaneCopyRequest* request); // returns width * height

// The handed-out picture's planes where the engine keeps them, from the
// conformance window's top-left sample, with the engine's row strides.
// Valid, as readPictureInfo, only until the next decode call. False when no
// picture is handed out.
struct LentPlanes {
    const uint8_t* y;
    const uint8_t* u;
    const uint8_t* v;
    int32_t strideY;
    int32_t strideU;
    int32_t strideV;
};
bool lendPicture(HevcEngine* engine, LentPlanes* planes);

} // namespace oskelt

#endif // OSKELT_CODEC_HEVC_ENGINE_H

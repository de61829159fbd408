// Helpers for driving the decoder objects over real streams: the input of
// each decode call, a recorder behind the FrameCallback, and a wrapper for
// the synchronous object's out-parameters.
#ifndef OSKELT_TEST_CODEC_OBJECTS_H
#define OSKELT_TEST_CODEC_OBJECTS_H

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <OskeltDec/OskeltCodec.h>

#include "support/AnnexB.h"
#include "support/ReferenceDecoder.h"

namespace oskelt_test {

using Bytes = std::vector<uint8_t>;

// One decode() input per access unit, units behind 4-byte start codes.
std::vector<Bytes> accessUnitInputs(const Bytes& stream);
std::vector<Bytes> accessUnitInputs(const std::string& fixture);

// An empty unit (two start codes in a row), then a filler-data unit that
// the decoder ignores: makes the engine hand out one held-back picture.
Bytes drainInput();

struct ReleaseCodec {
    void operator()(CodecObject* codec) const { release(codec); }
};
using VCodecPtr = std::unique_ptr<VCodec, ReleaseCodec>;
using XVCodecPtr = std::unique_ptr<XVCodec, ReleaseCodec>;

VCodecPtr makeVCodec();
XVCodecPtr makeXVCodec();

int32_t setControl(CodecObject* codec, int32_t code, int32_t value);
int32_t getControl(VCodec* codec, int32_t code);
int32_t getControl(XVCodec* codec, int32_t code);

// What one FrameCallback call saw.
struct CallbackPicture {
    ReferencePicture picture; // the planes, packed, as handed out
    const uint8_t* buffer = nullptr;
    int32_t size = 0;
    int32_t value = 0;
    int32_t fifth = -1;
    int32_t reportedWidth = -1;  // CTRL_GET_WIDTH inside the callback
    int32_t reportedHeight = -1; // CTRL_GET_HEIGHT inside the callback
    bool hasRecord = false;
    FrameRecord record{};
};

// Registers itself as the codec's callback. With expectRecord the planes are
// read through the FrameRecord at the buffer's start, else from the start.
class CallbackRecorder {
public:
    CallbackRecorder(VCodec* codec, bool expectRecord);
    void setExpectRecord(bool expectRecord) { expectRecord_ = expectRecord; }

    std::vector<CallbackPicture> pictures;

private:
    static void onFrame(void* user, uint8_t* picture, int32_t size, int32_t value, int32_t fifth);

    VCodec* codec_;
    bool expectRecord_;
};

// decode() of the synchronous object, with the out-parameters preset to
// values it must not write unless it delivers.
struct SyncResult {
    int32_t result = 0;
    bool delivered = false; // both out-parameters were written
    uint8_t* picture = nullptr;
    int32_t size = 0;
};
SyncResult decodeSync(XVCodec* codec, const Bytes& input);

// The planes of a delivered picture (w x h from the object), packed;
// beginning at `planes`.
ReferencePicture packedPicture(const uint8_t* planes, int32_t width, int32_t height);

// Opens with the parameters the image decoder sends.
int32_t openVCodec(VCodec* codec);
int32_t openXVCodec(XVCodec* codec);

// Either decoder object, opened, behind one interface. Every picture a
// decode call delivers is kept; the synchronous object reports only the
// last picture of a call.
class AnyDecoder {
public:
    explicit AnyDecoder(bool synchronous);

    int32_t decode(const Bytes& input); // decode's result
    int32_t control(int32_t code, int32_t value);
    const char* name() const { return sync_ ? "CH265Dec" : "H265Dec"; }

    std::vector<ReferencePicture> pictures;
    size_t deliveredByLastCall = 0;

private:
    bool sync_;
    VCodecPtr callbackCodec_;
    XVCodecPtr syncCodec_;
    std::unique_ptr<CallbackRecorder> recorder_;
};

} // namespace oskelt_test

#endif // OSKELT_TEST_CODEC_OBJECTS_H

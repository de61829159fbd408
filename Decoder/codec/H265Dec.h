// The callback-style decoder object behind create(): every picture that a
// decode() call finishes goes to the registered FrameCallback before the
// call returns. It is what the image decoder drives, with the picture
// buffer sized from the announced image size and the two engine switches
// for alpha pictures and for decoding without in-loop filters.
#ifndef OSKELT_CODEC_H265_DEC_H
#define OSKELT_CODEC_H265_DEC_H

#include <cstddef>
#include <cstdint>

#include <OskeltDec/OskeltCodec.h>

#include "codec/DecoderCore.h"

namespace oskelt {

class H265Dec final : public VCodec {
public:
    H265Dec() = default;
    ~H265Dec() = default;

    int32_t open(CodecParams params) override;
    int32_t close() override;
    int32_t version(int32_t* value) override;
    int32_t setCallback(void* user, FrameCallback callback, int32_t value) override;
    int32_t defaultParams(CodecDefaults** defaults) override;
    int32_t decode(const uint8_t* data, int32_t length, int32_t value, int32_t unused) override;
    int32_t control(int32_t code, int32_t* value, void* argument) override;

    // For inspection: the open buffer's size in bytes and the bypass switch.
    size_t capacity() const { return core_.capacity(); }
    bool skipLoopFilter() const { return skipLoopFilter_; }

#ifdef OSKELT_CODEC_MSVC_SLOTS
    // Slot 0 of the table on Windows (OskeltCodec.h).
    CodecObject* destroySlot(unsigned int flags) override;
#endif

private:
    class Channel;

    int32_t* sizeControlField(int32_t code);

    DecoderCore core_;
    FrameCallback callback_ = nullptr;
    void* callbackUser_ = nullptr;
    int32_t callbackValue_ = 0; // kept, never passed on
    int32_t useSize_ = 0;
    int32_t sizeWidth_ = 0;
    int32_t sizeHeight_ = 0;
    bool skipLoopFilter_ = false;
};

} // namespace oskelt

#endif // OSKELT_CODEC_H265_DEC_H

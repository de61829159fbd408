/*
 * Puts the XVCodec interface on top of DecoderCore. Each decode() builds a Channel on the stack
 * around the caller's two out-parameters; the core feeds units through it and hands finished
 * pictures to deliver(), all before decode() returns. The object must be open before it can
 * decode, and the core's bool results leave as 1 or 0.
 */
#include "codec/CH265Dec.h"

#include "codec/DestroySlot.h"
#include "codec/PictureDelivery.h"

namespace oskelt {

class CH265Dec::Channel final : public EngineChannel {
public:
    // Either pointer may be null; deliver() then skips that output.
    Channel(uint8_t** picture, int32_t* size) : picture_(picture), size_(size) {}

    int32_t feedUnit(HevcEngine* engine, const uint8_t* unit, int32_t length) override {
        return decodeUnit(engine, unit, length);
    }

    int32_t endOfInput(HevcEngine* engine) override { return oskelt::endOfInput(engine); }

    // A later picture of the same call overwrites an earlier one.
    void deliver(const FinishedPicture& picture) override {
        if (picture.withRecord)
            writeFrameRecord(picture);
        if (picture_ != nullptr)
            *picture_ = picture.buffer;
        if (size_ != nullptr)
            *size_ = picture.size;
    }

private:
    uint8_t** const picture_;
    int32_t* const size_;
};

// All eleven arguments are ignored: the buffer gets kDefaultCapacity whatever width and height
// say.
int32_t CH265Dec::open(int32_t, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t,
                       int32_t, int32_t, int32_t) {
    return core_.open(kDefaultCapacity) ? 1 : 0;
}

int32_t CH265Dec::close() {
    return core_.close() ? 1 : 0;
}

int32_t CH265Dec::decode(const uint8_t* data, int32_t length, uint8_t** picture, int32_t* size) {
    // Exactly 4 bytes pass this test but hold no unit for splitUnits, so the call returns 1 and
    // leaves *picture and *size as they were. The same goes for input that finishes no picture, so
    // callers should preset both.
    if (!core_.isOpen() || data == nullptr || length < 4)
        return 0;
    Channel channel(picture, size);
    return core_.decode(data, length, channel) ? 1 : 0;
}

int32_t CH265Dec::control(int32_t code, int32_t* value, void* argument) {
    return core_.control(code, value, argument) ? 1 : 0;
}

#ifdef OSKELT_CODEC_MSVC_SLOTS
CodecObject* CH265Dec::destroySlot(unsigned int flags) {
    return destroyThroughSlot(this, flags);
}
#endif

} // namespace oskelt

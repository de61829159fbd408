#include "codec/H265Dec.h"

#include "codec/DestroySlot.h"
#include <OskeltDec/OskeltVersion.h>

#include "codec/PictureDelivery.h"

namespace oskelt {

namespace {

// The library's version number; the image interface reports the same one.
constexpr int32_t kCodecVersion = OSKELT_VERSION_MAJOR;

constexpr CodecDefaults kDefaults = {{1280, 720, 90000, 15, 0, 6}};

} // namespace

class H265Dec::Channel final : public EngineChannel {
public:
    Channel(H265Dec& codec, int32_t value) : codec_(codec), value_(value) {}

    int32_t feedUnit(HevcEngine* engine, const uint8_t* unit, int32_t length) override {
        return decodeUnitReportingErrors(engine, unit, length, codec_.skipLoopFilter_);
    }

    int32_t endOfInput(HevcEngine* engine) override {
        return endOfInputReportingErrors(engine, codec_.skipLoopFilter_);
    }

    // Without a registered callback the picture is decoded and dropped,
    // without being copied.
    bool wantsPictures() const override { return codec_.callback_ != nullptr; }

    void deliver(const FinishedPicture& picture) override {
        if (picture.width == 0)
            return;
        if (picture.withRecord)
            writeFrameRecord(picture);
        if (codec_.callback_ != nullptr)
            codec_.callback_(codec_.callbackUser_, picture.buffer, picture.size, value_, 0);
    }

private:
    H265Dec& codec_;
    const int32_t value_;
};

int32_t H265Dec::open(CodecParams /*params*/) {
    // An open object is closed even when the new size is refused.
    core_.close();
    size_t capacity = kDefaultCapacity;
    if (useSize_ != 0 && !announcedCapacity(sizeWidth_, sizeHeight_, &capacity))
        return 0;
    return core_.open(capacity) ? 1 : 0;
}

int32_t H265Dec::close() {
    return core_.close() ? 1 : 0;
}

int32_t H265Dec::version(int32_t* value) {
    if (value == nullptr)
        return 0;
    *value = kCodecVersion;
    return 1;
}

int32_t H265Dec::setCallback(void* user, FrameCallback callback, int32_t value) {
    callbackUser_ = user;
    callback_ = callback;
    callbackValue_ = value;
    return 1;
}

int32_t H265Dec::defaultParams(CodecDefaults** defaults) {
    if (defaults == nullptr || *defaults == nullptr)
        return 0;
    **defaults = kDefaults;
    return 1;
}

int32_t H265Dec::decode(const uint8_t* data, int32_t length, int32_t value, int32_t /*unused*/) {
    if (!core_.isOpen() || data == nullptr || length < 4)
        return 0;
    Channel channel(*this, value);
    return core_.decode(data, length, channel) ? 1 : 0;
}

int32_t* H265Dec::sizeControlField(int32_t code) {
    switch (code) {
    case CTRL_USE_SIZE:
        return &useSize_;
    case CTRL_SIZE_WIDTH:
        return &sizeWidth_;
    case CTRL_SIZE_HEIGHT:
        return &sizeHeight_;
    default:
        return nullptr;
    }
}

int32_t H265Dec::control(int32_t code, int32_t* value, void* argument) {
    // The two switches don't read the value. Luma-only pictures are decoded
    // in full: their luma plane is that of a normal decode, and a caller that
    // reads only the luma plane loses nothing, so the switch changes nothing.
    if (code == CTRL_LUMA_ONLY) {
        return 1;
    }
    if (code == CTRL_SKIP_LOOP_FILTER) {
        skipLoopFilter_ = true;
        return 1;
    }
    if (code == CTRL_ONE_PICTURE) {
        if (value == nullptr)
            return 0;
        core_.limitToOnePicturePerCall(*value != 0);
        return 1;
    }
    if (int32_t* field = sizeControlField(code)) {
        if (value == nullptr)
            return 0;
        *field = *value;
        return 1;
    }
    return core_.control(code, value, argument) ? 1 : 0;
}

#ifdef OSKELT_CODEC_MSVC_SLOTS
CodecObject* H265Dec::destroySlot(unsigned int flags) {
    return destroyThroughSlot(this, flags);
}
#endif

} // namespace oskelt

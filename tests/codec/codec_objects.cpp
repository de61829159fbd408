/*
 * Drives the two decoder interfaces for the tests and copies what they deliver into plain structs.
 * A stream is split into one input per access unit; VCodec hands its pictures to a
 * CallbackRecorder through a callback, while XVCodec returns at most one picture per call through
 * out-parameters, read by decodeSync(). AnyDecoder hides that difference and collects packed
 * pictures from either. The helpers report a broken expectation through GoogleTest and carry on.
 */
#include "codec_objects.h"

#include <cstring>

#include <gtest/gtest.h>

namespace oskelt_test {
namespace {

// Preset values for decodeSync(): the address is compared and not read through, and a change in
// either variable shows that decode() wrote it.
uint8_t* const kUntouchedPicture = reinterpret_cast<uint8_t*>(static_cast<uintptr_t>(0x5a5a50));
constexpr int32_t kUntouchedSize = -12345;

} // namespace

std::vector<Bytes> accessUnitInputs(const Bytes& stream) {
    std::vector<Bytes> inputs;
    for (const std::vector<NalUnit>& group : splitAccessUnits(splitAnnexB(stream)))
        inputs.push_back(joinAnnexB(group));
    return inputs;
}

std::vector<Bytes> accessUnitInputs(const std::string& fixture) {
    return accessUnitInputs(loadFixture("streams/" + fixture));
}

// The first start code has no NAL unit behind it. In the header that follows the second, 0x4c >> 1
// = 38 gives the type, and 0x01 holds the temporal id plus one, hence 0.
Bytes drainInput() {
    // NAL type 38 (filler data), layer 0, temporal id 0.
    return {0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x01, 0x4c, 0x01, 0xff, 0x80};
}

VCodecPtr makeVCodec() {
    VCodec* codec = nullptr;
    create(&codec);
    return VCodecPtr(codec);
}

XVCodecPtr makeXVCodec() {
    XVCodec* codec = nullptr;
    createX(&codec);
    return XVCodecPtr(codec);
}

// control() belongs to each interface separately, so the dynamic type picks the call; codec must
// be one of the two. value is a local copy, so anything the codec writes back is lost.
int32_t setControl(CodecObject* codec, int32_t code, int32_t value) {
    if (VCodec* v = dynamic_cast<VCodec*>(codec))
        return v->control(code, &value, nullptr);
    return dynamic_cast<XVCodec*>(codec)->control(code, &value, nullptr);
}

int32_t getControl(VCodec* codec, int32_t code) {
    int32_t value = -777;
    EXPECT_EQ(codec->control(code, &value, nullptr), 1);
    return value;
}

int32_t getControl(XVCodec* codec, int32_t code) {
    int32_t value = -777;
    EXPECT_EQ(codec->control(code, &value, nullptr), 1);
    return value;
}

CallbackRecorder::CallbackRecorder(VCodec* codec, bool expectRecord)
    : codec_(codec), expectRecord_(expectRecord) {
    // The codec is given this object's address, so the recorder must stay in place for as long as
    // pictures can arrive.
    EXPECT_EQ(codec->setCallback(this, &CallbackRecorder::onFrame, 99), 1);
}

void CallbackRecorder::onFrame(void* user, uint8_t* picture, int32_t size, int32_t value,
                               int32_t fifth) {
    CallbackRecorder* self = static_cast<CallbackRecorder*>(user);
    CallbackPicture got;
    got.buffer = picture;
    got.size = size;
    got.value = value;
    got.fifth = fifth;
    got.reportedWidth = getControl(self->codec_, CTRL_GET_WIDTH);
    got.reportedHeight = getControl(self->codec_, CTRL_GET_HEIGHT);
    const uint8_t* planes = picture;
    if (self->expectRecord_) {
        got.hasRecord = true;
        // The record is copied out before use, and the planes are then read as one packed run from
        // planeY, so U and V must follow without padding.
        std::memcpy(&got.record, picture, sizeof got.record);
        planes = got.record.planeY;
    }
    got.picture = packedPicture(planes, got.reportedWidth, got.reportedHeight);
    self->pictures.push_back(std::move(got));
}

SyncResult decodeSync(XVCodec* codec, const Bytes& input) {
    SyncResult out;
    uint8_t* picture = kUntouchedPicture;
    int32_t size = kUntouchedSize;
    out.result = codec->decode(input.data(), static_cast<int32_t>(input.size()), &picture, &size);
    const bool wrotePicture = picture != kUntouchedPicture;
    const bool wroteSize = size != kUntouchedSize;
    EXPECT_EQ(wrotePicture, wroteSize) << "out-parameters written one without the other";
    // Delivery is judged by the out-parameters, not by the return value, because a call can
    // succeed without a picture.
    out.delivered = wrotePicture && wroteSize;
    if (out.delivered) {
        out.picture = picture;
        out.size = size;
    }
    return out;
}

ReferencePicture packedPicture(const uint8_t* planes, int32_t width, int32_t height) {
    ReferencePicture picture;
    picture.width = width;
    picture.height = height;
    if (width > 0 && height > 0)
        picture.planes.assign(planes, planes + picture.lumaSize() + 2 * picture.chromaSize());
    return picture;
}

int32_t openVCodec(VCodec* codec) {
    CodecParams params{};
    params.width = 320;
    params.height = 240;
    return codec->open(params);
}

int32_t openXVCodec(XVCodec* codec) {
    return codec->open(0, 320, 240, 0, 0, 0, 0, 0, 0, 0, 0);
}

AnyDecoder::AnyDecoder(bool synchronous) : sync_(synchronous) {
    if (sync_) {
        syncCodec_ = makeXVCodec();
        EXPECT_EQ(openXVCodec(syncCodec_.get()), 1);
    } else {
        callbackCodec_ = makeVCodec();
        recorder_ = std::make_unique<CallbackRecorder>(callbackCodec_.get(), false);
        EXPECT_EQ(openVCodec(callbackCodec_.get()), 1);
    }
}

int32_t AnyDecoder::control(int32_t code, int32_t value) {
    if (sync_)
        return setControl(syncCodec_.get(), code, value);
    return setControl(callbackCodec_.get(), code, value);
}

int32_t AnyDecoder::decode(const Bytes& input) {
    const size_t before = pictures.size();
    int32_t result = 0;
    if (sync_) {
        const SyncResult r = decodeSync(syncCodec_.get(), input);
        result = r.result;
        if (r.delivered)
            pictures.push_back(packedPicture(r.picture,
                                             getControl(syncCodec_.get(), CTRL_GET_WIDTH),
                                             getControl(syncCodec_.get(), CTRL_GET_HEIGHT)));
    } else {
        const size_t recorded = recorder_->pictures.size();
        result = callbackCodec_->decode(input.data(), static_cast<int32_t>(input.size()), 0, 0);
        // The recorder keeps pictures from earlier calls too, so only those past the old count are
        // new: with 3 before and 5 after, indexes 3 and 4 are added and deliveredByLastCall
        // becomes 2.
        for (size_t i = recorded; i < recorder_->pictures.size(); ++i)
            pictures.push_back(recorder_->pictures[i].picture);
    }
    deliveredByLastCall = pictures.size() - before;
    return result;
}

} // namespace oskelt_test

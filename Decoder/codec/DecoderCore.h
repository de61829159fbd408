// What the two decoder classes share: ownership of the engine and of the
// picture buffer, the geometry of the last picture, the FrameRecord switch,
// the controls common to both, and the decode loop that splits the input,
// feeds the engine and copies out every picture it finishes. The classes
// plug in how units reach the engine and how a picture leaves the object.
#ifndef OSKELT_CODEC_DECODER_CORE_H
#define OSKELT_CODEC_DECODER_CORE_H

#include <cstddef>
#include <cstdint>
#include <memory>

#include "codec/HevcEngine.h"
#include "codec/PictureDelivery.h"

namespace oskelt {

class EngineChannel {
public:
    // Results as the engine's: -1 error, 0 no picture, 1 a picture to read.
    virtual int32_t feedUnit(HevcEngine* engine, const uint8_t* unit, int32_t length) = 0;
    // The input of the decode call ended (the engine's endOfInput).
    virtual int32_t endOfInput(HevcEngine* engine) = 0;
    // A picture now sits in the buffer; hand it out.
    virtual void deliver(const FinishedPicture& picture) = 0;
    // False when nobody would see the picture: it is then not copied.
    virtual bool wantsPictures() const { return true; }

protected:
    ~EngineChannel() = default;
};

class DecoderCore {
public:
    DecoderCore() = default;
    DecoderCore(const DecoderCore&) = delete;
    DecoderCore& operator=(const DecoderCore&) = delete;

    // Closes first if open. `capacity` bounds the picture buffer (header
    // room included), which takes memory only when pictures arrive. On
    // failure nothing stays allocated.
    bool open(size_t capacity);
    // False if it was not open.
    bool close();
    bool isOpen() const { return engine_ != nullptr; }

    // CTRL_GET_WIDTH, CTRL_GET_HEIGHT, CTRL_GET_UNSUPPORTED,
    // CTRL_FRAME_RECORD, CTRL_INPUT_CUTS, CTRL_LEND_PLANES, CTRL_THREADS and
    // CTRL_RUN_BANDS (whose job is `argument`); false for any other code, or
    // a null value.
    bool control(int32_t code, int32_t* value, void* argument);

    // Splits data (at least 4 bytes, object open) into units and feeds them
    // through the channel, then ends the input, which completes the picture
    // the units end with unless inputs may end inside pictures. Every
    // picture finished on the way is delivered before the next unit is fed.
    // False on an engine error or a picture too large for the buffer; the
    // units after it are not fed.
    bool decode(const uint8_t* data, int32_t length, EngineChannel& channel);

    // With the limit on, a decode() call whose input begins a second
    // picture fails at that picture's first unit, which is not decoded.
    void limitToOnePicturePerCall(bool on) { onePicturePerCall_ = on; }

    size_t capacity() const { return buffer_.capacity(); }
    int32_t pictureWidth() const { return pictureWidth_; }
    int32_t pictureHeight() const { return pictureHeight_; }

private:
    class Run;
    struct EngineDeleter {
        void operator()(HevcEngine* engine) const { destroyEngine(engine); }
    };

    bool takeResult(int32_t result, EngineChannel& channel);
    bool withinPictureLimit(uint64_t startedBefore);

    std::unique_ptr<HevcEngine, EngineDeleter> engine_;
    PictureBuffer buffer_;
    PlaneCopyRequest request_{};
    int32_t pictureWidth_ = 0;
    int32_t pictureHeight_ = 0;
    int32_t frameRecordOn_ = 0;
    int32_t lendPlanesOn_ = 0;
    bool onePicturePerCall_ = false;
    InputCuts inputCuts_ = InputCuts::kDetect; // given to every engine at open
    int32_t threads_ = 1;                      // likewise
};

} // namespace oskelt

#endif // OSKELT_CODEC_DECODER_CORE_H

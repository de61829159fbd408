/*
 * Drives the decoding engine on behalf of the decoder objects. decode() has splitUnits cut the
 * input into units, Run passes each one to the channel, and takeResult() turns the engine's answer
 * into a picture for the channel to deliver. After the last unit the channel's endOfInput() brings
 * out what the engine still gathers. open() must have succeeded before decode(), which uses the
 * engine without checking for it. Settings made through control() survive close() and apply to the
 * next engine.
 */
#include "codec/DecoderCore.h"

#include <new>

#include <OskeltDec/OskeltCodec.h>

#include "base/NalSplitter.h"

namespace oskelt {

class DecoderCore::Run final : public UnitVisitor {
public:
    Run(DecoderCore& core, EngineChannel& channel) : core_(core), channel_(channel) {}

    bool visitUnit(const uint8_t* unit, int32_t length) override {
        fedAny = true;
        // The limit can only be checked after feeding, once the engine has seen the unit that
        // begins another picture. False from either check stops the split and fails the whole
        // decode() call.
        return core_.takeResult(channel_.feedUnit(core_.engine_.get(), unit, length), channel_) &&
               core_.withinPictureLimit(startedBefore);
    }

    // The engine's count of started pictures before this input. The count carries on from call to
    // call, so the limit looks at the difference.
    uint64_t startedBefore = 0;

    bool fedAny = false;

private:
    DecoderCore& core_;
    EngineChannel& channel_;
};

bool DecoderCore::open(size_t capacity) {
    // Reopening drops the old engine and buffer first, so a failed open() leaves the core closed,
    // not in its earlier state.
    close();
    std::unique_ptr<HevcEngine, EngineDeleter> engine;
    try {
        engine.reset(createEngine(threads_));
    } catch (const std::bad_alloc&) {
        // The host sees failure codes, never exceptions.
    }
    // The capacity test also keeps the unsigned subtraction for the picture budget from wrapping
    // around.
    if (engine == nullptr || capacity < kFrameRecordBytes)
        return false;
    buffer_.open(capacity);
    // The engine refuses streams whose pictures could never be copied out.
    setPictureBudget(engine.get(), capacity - kFrameRecordBytes);
    setInputCuts(engine.get(), inputCuts_);
    engine_ = std::move(engine);
    return true;
}

bool DecoderCore::close() {
    if (!isOpen())
        return false;
    buffer_.release();
    engine_.reset();
    return true;
}

namespace {

// Bands of a CTRL_RUN_BANDS job without an engine, on the calling thread.
void runBandsHere(const CodecBandJob& job, int32_t count) {
    for (int32_t band = 0; band < count; ++band)
        job.job(job.user, band);
}

} // namespace

bool DecoderCore::control(int32_t code, int32_t* value, void* argument) {
    if (value == nullptr)
        return false;
    switch (code) {
    case CTRL_THREADS:
        if (*value < 0)
            return false;
        threads_ = *value;
        // The new count is used when open() creates an engine. One already open keeps its own
        // threads, and *value reports their number, which may differ from the request.
        if (isOpen())
            *value = engineThreads(engine_.get());
        return true;
    case CTRL_RUN_BANDS: {
        const CodecBandJob* job = static_cast<const CodecBandJob*>(argument);
        if (job == nullptr || job->job == nullptr)
            return false;
        // *value is the number of bands. Without an engine they run one after another on this
        // thread, and a count of 0 or less runs none.
        if (isOpen())
            runBands(engine_.get(), *value, job->job, job->user);
        else
            runBandsHere(*job, *value);
        return true;
    }
    case CTRL_GET_WIDTH:
        *value = pictureWidth_;
        return true;
    case CTRL_GET_HEIGHT:
        *value = pictureHeight_;
        return true;
    // A closed core has no engine to ask and answers 0.
    case CTRL_GET_UNSUPPORTED:
        *value = isOpen() && refusedUnsupportedStream(engine_.get()) ? 1 : 0;
        return true;
    case CTRL_FRAME_RECORD:
        frameRecordOn_ = *value;
        return true;
    case CTRL_LEND_PLANES:
        lendPlanesOn_ = *value;
        return true;
    case CTRL_INPUT_CUTS:
        inputCuts_ = *value != 0 ? InputCuts::kInsidePictures : InputCuts::kWholePictures;
        // Unlike the thread count, this setting reaches an open engine at once.
        if (isOpen())
            setInputCuts(engine_.get(), inputCuts_);
        return true;
    default:
        return false;
    }
}

bool DecoderCore::decode(const uint8_t* data, int32_t length, EngineChannel& channel) {
    try {
        Run run(*this, channel);
        run.startedBefore = startedPictures(engine_.get());
        expectInput(engine_.get(), static_cast<size_t>(length));
        // Pictures delivered before a failing unit stay delivered, though the call as a whole
        // reports failure.
        if (!splitUnits(data, length, run))
            return false;
        // The units of the input's last picture are still gathered in the
        // engine; the input ends here, and with it that picture unless the
        // input may end inside pictures.
        if (run.fedAny && !takeResult(channel.endOfInput(engine_.get()), channel))
            return false;
        return true;
    } catch (const std::bad_alloc&) {
        return false;
    }
}

bool DecoderCore::withinPictureLimit(uint64_t startedBefore) {
    // With 7 pictures started before the call, a count of 8 passes and 9 stops the input.
    if (!onePicturePerCall_ || startedPictures(engine_.get()) - startedBefore <= 1)
        return true;
    // The input began a second picture: it is not decoded.
    dropGatheredPicture(engine_.get());
    return false;
}

bool DecoderCore::takeResult(int32_t result, EngineChannel& channel) {
    // A negative result is a failure, 0 means no picture is ready, and anything above 0 means one
    // waits to be taken out.
    if (result < 0)
        return false;
    if (result == 0)
        return true;
    FinishedPicture picture;
    const bool wanted = channel.wantsPictures();
    // Lending needs a channel that wants the picture. An unwanted one still goes through
    // copyFinishedPicture, which is told so and may answer kNotWanted.
    const CopyOutcome outcome =
        lendPlanesOn_ != 0 && wanted
            ? lendFinishedPicture(engine_.get(), &request_, buffer_, &picture)
            : copyFinishedPicture(engine_.get(), &request_, buffer_, frameRecordOn_ != 0, wanted,
                                  &picture);
    if (outcome != CopyOutcome::kCopied && outcome != CopyOutcome::kNotWanted)
        return false;
    // The size is also kept for a picture nobody wanted, and it is set before deliver(), so
    // CTRL_GET_WIDTH and CTRL_GET_HEIGHT already match the picture being delivered.
    pictureWidth_ = picture.width;
    pictureHeight_ = picture.height;
    if (outcome == CopyOutcome::kCopied)
        channel.deliver(picture);
    return true;
}

} // namespace oskelt

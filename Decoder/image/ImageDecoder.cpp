#include "image/ImageDecoder.h"

#include <new>

#include "format/HeaderParse.h"

namespace oskelt {

namespace {

// Makes, sizes and opens the decoder object: kOk, or kCodecFailed /
// kUnsupported with nothing of the object left behind.
Result attachCodec(ImageDecoder* d, const ImageInfo& info, int32_t threads, FrameCallback onFrame) {
    VCodec* made = nullptr;
    create(&made);
    if (made == nullptr) {
        return Result::kCodecFailed;
    }
    d->codec.reset(made);
    // The picture buffer is sized from these at open.
    int32_t useSize = 1;
    int32_t width = roundUpToEven(info.width);
    int32_t height = roundUpToEven(info.height);
    d->codec->control(CTRL_USE_SIZE, &useSize, nullptr);
    d->codec->control(CTRL_SIZE_WIDTH, &width, nullptr);
    d->codec->control(CTRL_SIZE_HEIGHT, &height, nullptr);
    // A frame block (and an alpha block) carries one coded picture: the
    // decoder object stops at the first unit of a second one.
    int32_t onePicture = 1;
    d->codec->control(CTRL_ONE_PICTURE, &onePicture, nullptr);
    // Whole pictures: the end of every block ends its picture, whatever the
    // blocks of a damaged file look like.
    int32_t wholePictures = 0;
    d->codec->control(CTRL_INPUT_CUTS, &wholePictures, nullptr);
    // The requested frame's planes are read where the decoder keeps them,
    // described by a FrameRecord, instead of being copied first.
    int32_t lendPlanes = 1;
    d->codec->control(CTRL_LEND_PLANES, &lendPlanes, nullptr);
    if (d->codec->control(CTRL_THREADS, &threads, nullptr) != 1) {
        return Result::kInvalidRequest;
    }
    // The decoder object reads none of the parameters: the size controls
    // above size its buffer.
    if (d->codec->open(CodecParams{}) == 0) {
        d->codec.reset();
        return Result::kCodecFailed;
    }
    if (d->codec->setCallback(d, onFrame, 0) != 1) {
        return Result::kUnsupported;
    }
    // Now the count the open object decodes with.
    d->codec->control(CTRL_THREADS, &threads, nullptr);
    d->bands.attach(d->codec.get(), threads);
    return Result::kOk;
}

} // namespace

void CodecBandRunner::run(int32_t count, Job job, void* user) {
    CodecBandJob bands{job, user};
    if (codec_ == nullptr || codec_->control(CTRL_RUN_BANDS, &count, &bands) != 1) {
        for (int32_t band = 0; band < count; ++band) {
            job(user, band);
        }
    }
}

bool isAnimated(const ImageDecoder& decoder) {
    return decoder.imageType == IMAGE_TYPE_ANIMATED ||
           decoder.imageType == IMAGE_TYPE_ANIMATED_ALPHA;
}

int32_t frameBound(const ImageDecoder& decoder) {
    return isAnimated(decoder) ? decoder.frameCount : decoder.stillFrameBound;
}

int32_t picturesPerFrame(const ImageDecoder& decoder) {
    return decoder.hasAlpha ? 2 : 1;
}

WalkLayout walkLayout(const ImageDecoder& decoder) {
    return WalkLayout{decoder.firstFrameOffset, decoder.hasAlpha, isAnimated(decoder)};
}

ImageDecoder* createImageDecoder(const ImageInfo& info, int32_t threads) {
    if (threads < 0) {
        return nullptr;
    }
    ImageDecoder* d = new (std::nothrow) ImageDecoder();
    if (d == nullptr) {
        return nullptr;
    }
    d->imageType = info.imageType;
    d->hasAlpha = imageTypeHasAlpha(info.imageType);
    d->nextOffset = info.firstBlockOffset;
    d->firstFrameOffset = info.firstBlockOffset;
    d->stillFrameBound = info.stillFrameBound;
    d->frameCount = info.frameCount;
    d->output.imageWidth = info.width;
    d->output.imageHeight = info.height;
    d->output.buffer = nullptr;
    d->picturesFed = 0;
    if (attachCodec(d, info, threads, onFrameReady) != Result::kOk) {
        destroyImageDecoder(d);
        return nullptr;
    }
    selectConverters(&d->converters, d->imageType);
    return d;
}

Result codecFailure(const ImageDecoder& decoder) {
    int32_t unsupported = 0;
    if (decoder.codec != nullptr)
        decoder.codec->control(CTRL_GET_UNSUPPORTED, &unsupported, nullptr);
    return unsupported != 0 ? Result::kUnsupported : Result::kDecodeFailed;
}

void destroyImageDecoder(ImageDecoder* decoder) {
    if (decoder == nullptr) {
        return;
    }
    // The colour map goes first, then the decoder object.
    decoder->colorMap.reset();
    decoder->codec.reset();
    delete decoder;
}

} // namespace oskelt

// The image decoder: everything that lives between calls for one image.
#ifndef OSKELT_IMAGE_IMAGE_DECODER_H
#define OSKELT_IMAGE_IMAGE_DECODER_H

#include <cstdint>
#include <memory>

#include <OskeltDec/OskeltCodec.h>
#include <OskeltDec/OskeltDec.h>

#include "base/BandRunner.h"
#include "base/Result.h"
#include "convert/OutputDispatch.h"
#include "image/ColorMapRecord.h"
#include "image/FrameIndex.h"
#include "image/RestartPoints.h"

namespace oskelt {

// Closes and destroys a decoder object the image decoder owns.
struct CodecRelease {
    void operator()(VCodec* codec) const {
        codec->close();
        release(codec);
    }
};

struct ColorMapFree {
    void operator()(ColorMap* map) const { freeColorMap(map); }
};

// The decoder object's threads, lent to the converters between pictures.
class CodecBandRunner final : public BandRunner {
public:
    void attach(VCodec* codec, int32_t threads) {
        codec_ = codec;
        threads_ = threads;
    }
    int32_t threads() const override { return threads_; }
    void run(int32_t count, Job job, void* user) override;

private:
    VCodec* codec_ = nullptr;
    int32_t threads_ = 1;
};

} // namespace oskelt

// The public interface names this type in the global namespace; the
// functions that work on it are the library's own.
struct ImageDecoder {
    std::unique_ptr<VCodec, oskelt::CodecRelease> codec;
    int32_t imageType = 0;
    bool hasAlpha = false; // every frame block is followed by its alpha block
    // Coded pictures the decoder object accepted since creation; never reset.
    // It no longer tells colour from alpha pictures (decodingAlpha does, and
    // stays right when a decode fails between the two), but it is the record
    // of what a request cost: tests read it to prove which frames were
    // decoded again.
    uint32_t pictureCount = 0;
    std::unique_ptr<ColorMap, oskelt::ColorMapFree>
        colorMap; // last record the colour map query handed out
    CodecParams codecParams{};
    int32_t nextOffset = 0; // file offset of the next block to read
    int32_t nextFrame = 0;  // frames 0 .. nextFrame - 1 have been decoded
    int32_t stillFrameBound = 0;
    int32_t frameCount = 0;
    int32_t firstFrameOffset = 0;  // where every rewind starts
    bool isRequestedFrame = false; // pictures now decoded belong to the requested frame
    bool decodingAlpha = false;    // the picture now decoded is an alpha picture
    bool positionLost = false;     // a decode failed mid-frame: the next request rewinds
    bool restartPending = false;   // rewound: prediction starts afresh before the first frame
        // What became of the picture the decoder object handed over during the
    // current decode call: kDecodeFailed until one reached the caller's buffer.
    oskelt::Result pictureOutcome = oskelt::Result::kDecodeFailed;
    // The decoder object last went through frames 0 .. engineFrames - 1 in
    // order (or from a restart point, to the same effect); 0 after a failure.
    int32_t engineFrames = 0;
    oskelt::FrameIndex frames;      // the frames found so far
    oskelt::RestartPoints restarts; // where decoding may begin instead of frame 0
    oskelt::OutputRequest output{}; // the image size and the current call's request
    oskelt::ConverterTable converters{};
    oskelt::CodecBandRunner bands; // the decoder object's threads, for the converters
};

namespace oskelt {

bool isAnimated(const ImageDecoder& decoder);
WalkLayout walkLayout(const ImageDecoder& decoder);

// threads: as CTRL_THREADS of the decoder object (1 decodes on the caller's
// thread alone).
ImageDecoder* createImageDecoder(const ImageInfo& info, int32_t threads = 1);
void destroyImageDecoder(ImageDecoder* decoder);

// Drops what the decoder learnt of the file when data and length are not
// the file of the earlier calls.
void forgetOtherFile(ImageDecoder* decoder, const uint8_t* data, int32_t length);
Result seekFrame(ImageDecoder* decoder, const uint8_t* data, int32_t length, int32_t frameIndex);
Result decodeImage(ImageDecoder* decoder, const uint8_t* data, int32_t length, int32_t frameIndex,
                   OutputImage* output);

// The FrameCallback registered with the decoder object (user is the image
// decoder); defined beside decodeImage, which drives it.
void onFrameReady(void* user, uint8_t* picture, int32_t size, int32_t value, int32_t zero);

} // namespace oskelt

#endif // OSKELT_IMAGE_IMAGE_DECODER_H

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
#include "convert/RowOutput.h"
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
    // It is the record of what a request cost: tests read it to prove which
    // frames were decoded again.
    uint32_t picturesFed = 0;
    std::unique_ptr<ColorMap, oskelt::ColorMapFree>
        colorMap;           // last record the colour map query handed out
    int32_t nextOffset = 0; // file offset of the next block to read
    int32_t framesFed = 0;  // frames 0 .. framesFed - 1 have gone to the decoder object
    int32_t stillFrameBound = 0;
    int32_t frameCount = 0;
    int32_t firstFrameOffset = 0; // where every rewind starts
    // Frame n shows the stream's n-th output picture (pictures 2n and 2n + 1,
    // colour and alpha, in images with alpha): the position in that order of
    // the next picture the decoder object hands out.
    int32_t nextPicture = 0;
    // The request's pictures: positions wantedPicture onwards, as many as a
    // frame has; requestOpen while a request waits for them.
    int32_t wantedPicture = 0;
    int32_t shownPictures = 0; // of them, those that reached the caller's buffer
    bool requestOpen = false;
    bool positionLost = false;   // a decode failed mid-frame: the next request rewinds
    bool restartPending = false; // rewound: prediction starts afresh before the first frame
    // Pictures may wait in the decoder object (held back by reordering).
    bool picturesWaiting = false;
    // Every frame went to the decoder object and every picture it held back
    // was handed out: no picture follows.
    bool drained = false;
    // What became of the request's pictures: kNoPicture until they came,
    // or the first failure of one of them.
    oskelt::Result pictureOutcome = oskelt::Result::kNoPicture;
    // The decoder object last went through frames 0 .. framesInEngine - 1 in
    // order (or from a restart point, to the same effect); 0 after a failure.
    int32_t framesInEngine = 0;
    oskelt::FrameIndex frames;      // the frames found so far
    oskelt::RestartPoints restarts; // where decoding may begin instead of frame 0
    oskelt::OutputRequest output{}; // the image size and the current call's request
    // Set for the length of a row decode: the colour picture goes there in
    // bands instead of into output.buffer.
    oskelt::RowSink rows{};
    oskelt::ConverterTable converters{};
    oskelt::CodecBandRunner bands; // the decoder object's threads, for the converters
};

namespace oskelt {

bool isAnimated(const ImageDecoder& decoder);
// Frames that can be asked for: the frame count of an animation, the
// still-frame bound of any other image.
int32_t frameBound(const ImageDecoder& decoder);
// A side rounded up to even: 4:2:0 pictures have even sides, so an image
// of an odd side carries pictures one larger.
inline int32_t roundUpToEven(int32_t v) {
    return int32_t((int64_t(v) + 1) / 2 * 2);
}
// Coded pictures a frame carries: 2 with alpha, else 1.
int32_t picturesPerFrame(const ImageDecoder& decoder);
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

// Why the decoder object refused a coded picture: kUnsupported for a
// stream of a profile, bit depth or chroma format it doesn't decode, else
// kDecodeFailed.
Result codecFailure(const ImageDecoder& decoder);

// The FrameCallback registered with the decoder object (user is the image
// decoder); defined beside decodeImage, which drives it.
void onFrameReady(void* user, uint8_t* picture, int32_t size, int32_t value, int32_t zero);

} // namespace oskelt

#endif // OSKELT_IMAGE_IMAGE_DECODER_H

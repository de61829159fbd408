// The image decoder: everything that lives between calls for one image.
#ifndef OSKELT_IMAGE_IMAGE_DECODER_H
#define OSKELT_IMAGE_IMAGE_DECODER_H

#include <cstdint>

#include <OskeltDec/OskeltCodec.h>
#include <OskeltDec/OskeltDec.h>

#include "convert/OutputDispatch.h"

struct ImageDecoder {
    VCodec* codec = nullptr;
    int32_t imageType = 0;
    int32_t hasAlpha = 0;          // non-zero: every frame block is followed by its alpha block
    uint32_t pictureCount = 0;     // coded pictures accepted since creation; never reset
    ColorMap* colorMap = nullptr;  // last record handed out by the colour map query
    CodecParams codecParams{};
    int32_t nextOffset = 0;        // file offset of the next block to read
    int32_t nextFrame = 0;         // frames 0 .. nextFrame - 1 have been decoded
    int32_t stillFrameBound = 0;
    int32_t frameCount = 0;
    int32_t firstFrameOffset = 0;  // where every rewind starts
    bool isRequestedFrame = false; // pictures now decoded belong to the requested frame
    bool decodingAlpha = false;    // the picture now decoded is an alpha picture
    bool positionLost = false;     // a decode failed mid-frame: the next request rewinds
    OutputRequest output{};        // the image size and the current call's request
    ConverterTable converters{};
};

bool isAnimated(const ImageDecoder& decoder);

ImageDecoder* createImageDecoder(const ImageInfo& info);
void destroyImageDecoder(ImageDecoder* decoder);

int32_t seekFrame(ImageDecoder* decoder, const uint8_t* data, int32_t length,
                  int32_t frameIndex);
int32_t decodeImage(ImageDecoder* decoder, const uint8_t* data, int32_t length,
                    int32_t frameIndex, OutputImage* output);

#endif // OSKELT_IMAGE_IMAGE_DECODER_H

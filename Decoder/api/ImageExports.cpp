// Exported functions of the image interface. No exception may leave them.
#include <OskeltDec/OskeltDec.h>

#include "image/CheckedDecoding.h"
#include "image/ImageDecoder.h"
#include "image/MetadataQueries.h"
#include "image/RowDecoding.h"

extern "C" {

// Leaves the thread count to createImageDecoder; oskeltDecCreateWithThreads passes the caller's
// number on unchanged.
OSKELT_API ImageDecoder* oskeltDecCreate(ImageInfo info) {
    return oskelt::createImageDecoder(info);
}

OSKELT_API ImageDecoder* oskeltDecCreateWithThreads(ImageInfo info, int32_t threads) {
    return oskelt::createImageDecoder(info, threads);
}

OSKELT_API void oskeltDecDestroy(ImageDecoder* decoder) {
    oskelt::destroyImageDecoder(decoder);
}

OSKELT_API int32_t oskeltDecodeImage(ImageDecoder* decoder, const uint8_t* data, int32_t length,
                                     int32_t frameIndex, OutputImage* output) {
    // toStatus folds the two internal results into exported ones: kOutOfMemory (-1) and kNoPicture
    // (-2) both reach the host as STATUS_DECODE_FAILED. Other results keep their number.
    return oskelt::toStatus(oskelt::decodeImage(decoder, data, length, frameIndex, output));
}

OSKELT_API int32_t oskeltDecodeImageInto(ImageDecoder* decoder, const uint8_t* data, size_t length,
                                         int32_t frameIndex, SizedOutputImage* output) {
    // Unlike oskeltDecodeImage, this reports kOutOfMemory as STATUS_OUT_OF_MEMORY. A frame without
    // a picture still becomes STATUS_DECODE_FAILED, because toCheckedStatus hands the rest to
    // toStatus.
    return oskelt::toCheckedStatus(
        oskelt::decodeImageInto(decoder, data, length, frameIndex, output));
}

OSKELT_API int32_t oskeltDecodeImageRows(ImageDecoder* decoder, const uint8_t* data, size_t length,
                                         int32_t frameIndex, RowOutputImage* output) {
    // Uses the checked conversion too, so a host can tell memory running out from a picture that
    // failed to decode.
    return oskelt::toCheckedStatus(
        oskelt::decodeImageRows(decoder, data, length, frameIndex, output));
}

OSKELT_API int32_t oskeltCanDecode(ImageDecoder* decoder, const uint8_t* data, int32_t length,
                                   int32_t frameIndex) {
    // A null decoder is answered here, before seekFrame is called; the other exports hand the
    // pointer on as they got it.
    if (decoder == nullptr) {
        return STATUS_INVALID_REQUEST;
    }
    // The answer is the result of seekFrame alone: no output is passed and decodeImage is not
    // called, so STATUS_OK does not promise that a later decode succeeds.
    return oskelt::toStatus(oskelt::seekFrame(decoder, data, length, frameIndex));
}

OSKELT_API int32_t oskeltGetColorMap(ImageDecoder* decoder, const uint8_t* data, int32_t length,
                                     ColorMap** map) {
    return oskelt::toStatus(oskelt::getColorMap(decoder, data, length, map));
}

OSKELT_API int32_t oskeltGetDelayTime(ImageDecoder* decoder, const uint8_t* data, int32_t length,
                                      int32_t frameIndex, int32_t* delay) {
    return oskelt::toStatus(oskelt::getDelayTime(decoder, data, length, frameIndex, delay));
}

OSKELT_API int32_t oskeltGetAdditionalInfo(ImageDecoder* decoder, const uint8_t* data,
                                           int32_t length, int32_t tag, const uint8_t** blockData,
                                           int32_t* blockLength) {
    // As in the other queries, memory running out shows up as STATUS_DECODE_FAILED, since toStatus
    // has no separate code for it.
    return oskelt::toStatus(
        oskelt::getAdditionalInfo(decoder, data, length, tag, blockData, blockLength));
}

} // extern "C"

// An Oskelt file in memory, read through the library's public interface.
#ifndef OSKELT_TOOL_OSKELT_IMAGE_H
#define OSKELT_TOOL_OSKELT_IMAGE_H

#include <OskeltDec/OskeltDec.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "oskelt/DecodedRows.h"
#include "oskelt/Metadata.h"

namespace tool {

// Name of an image-interface status code, for messages.
std::string statusText(int32_t status);

// Name of an image type ("still", "animated with alpha", ...).
std::string imageTypeText(int32_t imageType);

// One thread for a picture of less than a megapixel, else one per processor:
// starting the threads costs small pictures more than they save (15 threads
// made a 256x256 still 9 to 10 ms slower, three times its whole decode and
// PNG write).
constexpr int32_t kThreadsForSize = -1;

class OskeltImage {
public:
    // Reads `path` and parses its header; any refusal is a failure that
    // names the file and the reason.
    // threads: for the decoder, as oskeltDecCreateWithThreads takes them,
    // or kThreadsForSize.
    explicit OskeltImage(const std::string& path, int32_t threads = 1);
    ~OskeltImage();
    OskeltImage(const OskeltImage&) = delete;
    OskeltImage& operator=(const OskeltImage&) = delete;

    const std::string& path() const { return path_; }
    const ImageInfo& info() const { return info_; }
    const uint8_t* data() const { return bytes_.data(); }
    int32_t length() const { return int32_t(bytes_.size()); }

    bool hasAlpha() const;
    bool animated() const;
    // Frames that can be asked for: the frame count of an animation, the
    // still-frame bound otherwise.
    int32_t frameLimit() const;

    // The image decoder, made on first use.
    ImageDecoder* decoder();

    // The EXIF, ICC profile and XMP blocks the file holds.
    ImageMetadata metadata();

    // Frees the decoder, with its pictures, and the file's bytes, once the
    // last frame wanted is decoded: writing a large still then has the
    // decoded frame in memory and the encoder, nothing else. Nothing may be
    // asked of the image afterwards.
    void releaseDecoder();

    // Decodes one frame at `width` x `height` in `format` into `pixels`
    // (resized to fit). Returns the delay the library reports.
    int32_t decodeFrame(int32_t frame, PixelFormat format, int32_t width, int32_t height,
                        std::vector<uint8_t>& pixels);

    // Refuses a frame the image lacks and a size beyond the decode limits,
    // as decodeFrame and decodeRows do before they make the decoder.
    void checkRequest(int32_t frame, PixelFormat format, int32_t width, int32_t height) const;

    // Starts decoding one frame at `width` x `height` in a packed `format`
    // into rows a writer takes one at a time; nothing else may be asked of
    // the image until they are complete.
    std::unique_ptr<DecodedRows> decodeRows(int32_t frame, PixelFormat format, int32_t width,
                                            int32_t height);
    // The failure of a decode of `frame` that ended in `status`.
    [[noreturn]] void decodeFailed(int32_t frame, int32_t status) const;

    // Decodes one frame without writing any pixels (PIXEL_FORMAT_NONE);
    // returns the call's status.
    int32_t checkFrame(int32_t frame);

    // Delay of one animation frame through oskeltGetDelayTime; returns the
    // call's status.
    int32_t queryDelay(int32_t frame, int32_t& delay);

    // Colour-map entry count through oskeltGetColorMap (0 when the image has
    // none or is not animated).
    int32_t colorMapEntries();

private:
    std::string path_;
    std::vector<uint8_t> bytes_;
    ImageInfo info_{};
    ImageDecoder* decoder_ = nullptr;
    int32_t threads_ = 1;
};

// Bytes per pixel of a packed layout.
int32_t bytesPerPixel(PixelFormat format);

// Bytes of a packed frame, refusing sizes the tool will not allocate.
size_t packedFrameBytes(int32_t width, int32_t height, PixelFormat format);

} // namespace tool

#endif // OSKELT_TOOL_OSKELT_IMAGE_H

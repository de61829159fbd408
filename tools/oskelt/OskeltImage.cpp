/*
 * Holds an Oskelt file's bytes and parsed header, and passes them to the decoding library for each
 * question or frame. The constructor reads and checks the header only; the decoder is made by the
 * first call that needs it and then shared by the later ones. Frame decodes and the colour map
 * turn a bad status into a failure naming the file, while checkFrame and queryDelay hand the
 * status back. Once releaseDecoder has run, both decoder and bytes are gone, so it must come last.
 */
#include "oskelt/OskeltImage.h"

#include <OskeltDec/OskeltFormat.h>

#include <algorithm>

#include "oskelt/FileIo.h"
#include "oskelt/PixelLimit.h"
#include "oskelt/ToolError.h"

namespace tool {

// Gives the text with the name in brackets, or "status 7" for a code 7 that lacks either.
std::string statusText(int32_t status) {
    // The library's own wording, as every binding gives it.
    const char* const text = oskeltStatusText(status);
    const char* const name = oskeltStatusName(status);
    if (text == nullptr || name == nullptr)
        return "status " + std::to_string(status);
    return std::string(text) + " (" + name + ")";
}

std::string imageTypeText(int32_t imageType) {
    switch (imageType) {
    case IMAGE_TYPE_STILL:
        return "still";
    case IMAGE_TYPE_STILL_ALPHA:
    case IMAGE_TYPE_STILL_ALPHA_LEGACY:
        return "still with alpha";
    case IMAGE_TYPE_ANIMATED:
        return "animated";
    case IMAGE_TYPE_ANIMATED_ALPHA:
        return "animated with alpha";
    default:
        return "unknown";
    }
}

int32_t bytesPerPixel(PixelFormat format) {
    return format == RGB24 || format == BGR24 ? 3 : 4;
}

// Throws for empty or oversized pictures before multiplying. A 100x50 frame takes 15000 bytes in
// RGB24 and 20000 in a four-byte layout.
size_t packedFrameBytes(int32_t width, int32_t height, PixelFormat format) {
    if (width <= 0 || height <= 0) {
        failure("the image has no pixels (" + std::to_string(width) + "x" + std::to_string(height) +
                ")");
    }
    checkDecodeSize(width, height);
    return size_t(width) * size_t(height) * size_t(bytesPerPixel(format));
}

// Failures here can throw without leaking a decoder, since none exists yet. Messages use path_,
// which names standard input, but reading needs the original "-".
OskeltImage::OskeltImage(const std::string& path, int32_t threads)
    : path_(path == "-" ? "standard input" : path), bytes_(readWholeFile(path)), threads_(threads) {
    if (bytes_.empty()) {
        failure(path_ + " is empty");
    }
    // The magic is checked here too, so that short files that are not
    // Oskelt files are named as such rather than as truncated ones.
    const size_t magicBytes = std::min(bytes_.size(), size_t(OSKELT_MAGIC_LENGTH));
    // A file shorter than the magic is compared only as far as it goes. If those bytes match, the
    // header parser decides.
    if (!std::equal(bytes_.begin(), bytes_.begin() + long(magicBytes), OSKELT_MAGIC)) {
        failure(path_ + " is not an Oskelt file");
    }
    info_.colorCount = 0;
    const int32_t status = oskeltParseHeader(bytes_.data(), length(), &info_);
    if (status == STATUS_INVALID_REQUEST) {
        failure(path_ + ": no header block found");
    }
    if (status != STATUS_OK) {
        failure(path_ + ": header refused: " + statusText(status));
    }
}

OskeltImage::~OskeltImage() {
    oskeltDecDestroy(decoder_);
}

bool OskeltImage::hasAlpha() const {
    return oskeltImageTypeHasAlpha(info_.imageType) != 0;
}

bool OskeltImage::animated() const {
    return info_.imageType == IMAGE_TYPE_ANIMATED || info_.imageType == IMAGE_TYPE_ANIMATED_ALPHA;
}

// Frame numbers run from 0 to one below this value; checkRequest enforces that.
int32_t OskeltImage::frameLimit() const {
    return animated() ? info_.frameCount : info_.stillFrameBound;
}

ImageDecoder* OskeltImage::decoder() {
    if (decoder_ == nullptr) {
        int32_t threads = threads_;
        if (threads == kThreadsForSize) {
            // Widened to 64 bits so the product cannot overflow. 1023x1024 is below 1 << 20 and
            // gets 1 thread; 1024x1024 is not and passes 0, which leaves the number to the
            // library.
            threads = int64_t(info_.width) * info_.height < (1 << 20) ? 1 : 0;
        }
        decoder_ = oskeltDecCreateWithThreads(info_, threads);
        if (decoder_ == nullptr) {
            failure(path_ + ": the image decoder could not be created");
        }
    }
    return decoder_;
}

// Creates the decoder if there is none, so it can fail although absent blocks do not. The blocks
// are copied out, and the result stays valid after releaseDecoder.
ImageMetadata OskeltImage::metadata() {
    ImageMetadata m;
    const std::pair<uint16_t, std::vector<uint8_t>*> wanted[] = {
        {kTagExif, &m.exif}, {kTagIcc, &m.icc}, {kTagXmp, &m.xmp}};
    for (const auto& w : wanted) {
        const uint8_t* data = nullptr;
        int32_t length = 0;
        // A file without the block (or with a damaged walk) has none to keep.
        if (oskeltGetAdditionalInfo(decoder(), this->data(), this->length(), w.first, &data,
                                    &length) == STATUS_OK &&
            data != nullptr && length > 0) {
            w.second->assign(data, data + length);
        }
    }
    return m;
}

void OskeltImage::releaseDecoder() {
    oskeltDecDestroy(decoder_);
    // Cleared so that the destructor does not destroy the same decoder again.
    decoder_ = nullptr;
    // The file bytes too: a still's are read by nothing after its decode.
    std::vector<uint8_t>().swap(bytes_);
}

// Needs only the parsed header, so a bad request is refused before a decoder is made or pixels are
// allocated.
void OskeltImage::checkRequest(int32_t frame, PixelFormat format, int32_t width,
                               int32_t height) const {
    if (frame < 0 || frame >= frameLimit()) {
        failure(path_ + ": frame " + std::to_string(frame) + " does not exist (the image has " +
                std::to_string(frameLimit()) + (frameLimit() == 1 ? " frame)" : " frames)"));
    }
    packedFrameBytes(width, height, format);
}

void OskeltImage::decodeFailed(int32_t frame, int32_t status) const {
    failure(path_ + ": frame " + std::to_string(frame) +
            " could not be decoded: " + statusText(status));
}

// The buffer is sized and zeroed before each decode, so a reused `pixels` keeps nothing from the
// previous frame. On failure it throws, and the contents of `pixels` are not a usable frame.
int32_t OskeltImage::decodeFrame(int32_t frame, PixelFormat format, int32_t width, int32_t height,
                                 std::vector<uint8_t>& pixels) {
    checkRequest(frame, format, width, height);
    pixels.assign(packedFrameBytes(width, height, format), 0);
    OutputImage out{};
    out.buffer = pixels.data();
    out.width = width;
    out.height = height;
    out.format = format;
    const int32_t status = oskeltDecodeImage(decoder(), data(), length(), frame, &out);
    if (status != STATUS_OK) {
        decodeFailed(frame, status);
    }
    return out.delay;
}

// The rows work with this object's decoder and bytes, so the image must outlive them, and
// releaseDecoder has to wait until they are complete.
std::unique_ptr<DecodedRows> OskeltImage::decodeRows(int32_t frame, PixelFormat format,
                                                     int32_t width, int32_t height) {
    checkRequest(frame, format, width, height);
    return std::make_unique<DecodedRows>(decoder(), data(), bytes_.size(), frame, format, width,
                                         height);
}

// Skips checkRequest: the library judges the frame number, and its status is returned instead of
// thrown. Only a failure to create the decoder throws.
int32_t OskeltImage::checkFrame(int32_t frame) {
    uint8_t unused = 0; // the format writes nothing, but the buffer may not be null
    OutputImage out{};
    out.buffer = &unused;
    // Keeps the requested size positive even when the header gives none.
    out.width = info_.width > 0 ? info_.width : 1;
    out.height = info_.height > 0 ? info_.height : 1;
    out.format = PIXEL_FORMAT_NONE;
    return oskeltDecodeImage(decoder(), data(), length(), frame, &out);
}

int32_t OskeltImage::queryDelay(int32_t frame, int32_t& delay) {
    // Preset so that a call that sets nothing leaves -1 rather than the caller's old value.
    delay = -1;
    return oskeltGetDelayTime(decoder(), data(), length(), frame, &delay);
}

int32_t OskeltImage::colorMapEntries() {
    // Stills answer 0 without creating a decoder.
    if (!animated()) {
        return 0;
    }
    ColorMap* map = nullptr;
    const int32_t status = oskeltGetColorMap(decoder(), data(), length(), &map);
    if (status != STATUS_OK) {
        failure(path_ + ": the colour map could not be read: " + statusText(status));
    }
    return map != nullptr ? map->entryCount : 0;
}

} // namespace tool

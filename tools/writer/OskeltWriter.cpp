/*
 * Turns a picture description into the bytes of an Oskelt file, in two phases: three check
 * functions first compare the request with the limits of the format, then the put functions append
 * to one byte vector. The put functions do no checking of their own and cut values to their field
 * width, so they rely on the checks having passed. Output is built strictly front to back:
 * signature, header block, then for each position its extensions followed by the frame and alpha
 * blocks. A new field therefore needs both a check and a place in that order.
 */
#include "writer/OskeltWriter.h"

#include <limits>

#include <OskeltDec/OskeltFormat.h>

namespace oskelt {
namespace {

constexpr uint16_t kTagHeader = OSKELT_TAG_HEADER;
constexpr uint16_t kTagFrame = OSKELT_TAG_FRAME;
constexpr uint32_t kMax24 = (1u << 24) - 1;
constexpr uint8_t kFlagAlpha = OSKELT_FLAG_ALPHA;
constexpr uint8_t kFlagAnimated = OSKELT_FLAG_ANIMATED;
constexpr uint8_t kExtraFlagBits = 0x90; // bits 4 and 7
constexpr uint8_t kFrameFixedFields = OSKELT_FRAME_FIXED_FIELDS;
constexpr uint8_t kAnimatedFrameFixedFields = OSKELT_ANIMATED_FRAME_FIXED_FIELDS;

// Multi-byte fields are little-endian: 0x0015 becomes the bytes 15 00. Higher bits are dropped
// silently, which the wider variants use to build on this one.
void putU16(std::vector<uint8_t>& b, uint32_t v) {
    b.push_back(uint8_t(v));
    b.push_back(uint8_t(v >> 8));
}

// Low byte first as well: a width of 640 (0x280) is stored as 80 02 00. Bits 24 to 31 are lost,
// hence the kMax24 check in checkHeader.
void putU24(std::vector<uint8_t>& b, uint32_t v) {
    putU16(b, v);
    b.push_back(uint8_t(v >> 16));
}

void putU32(std::vector<uint8_t>& b, uint32_t v) {
    putU16(b, v);
    putU16(b, v >> 16);
}

// Returns false every time so that a check can report and leave in one statement; a null `error`
// just drops the message.
bool fail(std::string* error, const std::string& why) {
    if (error) {
        *error = why;
    }
    return false;
}

std::string frameName(size_t index) {
    return "frame " + std::to_string(index);
}

bool checkHeader(const WriterImage& image, std::string* error) {
    if (image.width > kMax24 || image.height > kMax24) {
        return fail(error, "width and height must fit in 24 bits");
    }
    if (image.stillFrameBound > 15) {
        return fail(error, "still-frame bound must be 0 to 15");
    }
    // Keeps callers from setting the bound, alpha or animated bits here. A value of 0x20, for
    // example, is refused because it could contradict `hasAlpha`.
    if (image.extraFlags & ~kExtraFlagBits) {
        return fail(error, "extra flags may only hold bits 4 and 7");
    }
    // The remaining limits concern fields that only an animated header stores, so a still image is
    // done after showing that it asks for none of them.
    if (!image.animated) {
        if (!image.colorMap.empty()) {
            return fail(error, "a colour map needs an animated image");
        }
        if (image.headerFrameCount) {
            return fail(error, "a header frame count needs an animated image");
        }
        return true;
    }
    if (image.frames.size() > 0xFFFF) {
        return fail(error, "an animation holds at most 65535 frames");
    }
    if (image.colorMap.size() % 3 != 0) {
        return fail(error, "colour map size must be a multiple of 3");
    }
    // The map is three bytes per entry while the header stores the entry count in 16 bits, so the
    // limit applies to size / 3: 6 bytes count as 2 entries.
    if (image.colorMap.size() / 3 > 0xFFFF) {
        return fail(error, "a colour map holds at most 65535 entries");
    }
    return true;
}

bool checkFrames(const WriterImage& image, std::string* error) {
    const uint8_t fixed = image.animated ? kAnimatedFrameFixedFields : kFrameFixedFields;
    // Zero means the default length and passes. Anything else must cover the fixed fields, or the
    // resize in putPictureBlock would cut off bytes already written.
    if (image.frameHeaderLength != 0 && image.frameHeaderLength < fixed) {
        return fail(error, "frame header length below the " + std::to_string(fixed) +
                               " bytes of fixed fields");
    }
    if (image.alphaHeaderLength != 0 && image.alphaHeaderLength < kFrameFixedFields) {
        return fail(error, "alpha header length below the 7 bytes of fixed fields");
    }
    const uint64_t maxPayload = std::numeric_limits<uint32_t>::max();
    for (size_t i = 0; i < image.frames.size(); ++i) {
        const WriterFrame& frame = image.frames[i];
        if (frame.colour.size() > maxPayload || frame.alpha.size() > maxPayload) {
            return fail(error, frameName(i) + ": payload longer than 2^32 - 1 bytes");
        }
        if (image.hasAlpha && frame.alpha.empty()) {
            return fail(error, frameName(i) + ": the image has alpha but the frame none");
        }
        if (!image.hasAlpha && !frame.alpha.empty()) {
            return fail(error, frameName(i) + ": alpha payload in an image without alpha");
        }
        if (!image.animated && frame.delay != 0) {
            return fail(error, frameName(i) + ": delay in an image that is not animated");
        }
    }
    return true;
}

bool checkExtensions(const WriterImage& image, std::string* error) {
    for (size_t i = 0; i < image.extensions.size(); ++i) {
        const WriterExtension& ext = image.extensions[i];
        const std::string name = "extension " + std::to_string(i);
        if (ext.tag == kTagFrame) {
            return fail(error, name + ": tag 0xFFE0 marks a frame block");
        }
        if (ext.data.empty() || ext.data.size() > 0xFFFF) {
            return fail(error, name + ": data must be 1 to 65535 bytes");
        }
        // A position equal to the frame count is valid and means behind the last frame; with 3
        // frames, 0 to 3 are accepted.
        if (ext.beforeFrame > image.frames.size()) {
            return fail(error, name + ": placed behind a frame that does not exist");
        }
    }
    return true;
}

void putHeaderBlock(std::vector<uint8_t>& b, const WriterImage& image) {
    // The bound is at most 15 and the extra bits lie within 0x90, so this OR cannot touch the
    // alpha and animated bits set next.
    uint8_t flags = uint8_t(image.stillFrameBound | image.extraFlags);
    if (image.hasAlpha) {
        flags |= kFlagAlpha;
    }
    if (image.animated) {
        flags |= kFlagAnimated;
    }
    putU16(b, kTagHeader);
    b.push_back(flags);
    // Low byte first, so the low 8 bits of `flagsHigh` become the second flags byte and the high 8
    // bits the third.
    putU16(b, image.flagsHigh);
    b.insert(b.end(), {OSKELT_HEADER_SIGNATURE_BYTES});
    putU24(b, image.width);
    putU24(b, image.height);
    b.push_back(image.version);
    if (image.animated) {
        // The test is whether the optional holds a value, so an explicit count of 0 is written as
        // 0 and does not fall back to the number of frames.
        putU16(b, image.headerFrameCount ? *image.headerFrameCount : uint32_t(image.frames.size()));
        putU16(b, uint32_t(image.colorMap.size() / 3));
        b.insert(b.end(), image.colorMap.begin(), image.colorMap.end());
    }
}

// Frame and alpha blocks share the layout of offsets 0 to 6; only a frame
// block of an animation carries the delay at 7.
void putPictureBlock(std::vector<uint8_t>& b, uint16_t tag, uint8_t headerLength,
                     const std::vector<uint8_t>& payload, const uint16_t* delay) {
    // The header length counts from the block's tag, so the block's own start is needed to find
    // where the payload begins.
    const size_t start = b.size();
    putU16(b, tag);
    b.push_back(headerLength);
    putU32(b, uint32_t(payload.size()));
    if (delay) {
        putU16(b, *delay);
    }
    // Zero-fills up to the payload. With a length of 12 and a delay, 9 bytes are written and 3
    // zeros follow; at the minimal length nothing is added.
    b.resize(start + headerLength, 0);
    b.insert(b.end(), payload.begin(), payload.end());
}

// Scans the whole list for each position, which keeps list order among extensions that share one
// and lets the list itself be unsorted.
void putExtensionsAt(std::vector<uint8_t>& b, const WriterImage& image, size_t position) {
    for (const WriterExtension& ext : image.extensions) {
        if (ext.beforeFrame != position) {
            continue;
        }
        putU16(b, ext.tag);
        putU16(b, uint32_t(ext.data.size()));
        b.insert(b.end(), ext.data.begin(), ext.data.end());
    }
}

} // namespace

bool writeOskelt(const WriterImage& image, std::vector<uint8_t>* out, std::string* error) {
    if (!out) {
        return fail(error, "no output vector");
    }
    // Cleared before the checks, which all finish before the first byte is appended, so a refusal
    // leaves the vector empty.
    out->clear();
    if (!checkHeader(image, error) || !checkFrames(image, error) ||
        !checkExtensions(image, error)) {
        return false;
    }
    const uint8_t frameHeader =
        image.frameHeaderLength ? image.frameHeaderLength
                                : (image.animated ? kAnimatedFrameFixedFields : kFrameFixedFields);
    const uint8_t alphaHeader =
        image.alphaHeaderLength ? image.alphaHeaderLength : kFrameFixedFields;

    std::vector<uint8_t>& b = *out;
    b.insert(b.end(), {'O', 'S', 'K', 'E', 'L', 'T'});
    putHeaderBlock(b, image);
    for (size_t i = 0; i < image.frames.size(); ++i) {
        const WriterFrame& frame = image.frames[i];
        putExtensionsAt(b, image, i);
        putPictureBlock(b, kTagFrame, frameHeader, frame.colour,
                        image.animated ? &frame.delay : nullptr);
        if (image.hasAlpha) {
            putPictureBlock(b, image.alphaTag, alphaHeader, frame.alpha, nullptr);
        }
    }
    // Position frames.size() is never reached inside the loop. Without frames this call alone
    // places the extensions, directly behind the header.
    putExtensionsAt(b, image, image.frames.size());
    return true;
}

// The status can be ignored because a refusal leaves `out` empty, while a written file has at
// least its signature.
std::vector<uint8_t> writeOskelt(const WriterImage& image) {
    std::vector<uint8_t> out;
    writeOskelt(image, &out, nullptr);
    return out;
}

} // namespace oskelt

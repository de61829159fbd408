/*
 * Writes alpha samples into byte 3 of four-byte pixels and scales the colour bytes by that alpha,
 * one pixel at a time. The two public merges share one template and differ only in the rule that
 * maps a sample. Premultiplication reads byte 3, so it has to come after the merge.
 */
#include "convert/AlphaOps.h"

#include <cstddef>

namespace oskelt {

namespace {

struct CopyAlpha {
    static uint8_t alpha(uint8_t sample) { return sample; }
};

// Image type 4 stores a mask: anything from mid-grey up is opaque.
struct ThresholdAlpha {
    static uint8_t alpha(uint8_t sample) { return sample < 128 ? 0 : 255; }
};

template <typename Rule>
uint32_t mergeAlpha(const uint8_t* y, uint8_t* destination, uint16_t width, uint16_t height) {
    if (y == nullptr || destination == nullptr || width == 0 || height == 0) {
        return CONVERT_BAD_ARGUMENT;
    }
    // Widened before the product, because two 16-bit sides can multiply to more than an int holds.
    const size_t count = size_t(width) * height;
    for (size_t i = 0; i < count; ++i) {
        destination[4 * i + 3] = Rule::alpha(y[i]);
    }
    return CONVERT_OK;
}

} // namespace

uint32_t mergeAlphaCopy(const uint8_t* y, const uint8_t*, const uint8_t*, uint8_t* destination,
                        uint16_t width, uint16_t height) {
    return mergeAlpha<CopyAlpha>(y, destination, width, height);
}

uint32_t mergeAlphaThreshold(const uint8_t* y, const uint8_t*, const uint8_t*, uint8_t* destination,
                             uint16_t width, uint16_t height) {
    return mergeAlpha<ThresholdAlpha>(y, destination, width, height);
}

uint32_t premultiplyAlpha(uint8_t* buffer, uint16_t width, uint16_t height) {
    if (buffer == nullptr) {
        return CONVERT_NULL_BUFFER;
    }
    const size_t count = size_t(width) * height;
    for (size_t i = 0; i < count; ++i) {
        uint8_t* pixel = buffer + 4 * i;
        const uint32_t a = pixel[3];
        if (a == 255) {
            continue;
        }
        for (int c = 0; c < 3; ++c) {
            // For c = 200 and a = 128, 25600 * 257 is 6579200 and the shift leaves 100. Byte 3
            // keeps its value, so a second pass would scale the colours again.
            pixel[c] = uint8_t((pixel[c] * a * 257u) >> 16);
        }
    }
    return CONVERT_OK;
}

} // namespace oskelt

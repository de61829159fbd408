/*
 * Bounds the size of a decoded frame by a fixed limit on each side and by a pixel count that the
 * environment can set.
 */
#include "oskelt/PixelLimit.h"

#include <cstdlib>
#include <string>

#include "oskelt/ToolError.h"

namespace tool {

int64_t pixelLimit() {
    const char* text = std::getenv("OSKELT_MAX_PIXELS");
    if (text != nullptr && *text != '\0') {
        char* end = nullptr;
        const long long value = std::strtoll(text, &end, 10);
        // Trailing text, as in 100k, or a negative number falls through to the default; 0 is
        // returned as it stands and switches the pixel check off.
        if (*end == '\0' && value >= 0) {
            return value;
        }
    }
    return kDefaultPixelLimit;
}

void checkDecodeSize(int32_t width, int32_t height) {
    const std::string size = std::to_string(width) + "x" + std::to_string(height);
    if (width > kMaxDecodedSide || height > kMaxDecodedSide) {
        failure("the size " + size + " is too large: frames are decoded with sides up to " +
                std::to_string(kMaxDecodedSide));
    }
    const int64_t limit = pixelLimit();
    // Widened before multiplying, since 65534 x 65534 does not fit in 32 bits.
    if (limit > 0 && int64_t(width) * int64_t(height) > limit) {
        failure("the size " + size + " is too large: more than the limit of " +
                std::to_string(limit) + " pixels (OSKELT_MAX_PIXELS raises it)");
    }
}

} // namespace tool

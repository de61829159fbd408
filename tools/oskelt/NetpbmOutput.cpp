#include "oskelt/NetpbmOutput.h"

namespace tool {

bool writeNetpbm(FILE* file, bool pam, const uint8_t* pixels, int32_t width, int32_t height,
                 int channels) {
    // The headers netpbm and FFmpeg write: binary PPM (P6) and PAM (P7).
    const int written =
        pam ? std::fprintf(file,
                           "P7\nWIDTH %d\nHEIGHT %d\nDEPTH %d\nMAXVAL 255\nTUPLTYPE %s\nENDHDR\n",
                           int(width), int(height), channels, channels == 4 ? "RGB_ALPHA" : "RGB")
            : std::fprintf(file, "P6\n%d %d\n255\n", int(width), int(height));
    if (written < 0) {
        return false;
    }
    // The rows lie packed one after another, as both formats store them.
    const size_t bytes = size_t(width) * size_t(height) * size_t(channels);
    return std::fwrite(pixels, 1, bytes, file) == bytes;
}

} // namespace tool

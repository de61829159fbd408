#include "oskelt/NetpbmOutput.h"

namespace tool {

bool writeNetpbm(FILE* file, bool pam, RowSource& rows, int32_t width, int32_t height,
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
    const size_t rowBytes = size_t(width) * size_t(channels);
    for (int32_t y = 0; y < height; ++y) {
        const uint8_t* row = rows.row(y);
        if (row == nullptr || std::fwrite(row, 1, rowBytes, file) != rowBytes) {
            return false;
        }
    }
    return true;
}

} // namespace tool

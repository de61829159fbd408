// Reduces an RGBA frame to 256 palette entries for GIF output.
#ifndef OSKELT_TOOL_PALETTE_QUANTIZER_H
#define OSKELT_TOOL_PALETTE_QUANTIZER_H

#include <array>
#include <cstdint>
#include <vector>

namespace tool {

struct PalettedFrame {
    std::vector<uint8_t> indices;      // one per pixel
    std::array<uint32_t, 256> palette; // 0xAARRGGBB
};

// Median cut over a 15-bit colour histogram. With `useAlpha`, pixels whose
// alpha is below 128 map to entry 255, which is fully transparent, and the
// colours share the other 255 entries.
PalettedFrame quantizeRgba(const uint8_t* rgba, int32_t width, int32_t height, bool useAlpha);

} // namespace tool

#endif // OSKELT_TOOL_PALETTE_QUANTIZER_H

// The scalar converters: the reference every other path must match byte for byte.
#include "convert/PixelLayouts.h"
#include "convert/YuvConverters.h"

namespace oskelt {

namespace {

// Passes each row that walkPicture delivers to convertRowScalar and returns walkPicture's result.
// The SSE2 and AVX2 families share both functions, the row function for their leftover pixels, so
// a change to either reaches them too.
template <typename Layout>
uint32_t convertScalar(const uint8_t* y, const uint8_t* u, const uint8_t* v, uint8_t* destination,
                       uint16_t width, uint16_t height) {
    return walkPicture<Layout>(
        y, u, v, destination, width, height,
        [](const uint8_t* yr, const uint8_t* ur, const uint8_t* vr, uint8_t* dr, size_t count) {
            // count covers the whole row here, odd widths included; the vector families leave it
            // at most 7 pixels.
            convertRowScalar<Layout>(yr, ur, vr, dr, count);
        });
}

} // namespace

uint32_t convertRgb24Scalar(const uint8_t* y, const uint8_t* u, const uint8_t* v,
                            uint8_t* destination, uint16_t width, uint16_t height) {
    return convertScalar<LayoutRgb24>(y, u, v, destination, width, height);
}

uint32_t convertBgr24Scalar(const uint8_t* y, const uint8_t* u, const uint8_t* v,
                            uint8_t* destination, uint16_t width, uint16_t height) {
    return convertScalar<LayoutBgr24>(y, u, v, destination, width, height);
}

// With alpha a pixel takes four bytes: a 3x2 picture fills 24 bytes of destination, against 18 in
// the 24-bit formats.
uint32_t convertRgbaScalar(const uint8_t* y, const uint8_t* u, const uint8_t* v,
                           uint8_t* destination, uint16_t width, uint16_t height) {
    return convertScalar<LayoutRgba>(y, u, v, destination, width, height);
}

uint32_t convertBgraScalar(const uint8_t* y, const uint8_t* u, const uint8_t* v,
                           uint8_t* destination, uint16_t width, uint16_t height) {
    return convertScalar<LayoutBgra>(y, u, v, destination, width, height);
}

} // namespace oskelt

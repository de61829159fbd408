// A planar 4:2:0 picture as the decoder objects hand it over: Y rows of
// `width` bytes, then U and V rows of width/2 bytes; width and height even.
#ifndef OSKELT_CONVERT_PLANAR_PICTURE_H
#define OSKELT_CONVERT_PLANAR_PICTURE_H

#include <cstdint>

namespace oskelt {

struct PlanarPicture {
    const uint8_t* y;
    const uint8_t* u;
    const uint8_t* v;
    int32_t width;
    int32_t height;
};

// The sample values of black in limited range; they fill what no picture covers.
constexpr uint8_t kBlackLuma = 16;
constexpr uint8_t kNeutralChroma = 128;

} // namespace oskelt

#endif // OSKELT_CONVERT_PLANAR_PICTURE_H

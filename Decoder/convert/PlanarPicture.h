// A planar 4:2:0 picture as the decoder objects hand it over: Y rows of
// `width` samples, U and V rows of width/2; width and height even. Rows lie
// `stride` bytes apart: packed (stride 0, the default) or, for a picture
// lent from the decoder, with the decoder's own strides.
#ifndef OSKELT_CONVERT_PLANAR_PICTURE_H
#define OSKELT_CONVERT_PLANAR_PICTURE_H

#include <cstddef>
#include <cstdint>

namespace oskelt {

struct PlanarPicture {
    const uint8_t* y;
    const uint8_t* u;
    const uint8_t* v;
    int32_t width;
    int32_t height;
    int32_t strideY = 0;
    int32_t strideU = 0;
    int32_t strideV = 0;
};

inline size_t lumaStride(const PlanarPicture& p) {
    return p.strideY > 0 ? size_t(p.strideY) : size_t(p.width);
}
inline size_t chromaStrideU(const PlanarPicture& p) {
    return p.strideU > 0 ? size_t(p.strideU) : size_t(p.width / 2);
}
inline size_t chromaStrideV(const PlanarPicture& p) {
    return p.strideV > 0 ? size_t(p.strideV) : size_t(p.width / 2);
}
// Whether the rows follow each other without gaps, as the converters read
// a whole picture.
inline bool rowsPacked(const PlanarPicture& p) {
    return lumaStride(p) == size_t(p.width) && chromaStrideU(p) == size_t(p.width / 2) &&
           chromaStrideV(p) == size_t(p.width / 2);
}

// The sample values of black in limited range; they fill what no picture covers.
constexpr uint8_t kBlackLuma = 16;
constexpr uint8_t kNeutralChroma = 128;

} // namespace oskelt

#endif // OSKELT_CONVERT_PLANAR_PICTURE_H

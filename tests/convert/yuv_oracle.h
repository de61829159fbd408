// Independent references for the converter tests: the BT.601 limited-range
// equations in integer and in floating-point form, and the byte positions of
// each packed layout.
#ifndef OSKELT_TESTS_CONVERT_YUV_ORACLE_H
#define OSKELT_TESTS_CONVERT_YUV_ORACLE_H

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>

#include <OskeltDec/OskeltDec.h>

#include "convert/ConvertTypes.h"

using namespace oskelt; // the library's internal names

struct Rgb {
    int r;
    int g;
    int b;
};

inline int clip255(int value) {
    return std::min(255, std::max(0, value));
}

// Fixed point with eight fractional bits; >> on a negative int rounds down.
inline Rgb bt601Integer(int y, int u, int v) {
    const int c = y - 16;
    const int d = u - 128;
    const int e = v - 128;
    return {clip255((298 * c + 409 * e + 128) >> 8),
            clip255((298 * c - 100 * d - 208 * e + 128) >> 8),
            clip255((298 * c + 516 * d + 128) >> 8)};
}

// Straight from Kr = 0.299, Kb = 0.114: luma spans 16..235 and chroma 16..240.
inline Rgb bt601Float(int y, int u, int v) {
    const double kr = 0.299;
    const double kb = 0.114;
    const double kg = 1.0 - kr - kb;
    const double luma = (y - 16) * 255.0 / 219.0;
    const double pb = (u - 128) * 255.0 / 224.0;
    const double pr = (v - 128) * 255.0 / 224.0;
    const double r = luma + 2.0 * (1.0 - kr) * pr;
    const double g = luma - 2.0 * kb * (1.0 - kb) / kg * pb - 2.0 * kr * (1.0 - kr) / kg * pr;
    const double b = luma + 2.0 * (1.0 - kb) * pb;
    auto toByte = [](double value) { return clip255(int(std::floor(value + 0.5))); };
    return {toByte(r), toByte(g), toByte(b)};
}

// Where a layout keeps each colour; alpha, if any, is byte 3.
struct ByteOrder {
    int bpp;
    int r;
    int g;
    int b;
};

inline ByteOrder byteOrderOf(int32_t format) {
    switch (format) {
    case RGB24:
        return {3, 0, 1, 2};
    case BGR24:
        return {3, 2, 1, 0};
    case BGRA:
        return {4, 2, 1, 0};
    default: // RGBA, RGBAPremultiplied
        return {4, 0, 1, 2};
    }
}

inline std::string formatName(int32_t format) {
    switch (format) {
    case I420:
        return "I420";
    case RGB24:
        return "RGB24";
    case BGR24:
        return "BGR24";
    case RGBA:
        return "RGBA";
    case BGRA:
        return "BGRA";
    case RGBAPremultiplied:
        return "RGBAPremultiplied";
    default:
        return "Format" + std::to_string(format < 0 ? -format : format);
    }
}

#endif // OSKELT_TESTS_CONVERT_YUV_ORACLE_H

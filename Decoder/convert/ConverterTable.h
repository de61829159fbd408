// The converter slots an image decoder fills once, when it is created.
#ifndef OSKELT_CONVERT_CONVERTER_TABLE_H
#define OSKELT_CONVERT_CONVERTER_TABLE_H

#include <cstdint>

#include "convert/ConvertTypes.h"
#include "convert/CpuFeatures.h"

namespace oskelt {

struct ConverterTable {
    ConvertFn toBgr24;
    ConvertFn toRgb24;
    ConvertFn toRgba; // RGBA and RGBAPremultiplied
    ConvertFn toBgra;
    ConvertFn mergeAlpha;      // the alpha picture into byte 3 of four-byte layouts
    PremultiplyFn premultiply; // RGBAPremultiplied, after the alpha picture
};

// The instruction-set families in the order they build on each other. Every
// level gives the same bytes; only the speed differs.
enum class ConverterLevel : int32_t {
    Scalar = 0,
    Sse2 = 1,
    Avx2 = 2
};

inline constexpr ConverterLevel kConverterLevels[] = {ConverterLevel::Scalar, ConverterLevel::Sse2,
                                                      ConverterLevel::Avx2};

const char* converterLevelName(ConverterLevel level);

// How the alpha picture becomes byte 3: copied, or cut at 128 (image type 4,
// which stores a mask).
enum class AlphaRule {
    Copy,
    Threshold
};

AlphaRule alphaRuleFor(int32_t imageType);

// The highest level that this build has and the processor can run: AVX2
// needs both the AVX2 bit and the operating system's YMM state.
ConverterLevel converterLevelFor(const CpuFeatures& features);

// The table at `level` (clamped to what the build has): the scalar init, then
// each family's init up to the level, in turn.
void fillConverters(ConverterTable* table, int32_t imageType, ConverterLevel level);

// The slot a picture of a packed `format` goes through: the colour converter
// of the layout, or for the alpha picture the merge (four-byte layouts only).
// Null where the format has no such slot.
ConvertFn converterFor(const ConverterTable& table, int32_t format, bool isAlphaPicture);

// The table for this processor.
void selectConverters(ConverterTable* table, int32_t imageType);

// The same choice for a given processor description.
void selectConvertersFor(ConverterTable* table, int32_t imageType, const CpuFeatures& features);

} // namespace oskelt

#endif // OSKELT_CONVERT_CONVERTER_TABLE_H

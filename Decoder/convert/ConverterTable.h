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

// Scalar converters, or the SSE2 ones when the processor reports SSE2; the
// alpha merge by image type (threshold for type 4, copy otherwise).
void selectConverters(ConverterTable* table, int32_t imageType);

// The same choice for a given processor description.
void selectConvertersFor(ConverterTable* table, int32_t imageType, const CpuFeatures& features);

} // namespace oskelt

#endif // OSKELT_CONVERT_CONVERTER_TABLE_H

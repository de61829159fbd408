#include "convert/ConverterTable.h"

#include <OskeltDec/OskeltDec.h>

#include "convert/AlphaOps.h"
#include "convert/YuvConverters.h"

namespace oskelt {

void selectConvertersFor(ConverterTable* table, int32_t imageType, const CpuFeatures& features) {
    if (table == nullptr) {
        return;
    }
    table->toBgr24 = convertBgr24Scalar;
    table->toRgb24 = convertRgb24Scalar;
    table->mergeAlpha =
        imageType == IMAGE_TYPE_ANIMATED_ALPHA ? mergeAlphaThreshold : mergeAlphaCopy;
    table->toBgra = convertBgraScalar;
    table->toRgba = convertRgbaScalar;
    table->premultiply = premultiplyAlpha;
#if OSKELT_HAVE_SSE2
    if (features.hasSse2) {
        table->toBgr24 = convertBgr24Sse2;
        table->toRgb24 = convertRgb24Sse2;
        table->toBgra = convertBgraSse2;
        table->toRgba = convertRgbaSse2;
    }
#else
    (void)features;
#endif
}

void selectConverters(ConverterTable* table, int32_t imageType) {
    CpuFeatures features;
    probeCpuFeatures(&features);
    selectConvertersFor(table, imageType, features);
}

} // namespace oskelt

// The AVX2 family's init. It lives apart from the AVX2 files because it is
// built for the baseline instruction set: filling a table at the AVX2 level
// (as the tests do on any processor) must not itself need AVX2.
#include "convert/AlphaOps.h"
#include "convert/ConverterFamilies.h"

#if OSKELT_HAVE_AVX2

namespace oskelt {

void initConvertersAvx2(ConverterTable* table, AlphaRule rule) {
    table->toBgr24 = convertBgr24Avx2;
    table->toRgb24 = convertRgb24Avx2;
    table->toRgba = convertRgbaAvx2;
    table->toBgra = convertBgraAvx2;
    table->mergeAlpha = rule == AlphaRule::Threshold ? mergeAlphaThresholdAvx2 : mergeAlphaCopyAvx2;
    table->premultiply = premultiplyAlphaAvx2;
}

} // namespace oskelt

#endif // OSKELT_HAVE_AVX2

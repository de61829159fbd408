/*
 * Decides which converter functions a decoder calls and looks up the one for a pixel format.
 * Processor flags become a level and the image type becomes an alpha rule; the table is then
 * filled from the scalar family upwards, each faster family replacing the entries it covers.
 * Lookups afterwards only read the table.
 */
#include "convert/ConverterTable.h"

#include <OskeltDec/OskeltDec.h>

#include "convert/AlphaOps.h"
#include "convert/ConverterFamilies.h"

namespace oskelt {

const char* converterLevelName(ConverterLevel level) {
    switch (level) {
    case ConverterLevel::Scalar:
        return "Scalar";
    case ConverterLevel::Sse2:
        return "Sse2";
    case ConverterLevel::Avx2:
        return "Avx2";
    }
    // Reached by a value that is none of the enumerators, which a cast can produce.
    return "Unknown";
}

AlphaRule alphaRuleFor(int32_t imageType) {
    return imageType == IMAGE_TYPE_ANIMATED_ALPHA ? AlphaRule::Threshold : AlphaRule::Copy;
}

void initConvertersScalar(ConverterTable* table, AlphaRule rule) {
    table->toBgr24 = convertBgr24Scalar;
    table->toRgb24 = convertRgb24Scalar;
    table->mergeAlpha = rule == AlphaRule::Threshold ? mergeAlphaThreshold : mergeAlphaCopy;
    table->toBgra = convertBgraScalar;
    table->toRgba = convertRgbaScalar;
    table->premultiply = premultiplyAlpha;
}

ConverterLevel converterLevelFor(const CpuFeatures& features) {
    // The build macro is part of the condition, so a build without AVX2 does not report this level
    // whatever the processor offers.
    if (OSKELT_HAVE_AVX2 && features.hasSse2 && features.hasAvx2 && features.hasYmmState) {
        return ConverterLevel::Avx2;
    }
    if (OSKELT_HAVE_SSE2 && features.hasSse2) {
        return ConverterLevel::Sse2;
    }
    return ConverterLevel::Scalar;
}

void fillConverters(ConverterTable* table, int32_t imageType, ConverterLevel level) {
    if (table == nullptr) {
        return;
    }
    const AlphaRule rule = alphaRuleFor(imageType);
    // Has to run first: it writes all six slots and would undo whatever a vector family had set.
    initConvertersScalar(table, rule);
#if OSKELT_HAVE_SSE2
    if (level >= ConverterLevel::Sse2) {
        initConvertersSse2(table, rule);
    }
#endif
#if OSKELT_HAVE_AVX2
    if (level >= ConverterLevel::Avx2) {
        initConvertersAvx2(table, rule);
    }
#endif
    (void)level; // read only where a vector family is built
}

ConvertFn converterFor(const ConverterTable& table, int32_t format, bool isAlphaPicture) {
    switch (format) {
    case RGB24:
        return isAlphaPicture ? nullptr : table.toRgb24;
    case BGR24:
        return isAlphaPicture ? nullptr : table.toBgr24;
    case RGBA:
    case RGBAPremultiplied:
        // Both formats share one colour converter; premultiplying is a separate step through the
        // table's premultiply slot.
        return isAlphaPicture ? table.mergeAlpha : table.toRgba;
    case BGRA:
        return isAlphaPicture ? table.mergeAlpha : table.toBgra;
    default:
        return nullptr;
    }
}

void selectConvertersFor(ConverterTable* table, int32_t imageType, const CpuFeatures& features) {
    fillConverters(table, imageType, converterLevelFor(features));
}

void selectConverters(ConverterTable* table, int32_t imageType) {
    CpuFeatures features;
    // The record needs no initial value, as the probe clears it before setting any flag.
    probeCpuFeatures(&features);
    selectConvertersFor(table, imageType, features);
}

} // namespace oskelt

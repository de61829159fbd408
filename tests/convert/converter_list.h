// The four layouts with their scalar and SSE2 converters, for parameterised tests.
#ifndef OSKELT_TESTS_CONVERT_CONVERTER_LIST_H
#define OSKELT_TESTS_CONVERT_CONVERTER_LIST_H

#include <ostream>
#include <string>

#include <OskeltDec/OskeltDec.h>

#include "convert/YuvConverters.h"

using namespace oskelt; // the library's internal names

struct ConverterPair {
    std::string name;
    int32_t format;
    ConvertFn scalar;
    ConvertFn sse2; // null where the build has no SSE2 path
};

inline void PrintTo(const ConverterPair& pair, std::ostream* os) {
    *os << pair.name;
}

#if OSKELT_HAVE_SSE2
#define OSKELT_SSE2_OR_NULL(fn) fn
#else
#define OSKELT_SSE2_OR_NULL(fn) nullptr
#endif

inline const ConverterPair kConverterPairs[] = {
    {"RGB24", RGB24, convertRgb24Scalar, OSKELT_SSE2_OR_NULL(convertRgb24Sse2)},
    {"BGR24", BGR24, convertBgr24Scalar, OSKELT_SSE2_OR_NULL(convertBgr24Sse2)},
    {"RGBA", RGBA, convertRgbaScalar, OSKELT_SSE2_OR_NULL(convertRgbaSse2)},
    {"BGRA", BGRA, convertBgraScalar, OSKELT_SSE2_OR_NULL(convertBgraSse2)},
};

inline std::string pairName(const testing::TestParamInfo<ConverterPair>& info) {
    return info.param.name;
}

#endif // OSKELT_TESTS_CONVERT_CONVERTER_LIST_H

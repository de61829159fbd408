// The four layouts and the converter levels, for tests that run every
// layout through the dispatch once per level (as checkasm switches the
// processor's features on in turn). A level the build or the processor lacks
// is skipped, so a new family is proven by the same tests.
#ifndef OSKELT_TESTS_CONVERT_CONVERTER_LIST_H
#define OSKELT_TESTS_CONVERT_CONVERTER_LIST_H

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <tuple>

#include <OskeltDec/OskeltDec.h>

#include "convert/ConverterTable.h"
#include "convert/CpuFeatures.h"

using namespace oskelt; // the library's internal names

struct LayoutCase {
    std::string name;
    int32_t format;
};

inline void PrintTo(const LayoutCase& layout, std::ostream* os) {
    *os << layout.name;
}

inline const LayoutCase kLayouts[] = {
    {"RGB24", RGB24},
    {"BGR24", BGR24},
    {"RGBA", RGBA},
    {"BGRA", BGRA},
};

inline void PrintTo(ConverterLevel level, std::ostream* os) {
    *os << converterLevelName(level);
}

// The highest level this build runs on this processor.
inline ConverterLevel highestLevelHere() {
    CpuFeatures features;
    probeCpuFeatures(&features);
    return converterLevelFor(features);
}

inline bool levelRunsHere(ConverterLevel level) {
    return level <= highestLevelHere();
}

#define OSKELT_SKIP_LEVEL_NOT_HERE(level)                                                          \
    if (!levelRunsHere(level)) {                                                                   \
        GTEST_SKIP() << "this build or processor has no " << converterLevelName(level)             \
                     << " converters";                                                             \
    }

inline ConverterTable tableAt(ConverterLevel level, int32_t imageType = IMAGE_TYPE_STILL) {
    ConverterTable table{};
    fillConverters(&table, imageType, level);
    return table;
}

inline ConvertFn converterAt(int32_t format, ConverterLevel level) {
    return converterFor(tableAt(level), format, false);
}

using LayoutAtLevel = std::tuple<LayoutCase, ConverterLevel>;

inline std::string layoutAtLevelName(const testing::TestParamInfo<LayoutAtLevel>& info) {
    return std::get<0>(info.param).name + "_" + converterLevelName(std::get<1>(info.param));
}

inline std::string levelName(const testing::TestParamInfo<ConverterLevel>& info) {
    return converterLevelName(info.param);
}

#endif // OSKELT_TESTS_CONVERT_CONVERTER_LIST_H

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <set>
#include <vector>

#include "convert/AlphaOps.h"
#include "convert/ConverterTable.h"
#include "convert/CpuFeatures.h"
#include "convert/YuvConverters.h"

using namespace oskelt; // the library's internal names

namespace {

// A processor made of a table of leaves; leaves it lacks read as zero, and
// every query is recorded.
struct FakeProcessor {
    std::map<uint32_t, CpuidRegisters> leaves;
    std::vector<uint32_t> queried;
    std::set<uint32_t> nonZeroSubleafQueries;
};

FakeProcessor* gFake = nullptr;

CpuidRegisters fakeQuery(uint32_t leaf, uint32_t subleaf) {
    gFake->queried.push_back(leaf);
    if (subleaf != 0) {
        gFake->nonZeroSubleafQueries.insert(leaf);
    }
    const auto found = gFake->leaves.find(leaf);
    return found == gFake->leaves.end() ? CpuidRegisters{0, 0, 0, 0} : found->second;
}

class CpuProbeTest : public testing::Test {
protected:
    void SetUp() override { gFake = &fake; }
    void TearDown() override { gFake = nullptr; }

    CpuFeatures probe() {
        CpuFeatures record;
        std::memset(&record, 0xCC, sizeof record); // no field may keep a stale value
        EXPECT_EQ(probeCpuFeaturesWith(&record, fakeQuery), &record);
        return record;
    }

    FakeProcessor fake;
};

enum Reg { EAX, EBX, ECX, EDX };

void setBit(CpuidRegisters& r, Reg reg, int bit) {
    uint32_t* regs[] = {&r.eax, &r.ebx, &r.ecx, &r.edx};
    *regs[reg] |= 1u << bit;
}

struct FlagSource {
    const char* name;
    uint8_t CpuFeatures::*field;
    uint32_t leaf;
    Reg reg;
    int bit;
};

const FlagSource kFlagSources[] = {
    {"hasMmx", &CpuFeatures::hasMmx, 1, EDX, 23},
    {"hasFpu", &CpuFeatures::hasFpu, 1, EDX, 0},
    {"hasHtt", &CpuFeatures::hasHtt, 1, EDX, 28},
    {"hasCmov", &CpuFeatures::hasCmov, 1, EDX, 15},
    {"hasSse", &CpuFeatures::hasSse, 1, EDX, 25},
    {"hasSse2", &CpuFeatures::hasSse2, 1, EDX, 26},
    {"hasSse3", &CpuFeatures::hasSse3, 1, ECX, 0},
    {"hasSsse3", &CpuFeatures::hasSsse3, 1, ECX, 9},
    {"hasSse41", &CpuFeatures::hasSse41, 1, ECX, 19},
    {"hasSse42", &CpuFeatures::hasSse42, 1, ECX, 20},
    {"hasSse4a", &CpuFeatures::hasSse4a, 0x80000001u, ECX, 6},
    {"hasAes", &CpuFeatures::hasAes, 1, ECX, 25},
    {"hasSha", &CpuFeatures::hasSha, 7, EBX, 29},
    {"hasAvx", &CpuFeatures::hasAvx, 1, ECX, 28},
    {"hasXop", &CpuFeatures::hasXop, 0x80000001u, ECX, 11},
    {"hasFma", &CpuFeatures::hasFma, 1, ECX, 12},
    {"hasFma4", &CpuFeatures::hasFma4, 0x80000001u, ECX, 16},
    {"hasAvx2", &CpuFeatures::hasAvx2, 7, EBX, 5},
    {"hasAvx512f", &CpuFeatures::hasAvx512f, 7, EBX, 16},
    {"hasAvx512pf", &CpuFeatures::hasAvx512pf, 7, EBX, 26},
    {"hasAvx512er", &CpuFeatures::hasAvx512er, 7, EBX, 27},
    {"hasAvx512cd", &CpuFeatures::hasAvx512cd, 7, EBX, 28},
};

TEST_F(CpuProbeTest, HighestBasicLeafZeroLeavesDefaultsAndPicksScalar) {
    // Leaf 1 would report everything, but a processor whose highest basic
    // leaf is 0 must not be asked for it.
    fake.leaves[1] = {~0u, ~0u, ~0u, ~0u};
    fake.leaves[7] = {~0u, ~0u, ~0u, ~0u};
    const CpuFeatures f = probe();
    EXPECT_EQ(f.logicalProcessors, 1);
    EXPECT_EQ(f.cacheLineSize, 16);
    for (const FlagSource& s : kFlagSources) {
        EXPECT_EQ(f.*s.field, 0) << s.name;
    }
    EXPECT_EQ(fake.queried, (std::vector<uint32_t>{0, 0x80000000u}));

    ConverterTable table{};
    selectConvertersFor(&table, 0, f);
    EXPECT_EQ(table.toRgb24, convertRgb24Scalar);
    EXPECT_EQ(table.toBgr24, convertBgr24Scalar);
    EXPECT_EQ(table.toRgba, convertRgbaScalar);
    EXPECT_EQ(table.toBgra, convertBgraScalar);
}

TEST_F(CpuProbeTest, EachFlagComesFromItsOwnBit) {
    for (const FlagSource& s : kFlagSources) {
        SCOPED_TRACE(s.name);
        fake.leaves.clear();
        fake.leaves[0] = {7, 0, 0, 0};
        fake.leaves[0x80000000u] = {0x80000008u, 0, 0, 0};
        setBit(fake.leaves[s.leaf], s.reg, s.bit);
        const CpuFeatures f = probe();
        for (const FlagSource& other : kFlagSources) {
            EXPECT_EQ(f.*other.field, &other == &s ? 1 : 0) << other.name;
        }
    }
    EXPECT_TRUE(fake.nonZeroSubleafQueries.empty());
}

TEST_F(CpuProbeTest, CountsAndLineSizeComeFromTheirFields) {
    fake.leaves[0] = {1, 0, 0, 0};
    fake.leaves[1] = {0, 0xAB10FFFFu, 0, 0}; // EBX[23:16] = 0x10
    fake.leaves[0x80000000u] = {0x80000006u, 0, 0, 0};
    fake.leaves[0x80000006u] = {0, 0, 0x12345640u, 0}; // ECX[7:0] = 64
    const CpuFeatures f = probe();
    EXPECT_EQ(f.logicalProcessors, 0x10);
    EXPECT_EQ(f.cacheLineSize, 64);
}

TEST_F(CpuProbeTest, LeavesBeyondTheHighestAreNotAsked) {
    fake.leaves[0] = {6, 0, 0, 0};
    fake.leaves[0x80000000u] = {0x80000005u, 0, 0, 0};
    fake.leaves[7] = {~0u, ~0u, ~0u, ~0u};
    fake.leaves[0x80000006u] = {0, 0, 0xFF, 0};
    const CpuFeatures f = probe();
    EXPECT_EQ(f.hasAvx2, 0);
    EXPECT_EQ(f.hasSha, 0);
    EXPECT_EQ(f.cacheLineSize, 16);
    EXPECT_EQ(fake.queried, (std::vector<uint32_t>{0, 0x80000000u, 1, 0x80000001u}));
}

// A basic-range value in the extended slot is not a set of extended leaves.
TEST_F(CpuProbeTest, ExtendedLeafLimitComparedUnsigned) {
    fake.leaves[0] = {1, 0, 0, 0};
    fake.leaves[0x80000000u] = {0x7FFFFFFFu, 0, 0, 0};
    fake.leaves[0x80000001u] = {~0u, ~0u, ~0u, ~0u};
    EXPECT_EQ(probe().hasSse4a, 0);
}

TEST_F(CpuProbeTest, Sse2SelectsVectorConvertersAndTypeSelectsMerge) {
    fake.leaves[0] = {1, 0, 0, 0};
    setBit(fake.leaves[1], EDX, 26);
    const CpuFeatures f = probe();
    ASSERT_EQ(f.hasSse2, 1);
    for (int32_t type : {0, 1, 2, 3, 4}) {
        SCOPED_TRACE(type);
        ConverterTable table{};
        selectConvertersFor(&table, type, f);
#if OSKELT_HAVE_SSE2
        EXPECT_EQ(table.toRgb24, convertRgb24Sse2);
        EXPECT_EQ(table.toBgr24, convertBgr24Sse2);
        EXPECT_EQ(table.toRgba, convertRgbaSse2);
        EXPECT_EQ(table.toBgra, convertBgraSse2);
#endif
        EXPECT_EQ(table.mergeAlpha, type == 4 ? mergeAlphaThreshold : mergeAlphaCopy);
        EXPECT_EQ(table.premultiply, premultiplyAlpha);
    }
}

#if defined(__x86_64__) || defined(_M_X64)
// Every x86-64 processor has SSE2.
TEST(CpuProbeHardwareTest, ThisProcessorReportsSse2) {
    CpuFeatures f;
    probeCpuFeatures(&f);
    EXPECT_EQ(f.hasSse2, 1);
    EXPECT_GE(f.logicalProcessors, 1);
    ConverterTable table{};
    selectConverters(&table, 1);
    EXPECT_EQ(table.toRgba, convertRgbaSse2);
}
#endif

} // namespace

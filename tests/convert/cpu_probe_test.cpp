/*
 * Feeds the processor probe made-up CPUID and XCR0 answers, then checks the feature record it
 * fills and the converter table chosen from that record. The fake query is a plain function
 * without a context argument, so the fixture publishes its leaves through a global pointer; the
 * fake XCR0 works the same way. A test sets up leaves, probes, and compares the flags, the leaves
 * asked for, or the table with one filled directly for the expected level. The last test, on
 * x86-64 and WebAssembly SIMD builds, asks the real processor instead.
 */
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
    // Indexing a missing leaf creates it with all registers zero, which lets tests set single bits
    // without preparing the entry.
    std::map<uint32_t, CpuidRegisters> leaves;
    std::vector<uint32_t> queried;
    std::set<uint32_t> nonZeroSubleafQueries;
};

// Set only while a fixture test runs; calling fakeQuery at another time would dereference null.
FakeProcessor* gFake = nullptr;

// Gives the same registers for any subleaf and only notes that a nonzero one was asked for. It
// searches with `find`, since indexing would add the missing leaf to the table.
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
        // A flag the probe forgot to write would read 0xCC, which fails a comparison with 0 as
        // well as with 1.
        std::memset(&record, 0xCC, sizeof record); // no field may keep a stale value
        EXPECT_EQ(probeCpuFeaturesWith(&record, fakeQuery), &record);
        return record;
    }

    // A new fixture is built for each test, so the leaves and the query log start empty; loops
    // inside one test must clear the leaves themselves.
    FakeProcessor fake;
};

// The order matches the pointer array in setBit, which is indexed by these values.
enum Reg {
    EAX,
    EBX,
    ECX,
    EDX
};

// Keeps the bits already set, so calls can be combined on one leaf. Bit 26 of EDX, for instance,
// adds 0x04000000.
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

// `hasYmmState` has no row because it depends on XCR0 and not on a single CPUID bit; tests check
// it separately.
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
    {"hasOsxsave", &CpuFeatures::hasOsxsave, 1, ECX, 27},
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
    // The two range queries are the only ones allowed, in this order. The extended one finds no
    // entry and reads zero, which rules out the extended leaves too.
    EXPECT_EQ(fake.queried, (std::vector<uint32_t>{0, 0x80000000u}));

    EXPECT_EQ(f.hasYmmState, 0);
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
        // High enough to admit both extended leaves the tests use, 0x80000001 and 0x80000006.
        fake.leaves[0x80000000u] = {0x80000008u, 0, 0, 0};
        setBit(fake.leaves[s.leaf], s.reg, s.bit);
        const CpuFeatures f = probe();
        for (const FlagSource& other : kFlagSources) {
            // Compares addresses within the same array, so exactly one flag may be set on each
            // pass. The AVX2 flag is therefore the raw CPUID bit: it must read 1 here even though
            // OSXSAVE is clear.
            EXPECT_EQ(f.*other.field, &other == &s ? 1 : 0) << other.name;
        }
    }
    EXPECT_TRUE(fake.nonZeroSubleafQueries.empty());
}

TEST_F(CpuProbeTest, CountsAndLineSizeComeFromTheirFields) {
    fake.leaves[0] = {1, 0, 0, 0};
    // The bits around the field are set as noise: 0xAB10FFFF shifted right by 16 and masked with
    // 0xFF leaves 0x10, or 16 processors.
    fake.leaves[1] = {0, 0xAB10FFFFu, 0, 0}; // EBX[23:16] = 0x10
    // The highest leaf equals the one needed, so this also checks that the limit is inclusive.
    fake.leaves[0x80000000u] = {0x80000006u, 0, 0, 0};
    fake.leaves[0x80000006u] = {0, 0, 0x12345640u, 0}; // ECX[7:0] = 64
    const CpuFeatures f = probe();
    EXPECT_EQ(f.logicalProcessors, 0x10);
    EXPECT_EQ(f.cacheLineSize, 64);
}

TEST_F(CpuProbeTest, LeavesBeyondTheHighestAreNotAsked) {
    // Both limits lie one below a leaf that holds data. Reading past them would set the AVX2 and
    // SHA flags and turn the line size from its default of 16 into 255.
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
    // As signed numbers, 0x7FFFFFFF is above 0x80000001, which is negative, so a signed comparison
    // would accept the leaf and set the flag.
    fake.leaves[0x80000000u] = {0x7FFFFFFFu, 0, 0, 0};
    fake.leaves[0x80000001u] = {~0u, ~0u, ~0u, ~0u};
    EXPECT_EQ(probe().hasSse4a, 0);
}

// Compares function addresses slot by slot; a slot added to the table has to be added here or
// differences in it go unnoticed.
bool sameTable(const ConverterTable& a, const ConverterTable& b) {
    return a.toBgr24 == b.toBgr24 && a.toRgb24 == b.toRgb24 && a.toRgba == b.toRgba &&
           a.toBgra == b.toBgra && a.mergeAlpha == b.mergeAlpha && a.premultiply == b.premultiply;
}

// Starts from a zeroed table, so a slot that fillConverters leaves alone stays null and does not
// hold garbage.
ConverterTable tableAt(ConverterLevel level, int32_t imageType) {
    ConverterTable table{};
    fillConverters(&table, imageType, level);
    return table;
}

TEST_F(CpuProbeTest, Sse2SelectsVectorConvertersAndTypeSelectsMerge) {
    fake.leaves[0] = {1, 0, 0, 0};
    setBit(fake.leaves[1], EDX, 26);
    const CpuFeatures f = probe();
    ASSERT_EQ(f.hasSse2, 1);
    EXPECT_EQ(converterLevelFor(f),
              OSKELT_HAVE_SSE2 ? ConverterLevel::Sse2 : ConverterLevel::Scalar);
    for (int32_t type : {0, 1, 2, 3, 4}) {
        SCOPED_TRACE(type);
        ConverterTable table{};
        selectConvertersFor(&table, type, f);
        // Holds in a build without SSE2 as well, because filling for a level the build lacks gives
        // the highest one it has.
        EXPECT_TRUE(sameTable(table, tableAt(ConverterLevel::Sse2, type)));
#if OSKELT_HAVE_SSE2
        EXPECT_NE(table.toRgb24, convertRgb24Scalar);
        EXPECT_NE(table.toBgr24, convertBgr24Scalar);
        EXPECT_NE(table.toRgba, convertRgbaScalar);
        EXPECT_NE(table.toBgra, convertBgraScalar);
#endif
        // Image type 4 alone among these picks the threshold merge. At this level both alpha
        // functions are still the plain ones; AVX2 is the level that replaces them.
        EXPECT_EQ(table.mergeAlpha, type == 4 ? mergeAlphaThreshold : mergeAlphaCopy);
        EXPECT_EQ(table.premultiply, premultiplyAlpha);
    }
}

// The YMM state is only asked for (XGETBV) when the system reports OSXSAVE,
// and AVX2 is chosen only with the AVX2 bit and XCR0 bits 1 (XMM) and 2 (YMM).
struct AvxCase {
    const char* name;
    bool avx2Bit;
    bool osxsave;
    uint64_t xcr0;
    bool ymmState;
};

// XCR0 must have both bits of the mask 6: 0x7 and 0xE7 leave 6, while 0x3 leaves 2 and 0x5 leaves
// 4. The last row keeps the YMM state on to show that it is recorded independently of the AVX2
// bit.
const AvxCase kAvxCases[] = {
    {"everything", true, true, 0x7, true},
    {"AVX-512 state too", true, true, 0xE7, true},
    {"no OSXSAVE: XCR0 unread", true, false, 0x7, false},
    {"YMM state off", true, true, 0x3, false},
    {"XMM state off", true, true, 0x5, false},
    {"no AVX2 bit", false, true, 0x7, true},
};

// Globals because fakeXcr takes no arguments; each case resets both before probing.
uint64_t gXcr0 = 0;
int gXcrReads = 0;

uint64_t fakeXcr() {
    ++gXcrReads;
    return gXcr0;
}

TEST_F(CpuProbeTest, Avx2NeedsTheBitAndTheSavedYmmState) {
    for (const AvxCase& c : kAvxCases) {
        SCOPED_TRACE(c.name);
        fake.leaves.clear();
        fake.leaves[0] = {7, 0, 0, 0};
        setBit(fake.leaves[1], EDX, 26);
        setBit(fake.leaves[1], ECX, 28);
        if (c.osxsave) {
            setBit(fake.leaves[1], ECX, 27);
        }
        if (c.avx2Bit) {
            setBit(fake.leaves[7], EBX, 5);
        }
        gXcr0 = c.xcr0;
        gXcrReads = 0;
        CpuFeatures f;
        probeCpuFeaturesWith(&f, fakeQuery, fakeXcr);
        // XGETBV raises an invalid-opcode fault when OSXSAVE is clear, so the reader must not be
        // called at all in that case.
        EXPECT_EQ(gXcrReads, c.osxsave ? 1 : 0);
        EXPECT_EQ(f.hasYmmState, c.ymmState ? 1 : 0);
        // The build has its say too: without AVX2 converters, even a fully capable processor falls
        // back to the next level down.
        const bool avx2 = OSKELT_HAVE_AVX2 && c.avx2Bit && c.ymmState;
        const ConverterLevel expected =
            avx2 ? ConverterLevel::Avx2
                 : (OSKELT_HAVE_SSE2 ? ConverterLevel::Sse2 : ConverterLevel::Scalar);
        EXPECT_EQ(converterLevelFor(f), expected);
        for (int32_t type : {0, 4}) {
            ConverterTable table{};
            selectConvertersFor(&table, type, f);
            EXPECT_TRUE(sameTable(table, tableAt(expected, type)));
        }
    }
}

// Each level is the one below with more slots overwritten; a level the build
// lacks gives the highest one it has.
TEST(ConverterLevelTest, LevelsBuildOnEachOther) {
    for (int32_t type : {0, 4}) {
        const ConverterTable scalar = tableAt(ConverterLevel::Scalar, type);
        EXPECT_EQ(scalar.toRgba, convertRgbaScalar);
        EXPECT_EQ(scalar.mergeAlpha, type == 4 ? mergeAlphaThreshold : mergeAlphaCopy);
        const ConverterTable sse2 = tableAt(ConverterLevel::Sse2, type);
        // Filling a table only stores addresses and no converter is called, so this test needs no
        // skip on a processor without AVX2.
        const ConverterTable avx2 = tableAt(ConverterLevel::Avx2, type);
        // Works in both directions: the tables must differ when the build has the SSE2 converters
        // and must be identical when it does not.
        EXPECT_EQ(sameTable(sse2, scalar), !OSKELT_HAVE_SSE2);
        EXPECT_EQ(sse2.premultiply, premultiplyAlpha);
        EXPECT_EQ(sameTable(avx2, sse2), !OSKELT_HAVE_AVX2);
#if OSKELT_HAVE_AVX2
        EXPECT_NE(avx2.toRgb24, sse2.toRgb24);
        EXPECT_NE(avx2.toBgr24, sse2.toBgr24);
        EXPECT_NE(avx2.toRgba, sse2.toRgba);
        EXPECT_NE(avx2.toBgra, sse2.toBgra);
        EXPECT_NE(avx2.mergeAlpha, scalar.mergeAlpha);
        EXPECT_NE(avx2.premultiply, scalar.premultiply);
#endif
    }
}

#if defined(__x86_64__) || defined(_M_X64) || (defined(__wasm_simd128__) && defined(__SSE2__))
// Every x86-64 processor has SSE2; a WebAssembly build with SIMD runs the SSE2
// converters as WebAssembly SIMD.
TEST(CpuProbeHardwareTest, ThisProcessorReportsSse2) {
    CpuFeatures f;
    probeCpuFeatures(&f);
    EXPECT_EQ(f.hasSse2, 1);
    EXPECT_GE(f.logicalProcessors, 1);
#if defined(__linux__)
    if (f.hasAvx && f.hasOsxsave) {
        EXPECT_EQ(f.hasYmmState, 1) << "Linux saves the AVX state wherever the processor has it";
    }
#endif
    ConverterTable table{};
    // Takes no feature record, unlike selectConvertersFor, so its choice is compared with the
    // level derived from the probe above.
    selectConverters(&table, 1);
    EXPECT_TRUE(sameTable(table, tableAt(converterLevelFor(f), 1)));
    EXPECT_NE(table.toRgba, convertRgbaScalar);
}
#endif

} // namespace

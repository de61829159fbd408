// What the processor reports about itself. hasSse2, hasAvx2 and hasYmmState
// decide which converters run (converterLevelFor); the other fields describe
// the processor and are not read.
#ifndef OSKELT_CONVERT_CPU_FEATURES_H
#define OSKELT_CONVERT_CPU_FEATURES_H

#include <cstdint>

namespace oskelt {

struct CpuFeatures {
    int32_t logicalProcessors; // leaf 1 EBX[23:16]; 1 when absent
    int32_t cacheLineSize;     // leaf 0x80000006 ECX[7:0] in bytes; 16 when absent
    uint8_t hasMmx;
    uint8_t hasFpu;
    uint8_t hasHtt;
    uint8_t hasCmov;
    uint8_t hasSse;
    uint8_t hasSse2;
    uint8_t hasSse3;
    uint8_t hasSsse3;
    uint8_t hasSse41;
    uint8_t hasSse42;
    uint8_t hasSse4a;
    uint8_t hasAes;
    uint8_t hasSha;
    uint8_t hasAvx;
    uint8_t hasXop;
    uint8_t hasFma;
    uint8_t hasFma4;
    uint8_t hasAvx2;
    uint8_t hasAvx512f;
    uint8_t hasAvx512pf;
    uint8_t hasAvx512er;
    uint8_t hasAvx512cd;
    uint8_t hasOsxsave;  // leaf 1 ECX bit 27: the system enabled XGETBV
    uint8_t hasYmmState; // XCR0 bits 1 and 2: the system saves the YMM registers
};

struct CpuidRegisters {
    uint32_t eax;
    uint32_t ebx;
    uint32_t ecx;
    uint32_t edx;
};

// One processor identification query (leaf, sub-leaf).
using CpuidQueryFn = CpuidRegisters (*)(uint32_t leaf, uint32_t subleaf);

// Reads extended control register 0 (which register state the operating
// system saves on a task switch).
using XcrQueryFn = uint64_t (*)();

// The identification instruction of this processor; all zero (highest leaf 0)
// where there is none, which leaves every flag clear.
CpuidRegisters queryCpuid(uint32_t leaf, uint32_t subleaf);

// XCR0 of this processor; 0 where there is no XGETBV. Only call it when
// leaf 1 reports OSXSAVE: without it the instruction faults.
uint64_t queryXcr0();

// Fills record from the queries and returns it. The flags are the
// identification bits; hasYmmState is set only when OSXSAVE is reported and
// readXcr (null: never asked) shows the XMM and YMM state enabled. An AVX2
// bit without that state must not be acted on: the upper register halves
// would be lost on every task switch.
CpuFeatures* probeCpuFeaturesWith(CpuFeatures* record, CpuidQueryFn query,
                                  XcrQueryFn readXcr = nullptr);
CpuFeatures* probeCpuFeatures(CpuFeatures* record);

} // namespace oskelt

#endif // OSKELT_CONVERT_CPU_FEATURES_H

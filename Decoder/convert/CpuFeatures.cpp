/*
 * Asks the processor which instruction sets it has and records the answers as flags. The raw
 * queries are chosen at compile time by compiler and architecture, while the probe takes them as
 * function pointers, so it can run on made-up register values as well. It reads the highest
 * supported leaf numbers first and then only the leaves within them; fields from other leaves keep
 * their defaults.
 */
#include "convert/CpuFeatures.h"

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#define OSKELT_CPUID_GNU 1
#elif defined(_M_X64) || defined(_M_IX86)
#include <intrin.h>
#define OSKELT_CPUID_MSVC 1
#endif

namespace oskelt {

namespace {

uint8_t bit(uint32_t reg, int index) {
    return uint8_t((reg >> index) & 1u);
}

} // namespace

#if defined(OSKELT_CPUID_GNU)
// XGETBV by its encoding, so that this file needs no -mxsave.
uint64_t queryXcr0() {
    uint32_t low = 0;
    uint32_t high = 0;
    // ECX selects register 0, and the 64-bit value comes back split, the upper half in EDX and the
    // lower in EAX.
    __asm__ volatile(".byte 0x0f, 0x01, 0xd0" : "=a"(low), "=d"(high) : "c"(0));
    return uint64_t(high) << 32 | low;
}
#elif defined(OSKELT_CPUID_MSVC)
uint64_t queryXcr0() {
    return _xgetbv(0);
}
#else
uint64_t queryXcr0() {
    return 0;
}
#endif

CpuidRegisters queryCpuid(uint32_t leaf, uint32_t subleaf) {
    // Stays zero where neither branch below is built; the probe then sees highest leaves of 0 and
    // skips all the feature leaves.
    CpuidRegisters r{0, 0, 0, 0};
#if defined(OSKELT_CPUID_GNU)
    __cpuid_count(leaf, subleaf, r.eax, r.ebx, r.ecx, r.edx);
#elif defined(OSKELT_CPUID_MSVC)
    int regs[4];
    __cpuidex(regs, int(leaf), int(subleaf));
    r = {uint32_t(regs[0]), uint32_t(regs[1]), uint32_t(regs[2]), uint32_t(regs[3])};
#else
    (void)leaf;
    (void)subleaf;
#endif
    return r;
}

CpuFeatures* probeCpuFeaturesWith(CpuFeatures* record, CpuidQueryFn query, XcrQueryFn readXcr) {
    if (record == nullptr) {
        return record;
    }
    *record = CpuFeatures{};
    // These two defaults stand when the leaf that would replace them is not reported, or when
    // there is no query function.
    record->logicalProcessors = 1;
    record->cacheLineSize = 16;
    if (query == nullptr) {
        return record;
    }
    // Basic and extended leaves each have their own highest number. Beyond the highest basic leaf,
    // Intel processors answer with another leaf's data, so unchecked bits could mean something
    // else.
    const uint32_t highestBasic = query(0, 0).eax;
    const uint32_t highestExtended = query(0x80000000u, 0).eax;
    if (highestBasic >= 1) {
        const CpuidRegisters r = query(1, 0);
        // An EBX of 0x00100800 gives 0x10, that is 16.
        record->logicalProcessors = int32_t((r.ebx >> 16) & 0xFFu);
        record->hasFpu = bit(r.edx, 0);
        record->hasCmov = bit(r.edx, 15);
        record->hasMmx = bit(r.edx, 23);
        record->hasSse = bit(r.edx, 25);
        record->hasSse2 = bit(r.edx, 26);
        record->hasHtt = bit(r.edx, 28);
        record->hasSse3 = bit(r.ecx, 0);
        record->hasSsse3 = bit(r.ecx, 9);
        record->hasFma = bit(r.ecx, 12);
        record->hasSse41 = bit(r.ecx, 19);
        record->hasSse42 = bit(r.ecx, 20);
        record->hasAes = bit(r.ecx, 25);
        record->hasOsxsave = bit(r.ecx, 27);
        record->hasAvx = bit(r.ecx, 28);
        constexpr uint64_t kXmmAndYmm = 0x6;
        // The order matters: hasOsxsave is already set and is tested first, so XGETBV is not
        // executed where it would fault. An XCR0 of 7 passes the mask; 3 lacks the YMM bit and
        // fails.
        record->hasYmmState = uint8_t(record->hasOsxsave && readXcr != nullptr &&
                                      (readXcr() & kXmmAndYmm) == kXmmAndYmm);
    }
    if (highestBasic >= 7) {
        const CpuidRegisters r = query(7, 0);
        record->hasAvx2 = bit(r.ebx, 5);
        record->hasAvx512f = bit(r.ebx, 16);
        record->hasAvx512pf = bit(r.ebx, 26);
        record->hasAvx512er = bit(r.ebx, 27);
        record->hasAvx512cd = bit(r.ebx, 28);
        record->hasSha = bit(r.ebx, 29);
    }
    if (highestExtended >= 0x80000001u) {
        const CpuidRegisters r = query(0x80000001u, 0);
        record->hasSse4a = bit(r.ecx, 6);
        record->hasXop = bit(r.ecx, 11);
        record->hasFma4 = bit(r.ecx, 16);
    }
    if (highestExtended >= 0x80000006u) {
        // The low byte is the line size: an ECX of 0x02006040 gives 0x40, or 64 bytes.
        record->cacheLineSize = int32_t(query(0x80000006u, 0).ecx & 0xFFu);
    }
    return record;
}

CpuFeatures* probeCpuFeatures(CpuFeatures* record) {
    probeCpuFeaturesWith(record, queryCpuid, queryXcr0);
#if defined(__wasm_simd128__) && defined(__SSE2__)
    // WebAssembly has no identification instruction. Built with SIMD, the
    // SSE2 intrinsics are WebAssembly SIMD instructions, which every engine
    // that accepted this module executes.
    if (record != nullptr) {
        // Set after the probe, which clears the record. hasYmmState remains 0 here, so the level
        // chosen goes no higher than Sse2.
        record->hasSse2 = 1;
    }
#endif
    return record;
}

} // namespace oskelt

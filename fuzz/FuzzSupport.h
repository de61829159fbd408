// Small helpers shared by the fuzz targets.
#ifndef OSKELT_FUZZ_FUZZ_SUPPORT_H
#define OSKELT_FUZZ_FUZZ_SUPPORT_H

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <initializer_list>

namespace fuzz {

// A broken promise of the interface: report it the way libFuzzer notices.
[[noreturn]] inline void fail(const char* what, long value) {
    std::fprintf(stderr, "fuzz check failed: %s (%ld)\n", what, value);
    std::abort();
}

inline void expectStatus(const char* call, int32_t status, std::initializer_list<int32_t> allowed) {
    for (int32_t a : allowed) {
        if (status == a)
            return;
    }
    fail(call, status);
}

// Reads every byte of [p, p + n) so that AddressSanitizer sees the range;
// the sum keeps the loop from being optimised away.
inline uint32_t touch(const uint8_t* p, size_t n) {
    uint32_t sum = 0;
    for (size_t i = 0; i < n; ++i)
        sum += p[i];
    return sum;
}

// FUZZ_VERBOSE=1 in the environment traces what a target does with an input.
inline bool verbose() {
    static const bool on = std::getenv("FUZZ_VERBOSE") != nullptr;
    return on;
}

// Deterministic choices derived from a few input bytes.
class Rng {
public:
    explicit Rng(uint64_t seed) : state_(seed) {}
    uint64_t next() {
        uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }
    // 0 .. n - 1 (n > 0).
    uint32_t below(uint32_t n) { return uint32_t(next() % n); }

private:
    uint64_t state_;
};

inline uint32_t readLe32(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

} // namespace fuzz

// Huge announced sizes make allocations fail; that must come back as a
// status, not as an abort of the sanitizer's allocator.
extern "C" __attribute__((visibility("default"), used)) const char* __asan_default_options() {
    return "allocator_may_return_null=1:detect_leaks=1";
}

#endif // OSKELT_FUZZ_FUZZ_SUPPORT_H
